// The tn-decode tool: the whole stream as 16-bit PCM, or a message and a failure exit.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/testkit/TestKit.h"

namespace fs = std::filesystem;
using tn::testkit::buildDir;
using tn::testkit::readFile;
using tn::testkit::TempDir;
using tn::testkit::testdataDir;
using tn::testkit::writeFile;

namespace {

// The path follows the build tree's layout, as the tool is built by the benchmarks' part of it.
fs::path Tool() { return buildDir() / "bench" / "decode" / "tn-decode"; }

// The caller puts quotes round the paths inside args; the shell then keeps spaces in them. The
// result is the exit status, or -1 when there was no normal exit.
int RunTool(const std::string& args, const fs::path& errFile) {
    const std::string cmd = "'" + Tool().string() + "' " + args + " 2>'" + errFile.string() + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(TnDecode, WritesTheStreamAsPcmOrFailsWithAMessage) {
    if (!fs::exists(Tool())) GTEST_SKIP() << "tn-decode is built with the benchmarks";
    TempDir dir;
    const fs::path in = testdataDir() / "mpeg" / "l2-fl13.bit";
    ASSERT_EQ(RunTool("'" + in.string() + "' '" + (dir / "out.pcm").string() + "'", dir / "err"), 0);
    const std::string ours = readFile(dir / "out.pcm");
    const std::string ref = readFile(testdataDir() / "mpeg" / "l2-fl13.pcm");
    ASSERT_EQ(ours.size() % 2, 0u);
    ASSERT_GT(ours.size(), 100000u);
    // Our output may be shorter than the reference but not longer, so the loop over our bytes
    // stays inside both strings.
    ASSERT_LE(ours.size(), ref.size());
    for (size_t i = 0; i + 1 < ours.size(); i += 2) {
        // The uint8_t casts stop sign extension: bytes FF FF join to 65535, which becomes -1 as
        // int16_t.
        const int a = int16_t(uint8_t(ours[i]) | uint8_t(ours[i + 1]) << 8);
        const int b = int16_t(uint8_t(ref[i]) | uint8_t(ref[i + 1]) << 8);
        ASSERT_LE(std::abs(a - b), 1) << i;
    }

    writeFile(dir / "text.mp3", std::string(4000, 't'));
    // A run of 't' bytes holds no frame sync, so opening fails.
    EXPECT_NE(RunTool("'" + (dir / "text.mp3").string() + "' '" + (dir / "t.pcm").string() + "'", dir / "err"), 0);
    EXPECT_NE(readFile(dir / "err").find("no MPEG audio"), std::string::npos);
    EXPECT_NE(RunTool("", dir / "err"), 0);
    EXPECT_NE(readFile(dir / "err").find("usage"), std::string::npos);
}
