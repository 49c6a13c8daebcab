// The host's side: the loader against test libraries and the real plug-ins, the bitmap and its
// files, and the synthetic wave.

#include <gtest/gtest.h>
#include <png.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/testkit/TestKit.h"
#include "vis-plugins/host/SyntheticWave.h"
#include "vis-plugins/host/VisBitmap.h"
#include "vis-plugins/host/VisPlugin.h"

namespace tn::vis {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::writeFile;

std::string TestPlugin(const std::string& name) { return std::string(TN_VIS_TEST_PLUGIN_DIR) + "/" + name; }
std::string RealPlugin(const std::string& name) { return std::string(TN_VIS_PLUGIN_DIR) + "/" + name; }

// Whether the library at `path` is loaded in this process now.
bool Resident(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful probe adds a reference of its own. Were it kept, the library would stay loaded
    // and later residency checks would fail because of the probe.
    if (h) dlclose(h);
    return h != nullptr;
}

// Gives each test a log of its own for what the test plug-ins were called with. The members depend
// on their order: log_ is built from dir_, and env_ publishes log_. calls() turns a log that was
// never created into an empty string, so "no call was made" can be compared like any other
// sequence.
class VisHost : public ::testing::Test {
protected:
    TempDir dir_{"vis"};
    std::string log_ = (dir_ / "calls.log").string();
    ScopedEnv env_{"TN_VIS_TEST_LOG", log_};
    std::string calls() const { return fs::exists(log_) ? readFile(log_) : std::string(); }
};

TEST_F(VisHost, ALibraryLackingAnExportIsNeverInitialised) {
    VisBitmap bitmap(64, 48);
    // Each required export has a matching library named after the one it lacks, such as "no-" plus
    // the name plus ".sa". A new VisPlugin per round keeps one failure from colouring the next.
    for (const char* name : VisPlugin::kExports) {
        VisPlugin plugin;
        EXPECT_EQ(plugin.load(TestPlugin(std::string("no-") + name + ".sa"), nullptr, bitmap.handle()),
                  VisPlugin::Result::MissingExport)
            << name;
        EXPECT_EQ(plugin.missingExport(), name);
        EXPECT_EQ(plugin.error(), std::string("missing export ") + name);
        EXPECT_FALSE(plugin.loaded());
        // The loader has to open the library to look for its exports, so a failed load must also
        // close it again.
        EXPECT_FALSE(Resident(TestPlugin(std::string("no-") + name + ".sa"))) << name;
    }
    // The log is shared by the whole loop, so this one comparison covers every library tried
    // above.
    EXPECT_EQ(calls(), "") << "Initialize (or anything) ran";
}

TEST_F(VisHost, ARefusingOrUnloadableLibraryLeavesNothingLoaded) {
    VisBitmap bitmap(64, 48);
    // The same object goes through all the failing loads below, so each failure must leave it fit
    // for another load.
    VisPlugin plugin;
    EXPECT_EQ(plugin.load(TestPlugin("refuse.sa"), nullptr, bitmap.handle()), VisPlugin::Result::Refused);
    EXPECT_EQ(plugin.error(), "refused by Initialize");
    EXPECT_FALSE(plugin.loaded());
    EXPECT_FALSE(Resident(TestPlugin("refuse.sa")));
    EXPECT_EQ(calls(), "Initialize\n") << "no Terminate after a refusal";

    // The text file spells out export names but is no shared object, so the names alone must not
    // satisfy the loader.
    writeFile(dir_ / "text.sa", "Initialize Analyze Configure Terminate\n");
    writeFile(dir_ / "empty.sa", "");
    for (const char* name : {"text.sa", "empty.sa", "missing.sa"}) {
        EXPECT_EQ(plugin.load((dir_ / name).string(), nullptr, bitmap.handle()), VisPlugin::Result::NotALibrary) << name;
        // rfind with position 0 matches only at the start, so this is a prefix test; the remainder
        // of the message is left open.
        EXPECT_EQ(plugin.error().rfind("not a library", 0), 0u) << plugin.error();
        EXPECT_FALSE(plugin.loaded());
    }
    // With nothing loaded both calls must do nothing. The log still holds just the line from the
    // refused load.
    plugin.analyze(nullptr, 0);
    plugin.configure();
    EXPECT_EQ(calls(), "Initialize\n");
}

TEST_F(VisHost, TerminateRunsOnceAndNothingAfterIt) {
    VisBitmap bitmap(64, 48);
    const std::string path = TestPlugin("whole.sa");
    {
        // The inner scope makes the destructor run before the log is read, so a second Terminate
        // from it would show up.
        VisPlugin plugin;
        ASSERT_EQ(plugin.load(path, nullptr, bitmap.handle()), VisPlugin::Result::Loaded) << plugin.error();
        EXPECT_EQ(plugin.name(), "Tester");
        EXPECT_EQ(plugin.author(), "Nobody");
        EXPECT_EQ(plugin.homePage(), "plugins.example");
        EXPECT_TRUE(Resident(path));
        const int16_t block[6] = {};
        plugin.analyze(block, 6);
        // A null block is passed on to the plug-in rather than swallowed: the log expects "Analyze
        // 0 0" for it, beside "Analyze 1 6" for the block of six.
        plugin.analyze(nullptr, 0);
        plugin.configure();
        plugin.unload();
        EXPECT_FALSE(Resident(path)) << "dlclose left the library loaded";
        // After unload the library's code is gone from the process, so these calls must stop in
        // VisPlugin; the second unload must not terminate again.
        plugin.analyze(block, 6);
        plugin.configure();
        plugin.unload();
    }
    EXPECT_EQ(calls(), "Initialize\nAnalyze 1 6\nAnalyze 0 0\nConfigure\nTerminate\n");

    // Loading another library over a loaded one ends the first properly.
    VisPlugin plugin;
    ASSERT_EQ(plugin.load(path, nullptr, bitmap.handle()), VisPlugin::Result::Loaded);
    ASSERT_EQ(plugin.load(RealPlugin("rirad.sa"), nullptr, bitmap.handle()), VisPlugin::Result::Loaded);
    EXPECT_EQ(plugin.name(), "rIrAd");
    EXPECT_FALSE(Resident(path));
    // The log keeps growing within a test: the first five lines come from the scope above, and the
    // last two from the second load of whole.sa and its replacement.
    EXPECT_EQ(calls(), "Initialize\nAnalyze 1 6\nAnalyze 0 0\nConfigure\nTerminate\nInitialize\nTerminate\n");
}

// Every load starts from fresh static data: a reloaded orbit draws its first frame again, and
// the five plug-ins loaded side by side do not share their data.
TEST_F(VisHost, EveryLoadStartsAfresh) {
    std::vector<int16_t> block(4410);
    // A multiplicative hash gives noise that is the same on every run: value 0 is 0, value 1 is
    // 2654435761 >> 18 = 10125. The cast wraps larger results into the 16-bit range.
    for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t((i * 2654435761u) >> 18);
    VisBitmap bitmap(320, 240);
    uint32_t first = 0, tenth = 0;
    for (int load = 0; load < 2; ++load) {
        // Both rounds share the bitmap, so it is blanked to give them the same starting picture.
        bitmap.clear();
        VisPlugin plugin;
        ASSERT_EQ(plugin.load(RealPlugin("orbit.sa"), nullptr, bitmap.handle()), VisPlugin::Result::Loaded);
        plugin.analyze(block.data(), int(block.size()));
        if (load == 0) first = bitmap.checksum();
        else EXPECT_EQ(bitmap.checksum(), first) << "the reload did not start afresh";
        // Nine more frames after the first make ten, which is the frame the side-by-side run is
        // compared with.
        for (int f = 2; f <= 10; ++f) plugin.analyze(block.data(), int(block.size()));
        if (load == 0) tenth = bitmap.checksum();
        else EXPECT_EQ(bitmap.checksum(), tenth);
        plugin.unload();
        EXPECT_FALSE(Resident(RealPlugin("orbit.sa")));
    }

    // All five at once, each on its own bitmap, orbit among them: its frames are the same.
    std::vector<std::unique_ptr<VisBitmap>> bitmaps;
    // Declared after the bitmaps and so destroyed before them: no plug-in outlives the bitmap
    // whose handle it was given.
    std::vector<std::unique_ptr<VisPlugin>> plugins;
    for (const char* name : {"slushveil.sa", "orbit.sa", "rirad.sa", "wigglewisp.sa", "skydrift.sa"}) {
        bitmaps.push_back(std::make_unique<VisBitmap>(320, 240));
        plugins.push_back(std::make_unique<VisPlugin>());
        ASSERT_EQ(plugins.back()->load(RealPlugin(name), nullptr, bitmaps.back()->handle()), VisPlugin::Result::Loaded)
            << name;
    }
    // Frames are interleaved, one from each plug-in per round, so static data shared between
    // libraries would disturb orbit's sequence.
    for (int f = 1; f <= 10; ++f)
        for (auto& p : plugins) p->analyze(block.data(), int(block.size()));
    // Index 1 is orbit in the list above; its tenth frame must match the one drawn when it ran
    // alone.
    EXPECT_EQ(bitmaps[1]->checksum(), tenth);
}

TEST_F(VisHost, BitmapIsABottomUpDibSavedAsBmpOrUprightPng) {
    VisBitmap bitmap(5, 3);
    // Five pixels of 3 bytes take 15 bytes, and rows are padded to a multiple of 4, giving 16.
    EXPECT_EQ(bitmap.stride(), 16);
    TnDibSection dib;
    ASSERT_TRUE(TnGetDibObject(bitmap.handle(), &dib));
    EXPECT_EQ(dib.width, 5);
    EXPECT_EQ(dib.height, 3);
    EXPECT_EQ(dib.bitsPerPixel, 24);
    EXPECT_EQ(dib.bits, bitmap.bits());
    EXPECT_FALSE(TnGetDibObject(nullptr, &dib));

    const uint32_t blank = bitmap.checksum();
    uint8_t* bottomLeft = bitmap.bits();           // memory row 0: the bottom line
    // The top line is the last row in memory: 2 rows of 16 bytes, then 4 pixels of 3 bytes, so
    // offset 44.
    uint8_t* topRight = bitmap.bits() + 2 * 16 + 12;
    bottomLeft[0] = 10, bottomLeft[1] = 20, bottomLeft[2] = 30;  // blue, green, red
    topRight[0] = 1, topRight[1] = 2, topRight[2] = 3;
    EXPECT_NE(bitmap.checksum(), blank);
    // Pixels of row 0 use bytes 0 to 14, so byte 15 is its padding; changing it from 99 to 0 must
    // leave the checksum alone.
    bitmap.bits()[15] = 99;  // row padding is not part of the picture
    const uint32_t picture = bitmap.checksum();
    bitmap.bits()[15] = 0;
    EXPECT_EQ(bitmap.checksum(), picture);

    std::string error;
    ASSERT_TRUE(bitmap.saveBmp((dir_ / "f.bmp").string(), &error)) << error;
    const std::string bmp = readFile(dir_ / "f.bmp");
    // 14 bytes of file header and 40 of info header make 54; three rows of 16 bytes make 48.
    ASSERT_EQ(bmp.size(), 54u + 48u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bmp[22]), 3);   // positive height: bottom-up
    EXPECT_EQ(uint8_t(bmp[28]), 24);  // bits per pixel
    // The rows go out just as they lie in memory, padding included.
    EXPECT_EQ(bmp.substr(54), std::string(reinterpret_cast<const char*>(bitmap.bits()), 48));

    ASSERT_TRUE(bitmap.savePng((dir_ / "f.png").string(), &error)) << error;
    png_image image{};
    // libpng's simplified API wants a zeroed structure with the version set before the first call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir_ / "f.png").c_str()));
    // Chosen after the header is read and before the buffer is sized, because PNG_IMAGE_SIZE
    // depends on the format.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, 5u);
    EXPECT_EQ(image.height, 3u);
    // Rows are now packed to 15 bytes and run from the top. The top right pixel sits in bytes 12
    // to 14, its blue, green, red 1, 2, 3 turned into red, green, blue 3, 2, 1.
    EXPECT_EQ(std::vector<int>(rgb.begin(), rgb.begin() + 15),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1}));  // the top line first
    // Byte 30 is 2 * 15, the start of the bottom line.
    EXPECT_EQ(std::vector<int>(rgb.begin() + 30, rgb.begin() + 33), (std::vector<int>{30, 20, 10}));

    // Into a folder that does not exist: an error, and no file of any name.
    EXPECT_FALSE(bitmap.savePng((dir_ / "none" / "f.png").string(), &error));
    EXPECT_NE(error.find("none/f.png"), std::string::npos) << error;
    EXPECT_FALSE(bitmap.saveBmp((dir_ / "none" / "f.bmp").string(), &error));
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    // A failed save must not leave a temporary ".part" file behind either.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
}

TEST(SyntheticWave, StepsBetweenMinusAndPlus3200AndContinuesAcrossCalls) {
    SyntheticWave wave;
    std::vector<int16_t> values(200000);
    // The last piece is cut to what is left, so the wave is never written past the vector.
    for (size_t at = 0; at < values.size(); at += SyntheticWave::kValues)
        wave.next(values.data() + at, int(std::min<size_t>(SyntheticWave::kValues, values.size() - at)));
    // At 0.21 per value the level is 0.84 at index 4 and 1.05 at index 5, so the first 1 appears
    // there.
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 7), (std::vector<int>{0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 3200);
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), -3200);
    // A step below 1 can move the whole-number value by at most one, and this also holds where one
    // call ends and the next begins. ASSERT stops at the first break instead of reporting
    // thousands.
    for (size_t i = 1; i < values.size(); ++i) ASSERT_LE(std::abs(values[i] - values[i - 1]), 1) << i;
    // The first turn: the level passes 3,200 after about 3,200 / 0.21 values.
    const auto top = std::max_element(values.begin(), values.end()) - values.begin();
    // max_element returns the first of equal maxima, so this is the first peak, expected near
    // index 15238.
    EXPECT_NEAR(double(top), 3200 / 0.21, 3);

    // One call for 4800 values must equal two default-length calls, so the position carries over
    // between calls and belongs to each object.
    SyntheticWave one, two;
    std::vector<int16_t> a(4800), b(4800);
    one.next(a.data(), 4800);
    two.next(b.data());
    two.next(b.data() + 2400);
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace tn::vis
