// Golden frames: the checksums in golden.txt, from runs whose pictures were looked at. A frame
// that differs is written as PNG under the build folder's "vis-golden" for a look.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tools/testkit/TestKit.h"
#include "tools/tn-vis/VisSource.h"
#include "vis-plugins/host/VisBitmap.h"
#include "vis-plugins/host/VisPlugin.h"

namespace tn::vis {
namespace {

// One golden playback: a plug-in drawing at one size from one source. It keys the map, so all
// checked frames of a run share a single load and a single pass through the source.
struct Run {
    std::string plugin;
    int width = 0, height = 0;
    std::string source;
    // Compares all four fields; leaving one out would merge different runs under one key.
    bool operator<(const Run& o) const {
        return std::tie(plugin, width, height, source) < std::tie(o.plugin, o.width, o.height, o.source);
    }
};

// Run -> frame -> checksum.
std::map<Run, std::map<long, std::string>> ReadGolden() {
    std::map<Run, std::map<long, std::string>> out;
    std::ifstream in(TN_VIS_GOLDEN);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Run run;
        std::string size, checksum;
        long frame = 0;
        char x = 0;
        fields >> run.plugin >> size >> run.source >> frame >> checksum;
        // "640x480" splits into width 640, the separator 'x' and height 480.
        std::istringstream(size) >> run.width >> x >> run.height;
        // Creates the run on its first line, so no run has an empty frame map; a repeated frame
        // keeps the last checksum.
        out[run][frame] = checksum;
    }
    return out;
}

TEST(VisGolden, FramesMatchTheGoldenChecksums) {
    const auto golden = ReadGolden();
    // An unopened or empty list gives an empty map, and the loop below would then pass without
    // checking anything.
    ASSERT_EQ(golden.size(), 20u) << "five plug-ins, two sizes, two sources";
    const auto mismatches = testkit::buildDir() / "vis-golden";
    for (const auto& [run, frames] : golden) {
        std::string error;
        auto source = OpenVisSource(run.source, &error);
        ASSERT_TRUE(source) << error;
        VisBitmap bitmap(run.width, run.height);
        // Declared after the bitmap, so it is destroyed before the bitmap whose handle it was
        // given.
        VisPlugin plugin;
        ASSERT_EQ(plugin.load(std::string(TN_VIS_PLUGIN_DIR) + "/" + run.plugin + ".sa", nullptr, bitmap.handle()),
                  VisPlugin::Result::Loaded)
            << plugin.error();
        std::vector<int16_t> values(18432);
        const int perFrame = ValuesPerFrame(*source, 20);
        // Frames without a checksum are played too, because the source advances and the picture
        // may build on earlier frames. The map is sorted, so rbegin holds the last frame needed.
        for (long frame = 1; frame <= frames.rbegin()->first; ++frame) {
            // The read fills the buffer before analyze starts, and its result is the count passed
            // on.
            plugin.analyze(values.data(), source->read(values.data(), perFrame));
            const auto want = frames.find(frame);
            if (want == frames.end()) continue;
            char got[16];
            // Compared as text: 0xABC must be listed as 00000abc.
            std::snprintf(got, sizeof got, "%08x", unsigned(bitmap.checksum()));
            if (want->second == got) continue;
            std::filesystem::create_directories(mismatches);
            const auto png = mismatches / (run.plugin + "-" + std::to_string(run.width) + "x" +
                                           std::to_string(run.height) + "-" + run.source + "-" + std::to_string(frame) + ".png");
            bitmap.savePng(png.string(), &error);
            // Not fatal, so later frames and runs are still compared.
            ADD_FAILURE() << run.plugin << " " << run.width << "x" << run.height << " " << run.source << " frame " << frame
                          << ": " << got << ", golden " << want->second << "; written to " << png.string();
        }
    }
}

}  // namespace
}  // namespace tn::vis
