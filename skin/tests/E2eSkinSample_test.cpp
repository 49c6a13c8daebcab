// End to end under X: the sample player skin of skin/sample, served as the demo serves it and
// opened with the demo's own scripts, so the sample and the demo do not rot.

#include "skin/tests/E2eSkinHost.h"

#include <QFile>
#include <QXmlStreamReader>

#include <map>
#include <set>

namespace {

const std::filesystem::path kSample = TN_SKIN_SAMPLE_DIR;

// Each element tag and the event interface its object answers with.
const std::map<std::string, std::string> kEvents = {
    {"frame", "_ISkinFrameEvents"},        {"image", "_ISkinImageEvents"},   {"text", "_ISkinTextEvents"},
    {"progressbar", "_ISkinProgressBarEvents"}, {"scroll", "_ISkinVScrollEvents"}, {"button", "_ISkinButtonEvents"},
    {"edit", "_ISkinEditEvents"},          {"combobox", "_ISkinComboBoxEvents"},  {"listctrl", "_ISkinListCtrlEvents"},
    {"listbox", "_ISkinListBoxEvents"},   {"webbrowser", "_ISkinWebBrowserEvents"},
};

struct Element {
    std::string tag, name;
};

// The elements of the window's frame tree, in document order: children of frames (what other
// elements hold, such as a list control's columns, and the head's definitions are no elements).
std::vector<Element> SampleElements()
{
    QFile file(QString::fromStdString((kSample / "player.xml").string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    std::vector<Element> elements;
    std::vector<std::string> open;  // the tags the reader is inside
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            open.pop_back();
        } else if (xml.isStartElement()) {
            const std::string tag = xml.name().toString().toStdString();
            const std::string parent = open.empty() ? "" : open.back();
            if (parent == "frame" || (parent == "window" && tag == "frame"))
                elements.push_back({tag, xml.attributes().value(QStringLiteral("name")).toString().toStdString()});
            open.push_back(tag);
        }
    }
    return xml.hasError() ? std::vector<Element>{} : elements;
}

class E2eSkinSample : public tn::skin::testing::E2eSkinHost {
protected:
    void SetUp() override
    {
        E2eSkinHost::SetUp();
        if (HasFatalFailure())
            return;
        // Served where the demo serves it: the service's /sample/.
        std::filesystem::create_directories(files / "sample");
        for (const auto& entry : std::filesystem::directory_iterator(kSample))
            if (entry.path().extension() == ".xml" || entry.path().extension() == ".gif")
                tn::testkit::writeFile(files / "sample" / entry.path().filename(), tn::testkit::readFile(entry.path()));
        service_ = base.substr(0, base.size() - std::string("/skin/").size());
    }
    // A script of the sample folder with the service's address in it.
    std::string Script(const std::string& name) const
    {
        std::string script = tn::testkit::readFile(kSample / name);
        constexpr std::string_view kKey = "$SERVICE";
        for (size_t at; (at = script.find(kKey)) != std::string::npos;)
            script.replace(at, kKey.size(), service_);
        return script;
    }
    std::string service_;
};

TEST_F(E2eSkinSample, EveryElementOfTheSampleIsCreatedAsItsKind)
{
    const std::vector<Element> elements = SampleElements();
    ASSERT_FALSE(elements.empty()) << "player.xml does not read";
    std::set<std::string> kinds;
    std::string script = Script("open.txt");
    for (const auto& e : elements) {
        kinds.insert(e.tag);
        ASSERT_TRUE(kEvents.count(e.tag)) << "<" << e.tag << "> is no element kind the factory makes";
        // Frames may be unnamed spacers; every other element is named so that it can be found.
        if (e.name.empty()) {
            EXPECT_EQ(e.tag, "frame");
            continue;
        }
        script += "call w.FindElement \"" + e.name + "\" -> e_" + e.name + "\nadvise e_" + e.name + "\n";
    }
    script += "call w.Close\n";
    for (const auto& [tag, events] : kEvents)
        EXPECT_TRUE(kinds.count(tag)) << "the sample has no <" << tag << ">";

    int status = -1;
    const auto lines = Play(script, &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(Has(lines, "ok w.Create hr=0x00000000")) << all;
    EXPECT_TRUE(Has(lines, "ok w.GetSkinMenu hr=0x00000000 ret=object")) << all;
    for (const auto& e : elements) {
        if (!e.name.empty()) {
            EXPECT_TRUE(Has(lines, "ok advise e_" + e.name + " " + kEvents.at(e.tag))) << e.name << "\n" << all;
        }
    }
}

TEST_F(E2eSkinSample, TheDemosClicksRaiseTheirEventsInOrder)
{
    extraEnv = {"TAVENORA_PROMPT_ANSWERS=skinmenu=play"};
    int status = -1;
    const auto lines = Play(Script("open.txt") + "pixel $hw 200 2\nget status.text\n" + Script("clicks.txt"), &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    // The caption bar is drawn in its colour, the status line starts ready.
    EXPECT_TRUE(Has(lines, "ok pixel $hw 200 2 #141824")) << all;
    EXPECT_TRUE(Has(lines, "ok status.text hr=0x00000000 ret=\"준비\"")) << all;
    size_t last = 0;
    for (const std::string line : {"event play.OnClick", "event seek.OnChangeLastPos 128",
                                   "event scroll.MoveScrollPosition 0 1", "event scroll.MoveScrollPosition 1 2",
                                   "event playlist.OnSelChange", "event songs.OnItemChanged 0 1 3",
                                   "event repeat.OnClick", "event words.OnChange", "event find.OnClick",
                                   "event stop.OnClick", "event menu.OnSelect object",
                                   "ok $arg1.name hr=0x00000000 ret=\"play\"", "event w.OnClose"}) {
        const size_t at = IndexOf(lines, line);
        EXPECT_LT(at, lines.size()) << line << "\n" << all;
        EXPECT_GE(at, last) << line << "\n" << all;
        last = std::max(last, at);
    }
}

}  // namespace
