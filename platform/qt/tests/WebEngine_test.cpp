/*
 * Checks what PrepareWebEngine does to the sandbox variable and how often it warns on stderr. The
 * outcome depends on the effective user, so the test branches on it. A value that is already set
 * must survive without a warning, whoever runs the test.
 */
#include "platform/qt/WebEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tn::platform {
namespace {

constexpr char kSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";

// Counts the warnings by their fixed phrase, resuming the search one character past each hit.
int Warnings(const std::string& stderrText)
{
    int n = 0;
    for (size_t at = stderrText.find("without the browser engine's sandbox"); at != std::string::npos;
         at = stderrText.find("without the browser engine's sandbox", at + 1))
        ++n;
    return n;
}

TEST(WebEngine, RootRunsWithoutTheSandboxOnlyWithAWarningAndTheUsersSettingStands)
{
    const char* was = std::getenv(kSandbox);
    // The text is copied because the later setenv and unsetenv calls may invalidate the pointer
    // from getenv.
    const std::string kept = was ? was : "";
    const bool hadValue = was != nullptr;

    ::unsetenv(kSandbox);
    ::testing::internal::CaptureStderr();
    PrepareWebEngine();
    PrepareWebEngine();
    const int said = Warnings(::testing::internal::GetCapturedStderr());
    if (::geteuid() == 0) {
        EXPECT_STREQ(std::getenv(kSandbox), "1");
        EXPECT_EQ(said, 1) << "once per process";
    } else {
        EXPECT_EQ(std::getenv(kSandbox), nullptr);
        EXPECT_EQ(said, 0);
    }

    ::setenv(kSandbox, "0", 1);
    ::testing::internal::CaptureStderr();
    PrepareWebEngine();
    EXPECT_EQ(Warnings(::testing::internal::GetCapturedStderr()), 0);
    EXPECT_STREQ(std::getenv(kSandbox), "0");

    if (hadValue)
        ::setenv(kSandbox, kept.c_str(), 1);
    else
        ::unsetenv(kSandbox);
}

}  // namespace
}  // namespace tn::platform
