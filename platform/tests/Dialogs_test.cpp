/*
 * Checks that the dialog functions pass a request on to the installed provider and return its
 * answer, and that they report a cancel when there is none. A recording provider stands in for
 * real windows. The last test covers matching file names against filter patterns, which needs no
 * provider.
 */
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

namespace {

using namespace tn::platform;

// Answers with what it was given and remembers what it was asked.
class Recorder : public DialogProvider {
public:
    std::optional<std::filesystem::path> answer;
    std::string title;
    std::filesystem::path initial;
    std::vector<FileFilter> filters;
    // The starting values of selected and owner differ from what the tests pass, so a call that
    // never arrived would be noticed.
    size_t selected = 99;
    WindowHandle owner = -1;

    std::optional<std::filesystem::path> pickFolder(WindowHandle o, const std::string& t,
                                                    const std::filesystem::path& i) override
    {
        owner = o;
        title = t;
        initial = i;
        return answer;
    }
    std::optional<std::filesystem::path> pickOpenFile(WindowHandle o, const std::vector<FileFilter>& f,
                                                      size_t s) override
    {
        owner = o;
        filters = f;
        selected = s;
        return answer;
    }
};

TEST(Dialogs, WithoutAProviderEveryDialogIsCancelled)
{
    setDialogProvider(nullptr);
    EXPECT_FALSE(PickFolder(0, "폴더", "/tmp"));
    EXPECT_FALSE(PickOpenFile(0, {{"All(*.jpg)", "*.jpg"}}));
}

TEST(Dialogs, TheProviderGetsTheRequestAndGivesTheAnswer)
{
    // The test keeps its own shared pointer in order to change the answer and read the recorded
    // request after installing the provider.
    auto recorder = std::make_shared<Recorder>();
    setDialogProvider(recorder);
    recorder->answer = "/music";
    EXPECT_EQ(PickFolder(7, "다운로드할 폴더", "/home/u"), std::filesystem::path("/music"));
    EXPECT_EQ(recorder->owner, 7);
    EXPECT_EQ(recorder->title, "다운로드할 폴더");
    EXPECT_EQ(recorder->initial, "/home/u");
    // An empty answer stands for a cancelled dialog and must come back as no value.
    recorder->answer.reset();
    EXPECT_FALSE(PickOpenFile(0, {{"JPG Files(*.jpg)", "*.jpg"}, {"GIF Files(*.gif)", "*.gif"}}, 1));
    ASSERT_EQ(recorder->filters.size(), 2u);
    EXPECT_EQ(recorder->filters[1].patterns, "*.gif");
    EXPECT_EQ(recorder->selected, 1u);
    // The provider outlives a test, so it is taken out again for the tests that follow.
    setDialogProvider(nullptr);
}

TEST(Dialogs, FiltersMatchInAnyLetterCase)
{
    struct Case {
        const char* name;
        const char* patterns;
        bool match;
    };
    // Patterns are separated by semicolons and empty ones are skipped, so an empty list matches
    // nothing. A pattern must cover the whole name, which is why a.bmp.txt fails. A star may stand
    // for no characters, as in .bmp, but a question mark needs exactly one.
    for (const Case& c : {Case{"photo.jpg", "*.jpg;*.gif;*.bmp", true}, Case{"PHOTO.JPG", "*.jpg;*.gif;*.bmp", true},
                          Case{"a.Gif", "*.jpg;*.gif;*.bmp", true}, Case{"a.bmp.txt", "*.jpg;*.gif;*.bmp", false},
                          Case{"a.jpeg", "*.jpg", false}, Case{".bmp", "*.bmp", true}, Case{"x.bmp", ";;*.bmp", true},
                          Case{"aXbXc.bmp", "a*b*c.bmp", true}, Case{"ab", "a?", true}, Case{"a", "a?", false},
                          Case{"사진.JPG", "*.jpg", true}, Case{"anything", "", false}})
        EXPECT_EQ(matchesFilter(c.name, c.patterns), c.match) << c.name << " ~ " << c.patterns;
}

}  // namespace
