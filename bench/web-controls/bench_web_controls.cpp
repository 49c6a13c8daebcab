// The web controls next to the tools a user would otherwise reach for, in one run:
//  - pictures: tn-rendition (the image upload control's Load and its three renditions of a
//    12-megapixel JPEG) next to one ImageMagick convert writing the same three sizes from it;
//  - downloads: a 200 MB file from devservice through the downloader control (tn-host driving
//    TnHttpDn) next to curl(1) fetching the same URL; and the control's memory at 20 MB.
// Every command runs as a child process; wall time and peak memory come from wait4. Prints
// figures; asserts nothing.
//
//   bench_web_controls [ROUNDS]

#include "platform/Process.h"
#include "tools/testkit/TestKit.h"
#include "web-controls/image-upload/CImageUploadSession.h"
#include "platform/picture/tests/TestPictures.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

// main builds its inputs in a temporary directory, runs the competing tools in turn through
// measure, which spawns a command and waits for it, and collects each tool's runs in a Figures
// that print turns into one line. A failed or absent tool adds no figures and is reported as such,
// while the rest still runs. The download half depends on order: the service must have written its
// port file and the control must be registered before the rounds, and both are taken down only
// after the files were compared.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace testkit = tn::testkit;

struct Run {
    int status = -1;
    double seconds = 0;
    long peakKb = 0;
};

// Runs argv with extra environment entries, its output to `out` (or /dev/null).
Run measure(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            const std::string& out = "/dev/null")
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        envText.push_back(*e);
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The pointers are taken only now that envText has its final size, since growing the vector
    // can move the strings.
    for (const auto& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    Run run;
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    // The p variant searches PATH, which is what lets bare names such as curl and convert work.
    // The clock started just before, so process start-up counts in the time.
    if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            // A child killed by a signal gets a shell-style status: signal 9 gives 137. wait4
            // reports the usage of this child, with ru_maxrss in kilobytes on Linux.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            run.peakKb = usage.ru_maxrss;
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::string output(const std::vector<std::string>& argv)
{
    testkit::TempDir dir{"bench-out"};
    measure(argv, {}, (dir / "out").string());
    return testkit::readFile(dir / "out");
}

// The best time and the largest peak of several runs (a failed one counts as missing).
struct Figures {
    std::optional<double> best;
    long peakKb = 0;
    void add(const Run& r)
    {
        if (r.status != 0)
            return;
        // Fastest time and largest peak may come from different runs: 1.2 s at 90,000 KB and 1.0 s
        // at 85,000 KB give 1.0 s and 90,000 KB.
        best = best ? std::min(*best, r.seconds) : r.seconds;
        peakKb = std::max(peakKb, r.peakKb);
    }
};

void print(const char* what, const Figures& f, double megabytes = 0)
{
    if (!f.best) {
        std::printf("  %-44s failed\n", what);
        return;
    }
    std::printf("  %-44s %8.3f s  peak %6.1f MB", what, *f.best, double(f.peakKb) / 1024.0);
    if (megabytes > 0)
        std::printf("  %7.1f MB/s", megabytes / *f.best);
    std::printf("\n");
}

void writeBigFile(const fs::path& path, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    // Seeding with the size makes the contents repeatable and different for the two downloads, so
    // a mix-up between them would show in the final comparison.
    std::mt19937_64 random(size);
    std::vector<uint64_t> block(1 << 17);
    for (size_t written = 0; written < size; written += block.size() * 8) {
        for (auto& v : block)
            v = random();
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(std::min(block.size() * 8, size - written)));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is no number reads as 0 and is raised to 1, so at least one round runs.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path bin = fs::path(TN_BUILD_DIR);
    const std::string rendition = TN_RENDITION_EXE, devservice = TN_DEVSERVICE_EXE, host = TN_HOST_EXE,
                      regsvr = TN_REGSVR_EXE, downloader = TN_HTTP_DOWNLOADER;
    testkit::TempDir dir{"bench-web-controls"};

    // ---- pictures
    const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    // Looks for the name in the version text, so a different program called convert, or none at
    // all, leaves the comparison out.
    const bool haveConvert = output({convert, "-version"}).find("ImageMagick") != std::string::npos;
    const int w = 4000, h = 3000;
    const fs::path picture = dir / "12mp.jpg";
    // A photograph's worth of detail: smooth shapes under grain (about the size of a camera's file).
    testkit::writeFile(picture, tn::platform::picture::testing::jpegFile(w, h, [](int x, int y) {
                           // The hash depends on the coordinates alone, so the picture is the same
                           // each time. Each channel's grain takes five other bits of it, giving
                           // -16 to 15: at x 160, y 240 the first channel's base is (10 + 10) %
                           // 200 + 20 = 40, so it lands between 24 and 55.
                           const uint32_t hash = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 2246822519u);
                           const uint32_t mixed = (hash ^ (hash >> 15)) * 2654435761u;
                           auto grain = [mixed](int shift) { return int((mixed >> shift) & 31) - 16; };
                           auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
                           return tn::platform::picture::Rgb{clamp((x / 16 + y / 24) % 200 + 20 + grain(0)),
                                                  clamp((x * y / 9000) % 200 + 20 + grain(8)),
                                                  clamp(235 - (y / 12) % 200 + grain(16))};
                       }, tn::platform::picture::testing::JpegKind::Baseline, 90));
    // tn-rendition gets its first size from the same function; here the third argument is 54 +
    // 4000 * 3 * 3000 = 36,000,054, and the result is also convert's target.
    const auto [firstW, firstH] = tn::webctl::FirstRenditionSize(w, h, uint32_t(54 + uint64_t(w) * 3 * h));
    const std::string first = std::to_string(firstW) + "x" + std::to_string(firstH);
    std::printf("pictures: %s (%dx%d, %.1f MB) into %s, 200x150 and 78x58, best of %d\n", picture.filename().c_str(), w,
                h, double(fs::file_size(picture)) / 1e6, first.c_str(), rounds);
    const fs::path ours = dir / "ours", theirs = dir / "convert";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    Figures renditions, magick;
    for (int i = 0; i < rounds; ++i) {
        renditions.add(measure({rendition, picture.string(), ours.string()}));
        if (haveConvert)
            magick.add(measure({convert, picture.string(), "-quality", "95",
                                "(", "+clone", "-resize", first + "!", "-write", (theirs / "1.jpg").string(), "+delete", ")",
                                "(", "+clone", "-thumbnail", "200x150", "-background", "white", "-gravity", "center",
                                "-extent", "200x150", "-write", (theirs / "2.jpg").string(), "+delete", ")",
                                "-thumbnail", "78x58", "-background", "white", "-gravity", "center", "-extent", "78x58",
                                (theirs / "3.jpg").string()}));
    }
    print("tn-rendition (Load + 3 renditions)", renditions);
    if (haveConvert)
        print("ImageMagick convert (same sizes)", magick);
    else
        std::printf("  ImageMagick convert: not installed (apt install imagemagick)\n");
    // Ours over theirs in time, so below 1 is faster: 0.6 s against 0.8 s prints 0.75x.
    if (renditions.best && magick.best)
        std::printf("  ours / convert: %.2fx the time; goal: faster, peak <= 150 MB\n", *renditions.best / *magick.best);

    // ---- downloads
    const fs::path files = dir / "files", got = dir / "got";
    fs::create_directories(files);
    fs::create_directories(got);
    const size_t big = size_t(200) << 20, small = size_t(20) << 20;
    writeBigFile(files / "big.bin", big);
    writeBigFile(files / "small.bin", small);
    const fs::path portFile = dir / "port";
    tn::platform::Process service;
    tn::platform::SpawnOptions quiet;
    quiet.stdoutPath = "/dev/null";
    service.spawn({devservice, "--address", "127.0.0.1", "--port", "0", "--port-file", portFile.string(), "--files-dir",
                   files.string()},
                  quiet);
    // Waits up to 1000 times 10 ms, about 10 seconds. Without a port file the port becomes 0, the
    // downloads fail and the figures say so.
    for (int i = 0; i < 1000 && !fs::exists(portFile); ++i)
        usleep(10000);
    // A port has at most five digits, and atoi drops what follows them, such as a line end: 8080
    // and a newline give 8080.
    const std::string port = fs::exists(portFile) ? testkit::readFile(portFile).substr(0, 5) : "0";
    const std::string portText = std::to_string(std::atoi(port.c_str()));
    // Registering, running and unregistering share this environment, so they work with one home
    // inside the temporary directory.
    const std::vector<std::string> env = {"TAVENORA_HOME=" + (dir / "home").string(),
                                          "TAVENORA_MAKER_HOST=log.tavenora.example"};
    measure({regsvr, "/s", downloader}, env);
    auto control = [&](const std::string& name) {
        const fs::path script = dir / "script.txt";
        testkit::writeFile(script, "create d TavenoraAx.HttpDownloader\nadvise d\nput d.DownloadFolder \"" + got.string() +
                                       "\"\ncall d.Download \"http://127.0.0.1:" + portText + "/" + name + "\", \"" + name +
                                       "\"\nwait d.OnComplete 600\nrelease d\n");
        // Removes the previous round's file, so a failed download cannot pass the final comparison
        // with old content.
        fs::remove(got / name);
        return measure({host, "--page-url", "http://www.tavenora.example/down.php", script.string()}, env);
    };
    Figures ctl, ctlSmall, curl;
    for (int i = 0; i < rounds; ++i) {
        ctl.add(control("big.bin"));
        fs::remove(got / "curl.bin");
        curl.add(measure({"curl", "-s", "-f", "-o", (got / "curl.bin").string(), "http://127.0.0.1:" + portText + "/big.bin"}));
        ctlSmall.add(control("small.bin"));
    }
    std::printf("downloads from devservice on loopback, best of %d\n", rounds);
    print("TnHttpDn in tn-host, 200 MB", ctl, 200.0 * 1.048576);
    print("curl(1), 200 MB", curl, 200.0 * 1.048576);
    print("TnHttpDn in tn-host, 20 MB", ctlSmall, 20.0 * 1.048576);
    // Speed is the inverse of time, so curl's time is on top: 0.9 s for curl and 1.0 s for the
    // control give 0.90x.
    if (ctl.best && curl.best)
        std::printf("  control / curl: %.2fx curl's speed; goal >= 0.9x, memory flat (200 MB vs 20 MB peak)\n",
                    *curl.best / *ctl.best);
    // Checks the files left by the last round, after timing, so reading them costs no measured
    // time.
    for (const char* name : {"big.bin", "small.bin"})
        if (testkit::readFile(got / name) != testkit::readFile(files / name))
            std::printf("  the control's %s differs from the served one\n", name);
    service.terminate();
    measure({regsvr, "/s", "/u", downloader}, env);
    return 0;
}
