// End to end: devservice serves a skin folder and the probe reads it over http, draws what its
// head defines and meets servers that redirect, cut, stall, refuse or send too much; then the
// same skin from a module file. The probe runs as its own process.

#include "skin/resources/tests/SkinFixtures.h"
#include "tools/testkit/ChildProcess.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace tn::skin::testing {
namespace {

using tn::testing::ChildProcess;

struct Probe {
    int status = -1;
    std::vector<std::string> lines;
    std::string all;

    // The pictures decoded for `name`, by the line about it; -1 when there is none.
    long decoded(const std::string& name) const
    {
        const std::string key = " " + name + " decoded ";
        for (const auto& l : lines)
            if (const size_t at = l.find(key); at != std::string::npos)
                return std::stol(l.substr(at + key.size()));
        return -1;
    }
};

Probe runProbe(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{TN_SKIN_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child;
    Probe p;
    EXPECT_TRUE(child.start(argv, {"QT_QPA_PLATFORM=offscreen"}));
    child.closeInput();
    while (auto line = child.readLine(120000)) {
        p.lines.push_back(*line);
        p.all += *line + "\n";
    }
    p.status = child.wait(60000).value_or(-1);
    // The times and the memory, for the log.
    for (const auto& l : p.lines)
        if (l.find(" ms") != std::string::npos || l.rfind("rss ", 0) == 0)
            std::printf("  probe: %s\n", l.c_str());
    return p;
}

class E2eSkinResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteSkinFolder(files / "skin");
        // 40 MiB of bitmap bytes, and a header that claims 100,000 x 100,000 pixels.
        std::string big = Bmp(64, 64, [](int, int) { return kGrey; });
        big.resize(size_t(40) << 20, '\x55');
        testkit::writeFile(files / "skin" / "big.bmp", big);
        std::string huge = Bmp(4, 4, [](int, int) { return kGrey; });
        huge.replace(18, 8, std::string("\xA0\x86\x01\x00\xA0\x86\x01\x00", 8));
        testkit::writeFile(files / "skin" / "huge.bmp", huge);
        testkit::writeFile(files / "module.dll", ModuleFixture(SkinXmlFixture(true)));
        ASSERT_TRUE(service.start(
            {TN_DEVSERVICE_EXE, "--address", "127.0.0.1", "--port", "0", "--files-dir", files.string()}, {}));
        const auto listening = service.readLine();
        ASSERT_TRUE(listening && listening->rfind("listening on 127.0.0.1:", 0) == 0);
        port = listening->substr(listening->rfind(':') + 1);
    }

    testkit::TempDir home{"skin-e2e"};
    std::filesystem::path files = home / "files";
    ChildProcess service;
    std::string port;
};

TEST_F(E2eSkinResources, AWebSkinDrawsAndEveryBadServerEndsInTime)
{
    const std::vector<std::string> refused = {"quad.bmp?mode=cut",  "quad.bmp?mode=stall", "quad.bmp?mode=404",
                                              "big.bmp",            "huge.bmp",            "file:///etc/passwd",
                                              "..\\..\\module.dll", "%2e%2e/module.dll"};
    std::vector<std::string> args{"http://127.0.0.1:" + port + "/skin/", "skin.xml", "--load", "quad.bmp?mode=redirect",
                                  "--load", "img\\grid.bmp?again"};
    for (const auto& name : refused) {
        args.push_back("--refuse");
        args.push_back(name);
    }
    const Probe p = runProbe(args);
    EXPECT_EQ(p.status, 0) << p.all;
    EXPECT_EQ(std::count_if(p.lines.begin(), p.lines.end(), [](const std::string& l) { return l.rfind("FAIL", 0) == 0; }), 0)
        << p.all;
    // Each refusal ended (a stalled server keeps its connection open: only the fetch's own
    // limit ends it), and nothing cut, refused or past the byte limit reached the decoder.
    for (const auto& name : refused) {
        const long decoded = p.decoded(name);
        EXPECT_GE(decoded, 0) << name << "\n" << p.all;
        if (name != "huge.bmp") {  // its header is read; the decoder refuses the pixels it claims
            EXPECT_EQ(decoded, 0) << name;
        }
    }
}

TEST_F(E2eSkinResources, TheSameSkinFromAModuleFile)
{
    const Probe p = runProbe({(files / "module.dll").string(), "100", "--load", "22", "--refuse", "99"});
    EXPECT_EQ(p.status, 0) << p.all;
    EXPECT_EQ(p.decoded("22"), 1) << p.all;
    EXPECT_EQ(p.decoded("99"), 0) << p.all;
}

}  // namespace
}  // namespace tn::skin::testing
