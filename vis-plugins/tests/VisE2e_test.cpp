// End to end: tn-vis runs every plug-in in bin/sa for 200 frames at 640 x 480 over an MP3 made
// with tn-music and lame, and over the triangle wave; broken libraries and bad input end it
// with exit 1 and 2, never with a crash.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tools/testkit/TestKit.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using testkit::pcm16;
using testkit::readFile;
using testkit::TempDir;
using testkit::waveFile;
using testkit::writeFile;

struct Outcome {
    // Stays -1 when the program can't be started or yields no exit status in time, so it matches
    // none of the codes 0, 1 and 2 that the tests expect.
    int exit = -1;
    std::vector<std::string> lines;  // standard output
    std::string errors;
};

// Sends both output streams to files in dir, waits for the program, then reads them back. The
// results are copied into the Outcome, so a later run in the same directory can't change an
// earlier one.
Outcome RunTool(const std::vector<std::string>& argv, const fs::path& dir) {
    platform::SpawnOptions options;
    options.stdoutPath = (dir / "out.txt").string();
    options.stderrPath = (dir / "err.txt").string();
    platform::Process p;
    Outcome o;
    if (!p.spawn(argv, options)) return o;
    o.exit = p.waitFor(300000).value_or(-1);
    std::istringstream out(readFile(dir / "out.txt"));
    for (std::string line; std::getline(out, line);) o.lines.push_back(line);
    o.errors = readFile(dir / "err.txt");
    return o;
}

Outcome Vis(std::vector<std::string> args, const fs::path& dir) {
    // The arguments are taken by value because the program's path has to go in front of them.
    args.insert(args.begin(), TN_VIS_EXE);
    return RunTool(args, dir);
}

std::vector<std::string> Plugins() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(TN_VIS_PLUGIN_DIR))
        if (e.path().extension() == ".sa") out.push_back(e.path().string());
    // Directory iteration has no fixed order; sorting makes the runs and their failure messages
    // come in the same order each time.
    std::sort(out.begin(), out.end());
    return out;
}

// "frame N values V checksum C" -> C by N.
std::vector<std::string> Checksums(const Outcome& o) {
    std::vector<std::string> out;
    // The first three lines are the plug-in's name, author and home page.
    for (size_t i = 3; i < o.lines.size(); ++i) {
        std::istringstream f(o.lines[i]);
        std::string word, frame, values, count, checksum;
        f >> word >> frame >> values >> count >> word >> checksum;
        // Frames must be numbered from 1 without gaps. A break returns an empty list, which then
        // fails the callers' check for 200 checksums.
        if (std::stol(frame) != long(out.size() + 1)) return {};
        out.push_back(checksum);
    }
    return out;
}

TEST(E2eVisPlugins, EveryPluginDrawsAnMp3AndTheTriangle) {
    TempDir dir("vis-e2e");
    ASSERT_EQ(RunTool({TN_MUSIC_EXE, (dir / "tune.wav").string(), "7", "12"}, dir.path()).exit, 0);
    ASSERT_EQ(RunTool({"lame", "--quiet", "-b", "128", (dir / "tune.wav").string(), (dir / "tune.mp3").string()}, dir.path()).exit, 0);

    // The golden triangle frames at 640 x 480.
    std::map<std::string, std::map<int, std::string>> golden;
    std::ifstream in(TN_VIS_GOLDEN);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string plugin, size, source, checksum;
        int frame = 0;
        // Comment lines are skipped, and a line with too few fields fails the extraction. Of the
        // rest, only triangle rows at 640x480 are kept, by plug-in and frame number.
        if (line[0] != '#' && f >> plugin >> size >> source >> frame >> checksum && size == "640x480" &&
            source == "triangle")
            golden[plugin][frame] = checksum;
    }

    const auto plugins = Plugins();
    ASSERT_EQ(plugins.size(), 5u);
    const std::set<std::string> names = {"name: Revoz", "name: Slushveil", "name: rIrAd", "name: Wigglewisp",
                                         "name: skydrift"};
    // Compared with the expected names after the loop. With five plug-ins and five names, a wrong
    // or repeated name leaves the sets unequal, whatever order the files came in.
    std::set<std::string> seen;
    for (const std::string& plugin : plugins) {
        const std::string stem = fs::path(plugin).stem().string();
        const fs::path frames = dir / stem;
        Outcome o = Vis({plugin, "--frames", "200", "--source", "mp3:" + (dir / "tune.mp3").string(), "--out",
                         frames.string(), "--every", "50", "--each"},
                        dir.path());
        ASSERT_EQ(o.exit, 0) << stem << ": " << o.errors;
        // Three information lines plus one line for each of the 200 frames. This is asserted
        // before the lines are indexed below.
        ASSERT_EQ(o.lines.size(), 203u) << stem << ": " << o.errors;
        seen.insert(o.lines[0]);
        EXPECT_EQ(o.lines[1], "author: Velumar");
        EXPECT_EQ(o.lines[2], "home page: velumar.example");
        EXPECT_NE(o.lines[3].find(" values 4410 "), std::string::npos) << o.lines[3];
        const auto sums = Checksums(o);
        ASSERT_EQ(sums.size(), 200u) << stem;
        // The set drops repeated checksums, so some equal pictures are tolerated, but more than
        // 150 of the 200 must differ.
        EXPECT_GT(std::set<std::string>(sums.begin(), sums.end()).size(), 150u) << stem << ": the frames hardly change";
        // With --every 50, a run of 200 frames leaves these four pictures; the number is padded to
        // five digits, as in frame-00050.png.
        for (int f : {50, 100, 150, 200}) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05d.png", f);
            // libpng's simplified interface needs the structure zeroed and its version set before
            // the read begins. Only the header is read here, so the image is released with
            // png_image_free instead of being finished.
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&image, (frames / name).c_str())) << stem << " " << name;
            EXPECT_EQ(image.width, 640u);
            EXPECT_EQ(image.height, 480u);
            png_image_free(&image);
        }

        o = Vis({plugin, "--frames", "200", "--source", "triangle", "--each"}, dir.path());
        ASSERT_EQ(o.exit, 0) << stem << ": " << o.errors;
        const auto triangle = Checksums(o);
        ASSERT_EQ(triangle.size(), 200u);
        EXPECT_NE(o.lines[3].find(" values 2400 "), std::string::npos) << o.lines[3];
        // Indexing the map with an unknown plug-in creates an empty entry, so a plug-in without
        // golden frames fails here rather than passing the loop with nothing compared.
        ASSERT_EQ(golden[stem].size(), 4u) << stem;
        for (const auto& [frame, checksum] : golden[stem])
            EXPECT_EQ(triangle[size_t(frame - 1)], checksum) << stem << " triangle frame " << frame;

        // Without --each the run is summed up in one line (two with pictures written).
        o = Vis({plugin, "--frames", "200", "--source", "triangle", "--out", (dir / "summary").string(), "--every", "100"},
                dir.path());
        ASSERT_EQ(o.exit, 0) << stem << ": " << o.errors;
        ASSERT_EQ(o.lines.size(), 5u) << stem;
        // The expected count and last checksum come from the earlier --each run, so this also
        // checks that two separate runs over the triangle draw the same pictures.
        EXPECT_EQ(o.lines[3], "200 frames of 2400 values, " +
                                  std::to_string(std::set<std::string>(triangle.begin(), triangle.end()).size()) +
                                  " different pictures, last checksum " + triangle.back())
            << stem;
        // Frames 100 and 200 are the two written.
        EXPECT_EQ(o.lines[4], "2 pictures written to " + (dir / "summary").string());
    }
    EXPECT_EQ(seen, names);
}

TEST(E2eVisPlugins, BrokenLibrariesEndWithOneNamingTheCause) {
    TempDir dir("vis-e2e");
    // The file exists but holds plain text; absent.sa in the table below is never created. Both
    // must end with the same message.
    writeFile(dir / "x.sa", "not a library\n");
    const std::string plugins = TN_VIS_TEST_PLUGIN_DIR;
    const struct {
        std::string path, cause;
    } cases[] = {
        {plugins + "/no-Initialize.sa", "missing export Initialize"},
        {plugins + "/no-Analyze.sa", "missing export Analyze"},
        {plugins + "/no-Configure.sa", "missing export Configure"},
        {plugins + "/no-Terminate.sa", "missing export Terminate"},
        {plugins + "/refuse.sa", "refused by Initialize"},
        {(dir / "x.sa").string(), "not a library"},
        {(dir / "absent.sa").string(), "not a library"},
    };
    for (const auto& c : cases) {
        const Outcome o = Vis({c.path, "--frames", "3"}, dir.path());
        EXPECT_EQ(o.exit, 1) << c.path << ": " << o.errors;
        EXPECT_NE(o.errors.find(c.cause), std::string::npos) << o.errors;
        // Standard output stays empty: a failed load must not print even the information lines.
        EXPECT_TRUE(o.lines.empty());
    }
}

TEST(E2eVisPlugins, BadArgumentsAndInputEndWithTwo) {
    TempDir dir("vis-e2e");
    const std::string orbit = std::string(TN_VIS_PLUGIN_DIR) + "/orbit.sa";
    const std::string pcm = pcm16(std::vector<int16_t>(44100, 1000));
    writeFile(dir / "short.wav", waveFile(1, 44100, 16, pcm, 400000));
    writeFile(dir / "8bit.wav", waveFile(1, 44100, 8, std::string(44100, '\x80')));
    writeFile(dir / "good.wav", waveFile(2, 44100, 16, pcm));
    writeFile(dir / "text.mp3", std::string(8000, 't'));

    // Each entry starts from a plug-in that loads, apart from the empty one, so exit 2 comes from
    // the arguments or the input and not from the library. The last entry asks for an output
    // directory beneath good.wav, which is a regular file and can't hold one.
    const std::vector<std::vector<std::string>> bad = {
        {orbit, "--source", "wav:" + (dir / "short.wav").string()},
        {orbit, "--source", "wav:" + (dir / "8bit.wav").string()},
        {orbit, "--source", "mp3:" + (dir / "text.mp3").string()},
        {orbit, "--source", "mp3:" + (dir / "none.mp3").string()},
        {orbit, "--source", "sine:"},
        {orbit, "--size", "0x10"},
        {orbit, "--size", "640"},
        {orbit, "--frames", "0"},
        {orbit, "--fps", "x"},
        {orbit, "--count", "18433"},
        {orbit, "--format", "gif"},
        {orbit, "--every"},
        {orbit, "--bogus"},
        {orbit, orbit},
        {},
        {orbit, "--out", (dir / "good.wav" / "sub").string()},
    };
    for (const auto& args : bad) {
        const Outcome o = Vis(args, dir.path());
        std::string shown;
        // Joins the arguments so that a failure message tells which entry it belongs to.
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(o.exit, 2) << shown << ": " << o.errors;
        EXPECT_FALSE(o.errors.empty()) << shown;
    }

    // A good file ends the run when it ends: its 44,100 values are 10 frames of 4,410.
    const Outcome o = Vis({orbit, "--source", "wav:" + (dir / "good.wav").string(), "--frames", "100"}, dir.path());
    EXPECT_EQ(o.exit, 0) << o.errors;
    // Three information lines and the summary; without --out there is no line about pictures.
    ASSERT_EQ(o.lines.size(), 3u + 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the line and leaves the picture count and checksum open.
    EXPECT_EQ(o.lines[3].rfind("10 frames of 4410 values, ", 0), 0u) << o.lines[3];
    // Running out of input before the 100 requested frames is a success, but it is still reported
    // on the error stream.
    EXPECT_NE(o.errors.find("end of input after 10 frames"), std::string::npos) << o.errors;
}

}  // namespace
}  // namespace tn
