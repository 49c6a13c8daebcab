/*
 * Checks the run log through what callers see: the text layout of a stamped line, how many lines
 * are kept, which ones are refused, and how much of the log fits a caller's size. Tests build
 * their own RunLog, so no lines carry over between them. The refusal test also reads back the
 * message box, which the prompt log file named in the environment records.
 */
#include "setup/RunLog.h"
#include "setup/tests/SetupTestKit.h"

#include <gtest/gtest.h>

namespace tn::setup {
namespace {

TEST(RunLog, FormatsALineWithItsUnpaddedSeconds)
{
    EXPECT_EQ("2008-10-21 16:01 5 - [Setup Successed]",
              FormatLogLine(setuptest::LocalTm(2008, 10, 21, 16, 1, 5), "Setup Successed"));
    EXPECT_EQ("2008-01-02 03:04 59 - []", FormatLogLine(setuptest::LocalTm(2008, 1, 2, 3, 4, 59), ""));
}

TEST(RunLog, KeepsTheLastTenInOrder)
{
    RunLog log;
    for (int i = 1; i <= 11; ++i)
        ASSERT_TRUE(log.AddEntry(RunLog::Log, "line " + std::to_string(i)));
    const auto texts = log.Texts();
    ASSERT_EQ(10u, texts.size());
    EXPECT_EQ("line 2", texts.front());
    EXPECT_EQ("line 11", texts.back());
    log.SetMaxLines(3);
    log.AddEntry(RunLog::Error, "twelve");
    EXPECT_EQ((std::vector<std::string>{"line 10", "line 11", "twelve"}), log.Texts());
    EXPECT_EQ("LOG : line 10\nLOG : line 11\nERROR : twelve\n", log.FormatContent(4096));
}

TEST(RunLog, RefusesA260ByteLineWithABox)
{
    testkit::TempDir dir("runlog");
    testkit::ScopedEnv prompts("TAVENORA_PROMPT_LOG", (dir / "prompts").string());
    RunLog log;
    EXPECT_TRUE(log.AddEntry(RunLog::Log, std::string(259, 'x')));
    EXPECT_FALSE(log.AddEntry(RunLog::Log, std::string(260, 'y')));
    ASSERT_EQ(1u, log.Texts().size());
    const auto boxes = setuptest::ReadPromptLog(dir / "prompts");
    // One box for two calls: the 259-byte line was stored silently.
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("log", boxes[0].id);
    EXPECT_EQ("ok", boxes[0].answer);
    EXPECT_EQ("로그는 260개 이상의 글자를 저장하지 못합니다.", boxes[0].text);
    // What the stamp adds: a message of 259 bytes minus it is stored, one more byte is not.
    const std::tm t = setuptest::LocalTm(2000, 1, 1, 0, 0, 0);
    // The stamp is 23 bytes here, so 236 letters make 259 and 237 make 260.
    const size_t stamp = FormatLogLine(t, "").size();
    EXPECT_TRUE(log.AddEntry(RunLog::Log, FormatLogLine(t, std::string(259 - stamp, 'm'))));
    EXPECT_FALSE(log.AddEntry(RunLog::Log, FormatLogLine(t, std::string(260 - stamp, 'm'))));
}

TEST(RunLog, FormatContentStopsBeforeTheSize)
{
    RunLog log;
    for (int i = 0; i < 10; ++i)
        log.AddEntry(RunLog::Log, std::string(50, char('a' + i)));
    // Each line takes its text and 7 bytes; the fifth would reach 260.
    const std::string four = log.FormatContent(260);
    EXPECT_EQ(4 * 57u, four.size());
    EXPECT_EQ(std::string("LOG : ") + std::string(50, 'd') + "\n", four.substr(3 * 57));
    // The size must exceed the text by one byte: five lines take 285, so 285 yields four and 286
    // yields five.
    EXPECT_EQ(4u * 57u, log.FormatContent(4 * 57 + 57).size());
    EXPECT_EQ(5u * 57u, log.FormatContent(5 * 57 + 1).size());
    EXPECT_EQ(10u * 57u, log.FormatContent(4096).size());
    EXPECT_EQ(log.FormatContent(RunLog::kCrashCopySize), std::string(log.CrashCopy()));
    EXPECT_EQ("", log.FormatContent(0));
}

TEST(RunLog, WarningWordAndEmptyLog)
{
    RunLog log;
    EXPECT_STREQ("", log.CrashCopy());
    log.AddEntry(RunLog::Warning, "w");
    EXPECT_EQ("WARNNING : w\n", log.FormatContent(100));
    EXPECT_STREQ("WARNNING : w\n", log.CrashCopy());
}

}  // namespace
}  // namespace tn::setup
