#pragma once
// End-to-end tests of skin windows under X: devservice serves a folder of skins, tn-regsvr
// registers TNskin, and tn-host --qt plays a page's script against it. The skin window's and
// the skin elements' end-to-end tests share this fixture; each writes its skins with Serve().

#include "tools/testkit/ChildProcess.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tn::skin::testing {

class E2eSkinHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(files / "skin");
        ASSERT_TRUE(service.start({TN_DEVSERVICE_EXE, "--address", "127.0.0.1", "--port", "0", "--files-dir", files.string()}, {}));
        const auto listening = service.readLine();
        ASSERT_TRUE(listening && listening->rfind("listening on 127.0.0.1:", 0) == 0);
        base = "http://127.0.0.1:" + listening->substr(listening->rfind(':') + 1) + "/skin/";
        ASSERT_EQ(tn::testing::RunToEnd({TN_REGSVR_EXE, TN_SKIN_SERVER}, Env()), 0);
    }
    // A file of the served skin folder.
    void Serve(const std::string& name, const std::string& bytes) { testkit::writeFile(files / "skin" / name, bytes); }

    // Windows a script leaves open live until the host ends; the leak check would take them for
    // leaks, so it is off for the host (the address checks stay on). A web browser element's
    // engine frees some objects through a base of another size (see WebView).
    std::vector<std::string> Env() const
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> env{"TAVENORA_HOME=" + (home / "state").string(),
                                     "LSAN_OPTIONS=detect_leaks=0:suppressions=" TN_LSAN_SUPPRESSIONS,
                                     std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":new_delete_type_mismatch=0"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return env;
    }
    // More "NAME=value" entries for the host.
    std::vector<std::string> extraEnv;

    // The host's lines for a script; `$BASE` stands for the skin folder's address, `$HOME` for a
    // folder the test may read files from.
    std::vector<std::string> Play(std::string script, int* status = nullptr)
    {
        for (const auto& [word, value] : {std::pair<std::string, std::string>{"$BASE", base}, {"$HOME", home.path().string()}})
            for (size_t at; (at = script.find(word)) != std::string::npos;)
                script.replace(at, word.size(), value);
        testkit::writeFile(home / "script.txt", script);
        std::vector<std::string> lines;
        const int s = tn::testing::RunToEnd({TN_HOST_EXE, "--qt", (home / "script.txt").string()}, Env(), &lines);
        if (status)
            *status = s;
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static std::string All(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }
    // Where `line` is among the lines (lines.size() when it is not).
    static size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
    {
        return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }

    testkit::TempDir home{"skin-e2e"};
    std::filesystem::path files = home / "files";
    tn::testing::ChildProcess service;
    std::string base;
};

}  // namespace tn::skin::testing
