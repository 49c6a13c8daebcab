// tn-vis: runs one visualisation plug-in over generated or decoded audio and writes its frames.
//
//   tn-vis PLUGIN.sa [--size WxH] [--frames N] [--fps F] [--count N] [--source SOURCE]
//                    [--out DIR [--format png|bmp] [--every K]] [--each]
//
// Prints the plug-in's three information lines, then what the run made: the frames, the values
// each got, how many different pictures and the last picture's CRC-32. With --each, one line a
// frame instead: its number, the values passed and the CRC-32 of the picture. Exit 0 done,
// 1 plug-in unusable, 2 bad arguments or input.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/tn-vis/VisSource.h"
#include "vis-plugins/host/VisBitmap.h"
#include "vis-plugins/host/VisPlugin.h"

namespace {

constexpr int kMaxValues = 18432;  // the player's sample ring

const char kUsage[] =
    "usage: tn-vis PLUGIN.sa [--size WxH] [--frames N] [--fps F] [--count N]\n"
    "              [--source silence|sine:HZ|triangle|noise:SEED|wav:PATH|mp3:PATH]\n"
    "              [--out DIR [--format png|bmp] [--every K]] [--each]\n";

// The initial values are those of a run without options. An empty plugin or outDir means not
// given, and ParseArgs and main test for that.
struct Options {
    std::string plugin;
    int width = 640, height = 480;
    long frames = 100;
    int fps = 20;
    int count = -1;  // -1: one frame period's values
    std::string source = "silence";
    std::string outDir;
    std::string format = "png";
    long every = 1;
    bool each = false;  // a line a frame
};

// The whole text must be a decimal number in [low, high]. The test end == text refuses text
// without digits, and *out keeps its old value on failure.
bool ParseLong(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

// Splits at the first 'x', so "640x480x2" fails on its second half. Both sides are parsed before
// either is stored, and a bad size leaves the options as they were.
bool ParseSize(const std::string& text, int* w, int* h) {
    const size_t x = text.find('x');
    long a = 0, b = 0;
    if (x == std::string::npos) return false;
    const std::string first = text.substr(0, x), second = text.substr(x + 1);
    if (!ParseLong(first.c_str(), 1, tn::vis::VisBitmap::kMaxSide, &a) ||
        !ParseLong(second.c_str(), 1, tn::vis::VisBitmap::kMaxSide, &b))
        return false;
    *w = int(a);
    *h = int(b);
    return true;
}

// False (after a message) on anything it cannot take.
bool ParseArgs(int argc, char** argv, Options* o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value so that the loop does not take it for an argument of its own, and
        // gives null at the end of the line. The reference a stays on the option's name, which the
        // message for a bad value prints.
        auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
        long n = 0;
        bool ok = true;
        if (a == "--size") {
            const char* v = value();
            ok = v && ParseSize(v, &o->width, &o->height);
        } else if (a == "--frames") {
            const char* v = value();
            ok = v && ParseLong(v, 1, 100000000, &o->frames);
        } else if (a == "--fps") {
            const char* v = value();
            ok = v && ParseLong(v, 1, 1000, &n);
            // A failed parse leaves n at 0 and stores it here, but ok is then false and the run
            // ends before it is used.
            o->fps = int(n);
        } else if (a == "--count") {
            const char* v = value();
            // Zero is allowed and means that the plug-in runs without values and the source is not
            // read.
            ok = v && ParseLong(v, 0, kMaxValues, &n);
            o->count = int(n);
        } else if (a == "--source") {
            const char* v = value();
            ok = v != nullptr;
            if (ok) o->source = v;
        } else if (a == "--out") {
            const char* v = value();
            // An empty folder name is refused, since an empty outDir stands for no pictures.
            ok = v && *v;
            if (ok) o->outDir = v;
        } else if (a == "--format") {
            const char* v = value();
            ok = v && (std::strcmp(v, "png") == 0 || std::strcmp(v, "bmp") == 0);
            if (ok) o->format = v;
        } else if (a == "--every") {
            const char* v = value();
            ok = v && ParseLong(v, 1, 100000000, &o->every);
        } else if (a == "--each") {
            o->each = true;
        } else if (a.rfind("--", 0) != 0 && o->plugin.empty()) {
            // The first argument without "--" is the plug-in. A second one falls through to the
            // unknown-argument message.
            o->plugin = a;
        } else {
            std::fprintf(stderr, "tn-vis: unknown argument \"%s\"\n%s", a.c_str(), kUsage);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "tn-vis: bad value for %s\n%s", a.c_str(), kUsage);
            return false;
        }
    }
    if (o->plugin.empty()) {
        std::fputs(kUsage, stderr);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) return 2;

    std::string error;
    // Opened before the plug-in is loaded, so bad input ends the run with 2 before any plug-in
    // code is brought in.
    auto source = tn::vis::OpenVisSource(o.source, &error);
    if (!source) {
        std::fprintf(stderr, "tn-vis: %s\n", error.c_str());
        return 2;
    }
    if (!o.outDir.empty()) {
        std::error_code ec;
        // The error code is there to keep this call from throwing and is not looked at. The test
        // below decides, and a folder that already exists passes it.
        std::filesystem::create_directories(o.outDir, ec);
        if (!std::filesystem::is_directory(o.outDir)) {
            std::fprintf(stderr, "tn-vis: %s: cannot make the folder\n", o.outDir.c_str());
            return 2;
        }
    }

    // Declared before the plug-in, so it is destroyed after it: the plug-in is given this bitmap's
    // handle and must not outlive the picture.
    tn::vis::VisBitmap bitmap(o.width, o.height);
    tn::vis::VisPlugin plugin;
    if (plugin.load(o.plugin, nullptr, bitmap.handle()) != tn::vis::VisPlugin::Result::Loaded) {
        std::fprintf(stderr, "tn-vis: %s: %s\n", o.plugin.c_str(), plugin.error().c_str());
        return 1;
    }
    std::printf("name: %s\nauthor: %s\nhome page: %s\n", plugin.name().c_str(), plugin.author().c_str(),
                plugin.homePage().c_str());

    // --count wins when given, including 0. Otherwise the source chooses: the triangle takes its
    // own fixed size at any --fps, the others one frame period's worth.
    const int perFrame = o.count >= 0 ? o.count : tn::vis::ValuesPerFrame(*source, o.fps);
    // Allocated once at the largest size, which bounds --count and also caps the frame-period size
    // that ValuesPerFrame works out.
    std::vector<int16_t> values(kMaxValues);
    std::set<uint32_t> pictures;
    long made = 0;
    long written = 0;
    uint32_t last = 0;
    for (long frame = 1; frame <= o.frames; ++frame) {
        const int got = perFrame > 0 ? source->read(values.data(), perFrame) : 0;
        // Only an empty read ends the run. A short last block is still analysed, with got as its
        // length. With perFrame at 0 an empty block is normal and must not count as the end.
        if (perFrame > 0 && got == 0) {
            std::fprintf(stderr, "tn-vis: end of input after %ld frames\n", frame - 1);
            break;
        }
        plugin.analyze(values.data(), got);
        // Taken after analyze, so it belongs to the picture just drawn. Distinct pictures are
        // counted by checksum, and two that share a CRC-32 would count as one.
        last = bitmap.checksum();
        pictures.insert(last);
        // Set only once the frame is complete, so after an early end the summary gives the frames
        // really made.
        made = frame;
        if (o.each) std::printf("frame %ld values %d checksum %08x\n", frame, got, unsigned(last));
        // Frames count from 1, so --every 10 saves 10, 20, 30 and not the first.
        if (!o.outDir.empty() && frame % o.every == 0) {
            char name[32];
            // Numbers are padded to five digits so that names sort in frame order, as in
            // frame-00010.png. The largest frame number allowed has nine digits, which makes 19
            // characters and fits the buffer.
            std::snprintf(name, sizeof name, "frame-%05ld.%s", frame, o.format.c_str());
            const std::string path = (std::filesystem::path(o.outDir) / name).string();
            const bool saved = o.format == "png" ? bitmap.savePng(path, &error) : bitmap.saveBmp(path, &error);
            if (!saved) {
                std::fprintf(stderr, "tn-vis: %s\n", error.c_str());
                return 2;
            }
            ++written;
        }
    }
    // With --each standard output keeps to one line a frame after the information lines, so the
    // summary is left out.
    if (!o.each) {
        std::printf("%ld frames of %d values, %zu different pictures, last checksum %08x\n", made, perFrame,
                    pictures.size(), unsigned(last));
        if (written > 0) std::printf("%ld pictures written to %s\n", written, o.outDir.c_str());
    }
    plugin.unload();
    // Output is buffered, so a full disk may show only at this flush, and it then changes the exit
    // status. Input that ended early still counts as done.
    return std::fflush(stdout) == 0 ? 0 : 2;
}
