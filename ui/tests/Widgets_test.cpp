// The prompt hook, the tab set, the hint switch, the HTML label and list box, the web view, the
// folder picker and the file manager's "show this file" (on a D-Bus daemon of the test's own).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QUrl>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devservice/DevService.h"
#include "platform/Process.h"
#include "tools/testkit/ChildProcess.h"
#include "tools/testkit/TestKit.h"
#include "ui/FileManager.h"
#include "ui/FolderPicker.h"
#include "ui/Hints.h"
#include "ui/HtmlLabel.h"
#include "ui/Prompt.h"
#include "ui/TabSet.h"
#include "ui/Text.h"
#include "ui/WebView.h"
#include "ui/tests/QtTestApp.h"
#include "ui/tests/WebViewInput.h"

namespace tn::ui {
namespace {

TEST(Prompt, ScriptedAnswersAndDefaultsAreLogged) {
    testing::qtApp();
    testkit::TempDir dir("prompt");
    const std::string log = (dir / "prompts.log").string();
    testkit::ScopedEnv logEnv("TAVENORA_PROMPT_LOG", log);
    testkit::ScopedEnv answers("TAVENORA_PROMPT_ANSWERS", std::string("update-now=yes,folder-add=/srv/노래,x=no"));
    EXPECT_EQ(MessageBox(nullptr, "server", U("서버 접속 불가")), PromptAnswer::Ok);
    EXPECT_EQ(MessageBox(nullptr, "update-now", U("지금?"), PromptButtons::YesNo), PromptAnswer::Yes);
    EXPECT_EQ(MessageBox(nullptr, "other", U("a\nb"), PromptButtons::YesNo), PromptAnswer::No);  // unanswered: no
    EXPECT_EQ(PickFolder(nullptr, "folder-add", U("폴더"), QString()), U("/srv/노래"));
    EXPECT_EQ(PickFolder(nullptr, "folder-save", U("폴더"), QString()), QString());  // cancelled
    EXPECT_EQ(testkit::readFile(log), "server\tok\t서버 접속 불가\n"
                                      "update-now\tyes\t지금?\n"
                                      "other\tno\ta\\nb\n"
                                      "folder-add\t/srv/노래\t폴더\n"
                                      "folder-save\t\t폴더\n");
}

TEST(Prompt, AnErrorBoxShowsTheErrorIconAboveOtherWindows) {
    testing::qtApp();
    testkit::ScopedEnv logEnv("TAVENORA_PROMPT_LOG", std::nullopt);
    testkit::ScopedEnv answers("TAVENORA_PROMPT_ANSWERS", std::nullopt);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onTop = false;
    QString caption;
    // The box is modal: look at it from inside its own loop, then close it.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(testing::waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10000));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        caption = box->windowTitle();
        box->buttons().front()->click();
    });
    EXPECT_EQ(MessageBox(nullptr, "cannot-delete", U("파일을 삭제할 수 없습니다."), PromptButtons::Ok, PromptIcon::Error),
              PromptAnswer::Ok);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(onTop);
    EXPECT_EQ(caption, U("Tavenora"));
}

TEST(Text, Cp949ConversionsAtTheQtBoundary) {
    EXPECT_EQ(FromAnsi("\xC7\xD1\xB1\xDB"), U("한글"));
    EXPECT_EQ(FromAnsi("a\xFF" "b"), U("a\xEF\xBF\xBD" "b"));  // one bad byte costs one character
    EXPECT_EQ(ToAnsi(U("한글")), std::string("\xC7\xD1\xB1\xDB"));
    EXPECT_FALSE(ToAnsi(U("\xF0\x9F\x8E\xB5")));  // no CP949 form
}

TEST(TabSet, OnlyClosableTabsHaveACloseButton) {
    testing::qtApp();
    TabSet tabs;
    tabs.addTab(U("홈페이지"), false);
    tabs.addTab(QStringLiteral("evening"), true);
    EXPECT_FALSE(tabs.isClosable(0));
    EXPECT_TRUE(tabs.isClosable(1));
}

// A window with hints off shows no control's tip, Qt's own ones included (a tab's close
// button); a control with its own hints on still does, and so does a window with hints on.
TEST(Hints, AWindowsSwitchSilencesItsControlsButThoseWithTheirOwn) {
    testing::qtApp();
    QWidget window, other;
    auto* label = new QLabel(QStringLiteral("label"), &window);
    label->setToolTip(QStringLiteral("label tip"));
    auto* tabs = new TabSet(&window);
    tabs->addTab(QStringLiteral("a"), true);
    QWidget* close = tabs->tabButton(0, QTabBar::RightSide) ? tabs->tabButton(0, QTabBar::RightSide)
                                                              : tabs->tabButton(0, QTabBar::LeftSide);
    ASSERT_NE(close, nullptr);
    ASSERT_FALSE(close->toolTip().isEmpty());  // Qt gives it one
    auto* own = new QLabel(QStringLiteral("own"), &window);
    own->setToolTip(QStringLiteral("own tip"));
    auto* elsewhere = new QLabel(QStringLiteral("elsewhere"), &other);
    elsewhere->setToolTip(QStringLiteral("elsewhere tip"));
    SetHintsShown(&window, false);
    SetHintsShown(own, true);
    SetHintsShown(&other, true);
    window.show();
    other.show();
    auto tipOf = [](QWidget* w) {
        QToolTip::hideText();  // it goes a moment later
        testing::waitUntil([] { return !QToolTip::isVisible(); }, 5000);
        QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(w, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipOf(label), QString());
    EXPECT_EQ(tipOf(close), QString());
    EXPECT_EQ(tipOf(own), QStringLiteral("own tip"));
    EXPECT_EQ(tipOf(elsewhere), QStringLiteral("elsewhere tip"));
    QToolTip::hideText();
}

// A file manager on the bus: notes the items it is asked to show.
class FakeFileManager : public QDBusVirtualObject {
public:
    QStringList shown;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.FileManager1") ||
            message.member() != QStringLiteral("ShowItems"))
            return false;
        shown += message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

TEST(FileManager, TheFileManagerShowsTheFileElseTheFolderOpens) {
    testing::qtApp();
    // A session bus of the test's own, which starts no services.
    testkit::TempDir dir("bus");
    testkit::writeFile(dir / "bus.conf",
                       "<busconfig><type>session</type><listen>unix:tmpdir=" + dir.path().string() +
                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n");
    tn::testing::ChildProcess daemon;
    ASSERT_TRUE(daemon.start(
        {"/usr/bin/dbus-daemon", "--nofork", "--print-address", "--config-file=" + (dir / "bus.conf").string()}, {}));
    const auto address = daemon.readLine(10000);
    ASSERT_TRUE(address);
    const QString busAddress = QString::fromStdString(*address);
    {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("tn-test-caller"));
        ASSERT_TRUE(bus.isConnected());
        int fallbacks = 0;
        // Nobody owns the file manager's name: the folder opens instead.
        ShowFileInFolder(QStringLiteral("/music/a.mp3"), [&] { ++fallbacks; }, bus);
        EXPECT_TRUE(testing::waitUntil([&] { return fallbacks == 1; }, 15000));

        QDBusConnection other = QDBusConnection::connectToBus(busAddress, QStringLiteral("tn-test-file-manager"));
        FakeFileManager manager;
        ASSERT_TRUE(other.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
        ASSERT_TRUE(other.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        const QString song = QStringLiteral("/music/") + U("노래") + QStringLiteral(" #1.mp3");
        ShowFileInFolder(song, [&] { ++fallbacks; }, bus);
        ASSERT_TRUE(testing::waitUntil([&] { return !manager.shown.isEmpty(); }, 15000));
        EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(song).toString()});
        testing::waitUntil([] { return false; }, 200);
        EXPECT_EQ(fallbacks, 1);  // answered: no folder besides

        // No bus at all: the folder at once.
        ShowFileInFolder(song, [&] { ++fallbacks; }, QDBusConnection(QStringLiteral("tn-test-no-bus")));
        EXPECT_EQ(fallbacks, 2);
        other.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tn-test-caller"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tn-test-file-manager"));
}

TEST(HtmlWidgets, AnchorsReportTheirHref) {
    testing::qtApp();
    HtmlLabel label;
    QSignalSpy labelSpy(&label, &HtmlLabel::anchorClicked);
    label.setHtml(QStringLiteral("chart: <a href=\"{C}\">word</a>"));
    Q_EMIT label.linkActivated(QStringLiteral("{C}"));
    ASSERT_EQ(labelSpy.count(), 1);
    EXPECT_EQ(labelSpy.takeFirst()[0].toString(), QStringLiteral("{C}"));
    EXPECT_EQ(plainText(QStringLiteral("<b>&")), QStringLiteral("&lt;b&gt;&amp;"));

    HtmlListBox box;
    box.resize(300, 200);
    box.setHtmlItems({QStringLiteral("<a href=\"one\">first first first</a>"), QStringLiteral("plain")});
    box.show();
    QSignalSpy spy(&box, &HtmlListBox::anchorClicked);
    const QRect first = box.visualRect(box.model()->index(0, 0));
    EXPECT_EQ(box.anchorAt(first.topLeft() + QPoint(10, first.height() / 2)), QStringLiteral("one"));
    const QRect second = box.visualRect(box.model()->index(1, 0));
    EXPECT_TRUE(box.anchorAt(second.topLeft() + QPoint(10, second.height() / 2)).isEmpty());
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, first.topLeft() + QPoint(10, first.height() / 2));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst()[1].toString(), QStringLiteral("one"));
}

TEST(WebView, NavigatesHistoryCancelsAndHandsOtherSchemesOn) {
    testing::qtApp();
    devservice::DevService service;
    ASSERT_TRUE(service.start("127.0.0.1", 0));
    const QString home = QStringLiteral("http://127.0.0.1/home/index.html");
    const QString second = home + QStringLiteral("?again");

    WebView view;
    view.setServicePort(service.port());
    view.resize(400, 300);
    view.show();
    QStringList opened, asked;
    view.setOpener([&](const QString& url) { opened.push_back(url); });
    QObject::connect(&view, &WebView::beforeNavigate, [&](const QString& url, bool* cancel) {
        asked.push_back(url);
        *cancel = url.startsWith(QLatin1String("sword:"));
    });
    view.navigate(home);
    ASSERT_TRUE(testing::waitUntil([&] { return view.location() == home && !view.loading(); }));
    EXPECT_TRUE(view.html().contains(QLatin1String("Tavenora")));
    view.navigate(second);
    ASSERT_TRUE(testing::waitUntil([&] { return view.location() == second && !view.loading(); }));
    EXPECT_TRUE(view.canGoBack());
    view.back();
    ASSERT_TRUE(testing::waitUntil([&] { return view.location() == home && !view.loading(); }));
    EXPECT_TRUE(view.canGoForward());

    view.navigate(QStringLiteral("sword:ZXZlbmluZw=="));  // cancelled: nothing happens
    view.navigate(QStringLiteral("mailto:someone@example.org"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("mailto:someone@example.org")});
    EXPECT_EQ(view.location(), home);
    EXPECT_EQ(asked.size(), 4);

    // The page's own links ask too: a link word is cancelled, another scheme is opened.
    asked.clear();
    ASSERT_TRUE(testing::clickLink(view, QStringLiteral("sword:")));
    ASSERT_TRUE(testing::waitUntil([&] { return asked.size() == 1; }, 5000));
    EXPECT_TRUE(asked[0].startsWith(QLatin1String("sword:")));
    ASSERT_TRUE(testing::clickLink(view, QStringLiteral("song:")));
    ASSERT_TRUE(testing::waitUntil([&] { return opened.size() == 2; }, 5000)) << asked.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(opened[1].startsWith(QLatin1String("song:")));
    EXPECT_EQ(view.location(), home);
    // A form the page posts to another scheme is asked about but opens nothing: only a link
    // the user clicked hands an address on (the click here only starts the page's script).
    auto* engine = view.findChild<QWebEngineView*>();
    ASSERT_NE(engine, nullptr);
    bool ran = false;
    engine->page()->runJavaScript(
        QStringLiteral("document.body.insertAdjacentHTML('beforeend',"
                       "'<form id=\"tnf\" method=\"post\" action=\"song:posted\"><input name=\"k\" value=\"v\"></form>"
                       "<a href=\"song:form\" onclick=\"document.getElementById(\\'tnf\\').submit();return false;\">post</a>'); 1"),
        [&](const QVariant&) { ran = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return ran; }, 5000));
    asked.clear();
    ASSERT_TRUE(testing::clickLink(view, QStringLiteral("song:form")));
    ASSERT_TRUE(testing::waitUntil([&] { return asked.contains(QStringLiteral("song:posted")); }, 5000))
        << asked.join(QLatin1Char(' ')).toStdString();
    // The view decides on handing an address on when it is asked, so nothing can come later.
    EXPECT_EQ(opened.size(), 2) << opened.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(view.location(), home);

    // https is shown in place (here it cannot connect): asked, failed, not handed on.
    QSignalSpy failed(&view, &WebView::navigateFailed);
    view.navigate(QStringLiteral("https://127.0.0.1:1/"));
    ASSERT_TRUE(testing::waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(view.location(), home);  // the last page shown
    // A later navigation replaces one under way.
    view.navigate(second);
    view.navigate(home);
    ASSERT_TRUE(testing::waitUntil([&] { return !view.loading() && view.location() == home; }));
}

// A test program keeps its application to the end, so the web engine is never shut down; its
// helper processes must still end with it, or they hold the output the test runner reads.
constexpr char kExitChild[] = "TN_WEBVIEW_EXIT_CHILD";

// What runs of the child the parent with this id started: the child and its helpers.
std::vector<std::string> exitChildProcesses(const std::string& parent) {
    return testkit::processesWithEnv(std::string(kExitChild) + "=" + parent);
}

// The child's last word at exit, after the application's own hooks: what still runs of it.
void reportHelpersLeft() {
    const std::string self = std::to_string(::getpid()) + " ";
    for (const std::string& process : exitChildProcesses(std::getenv(kExitChild)))
        if (!process.starts_with(self)) std::printf("left at exit: %s\n", process.c_str());
    std::printf("exit checked\n");
    std::fflush(stdout);
}

TEST(WebView, TheEnginesHelpersEndWithTheProgram) {
    if (std::getenv(kExitChild)) {
        // The child: ends with a page shown. Registered before the application exists, so
        // it runs after the application's exit hooks.
        std::atexit(reportHelpersLeft);
        testing::qtApp();
        devservice::DevService service;
        ASSERT_TRUE(service.start("127.0.0.1", 0));
        static auto* view = new WebView;  // kept to the end, as the program's pages are
        view->setServicePort(service.port());
        view->show();
        view->navigate(QStringLiteral("http://127.0.0.1/home/index.html"));
        ASSERT_TRUE(testing::waitUntil([&] { return !view->loading() && view->html().contains(QLatin1String("Tavenora")); }));
        // The helpers run now, so the look at exit has something to miss.
        int helpers = 0;
        for (const std::string& process : exitChildProcesses(std::getenv(kExitChild)))
            helpers += process.find("QtWebEngineProcess") != std::string::npos;
        std::printf("helpers running: %d\n", helpers);
        return;
    }
    testkit::TempDir dir("webexit");
    const std::string id = std::to_string(::getpid());
    platform::SpawnOptions options;
    options.env.emplace_back(kExitChild, id);
    options.stdoutPath = (dir.path() / "out.txt").string();
    options.stderrPath = options.stdoutPath;
    platform::Process child;
    ASSERT_TRUE(child.spawn({std::filesystem::read_symlink("/proc/self/exe").string(),
                             "--gtest_filter=WebView.TheEnginesHelpersEndWithTheProgram"},
                            options));
    const auto status = child.waitFor(120000);
    const std::string out = testkit::readFile(dir.path() / "out.txt");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("helpers running: "), std::string::npos) << out;
    EXPECT_EQ(out.find("helpers running: 0"), std::string::npos) << out;
    EXPECT_NE(out.find("exit checked"), std::string::npos) << out;
    EXPECT_EQ(out.find("left at exit"), std::string::npos) << out;
    // Nothing of it runs on after it either; whatever the outcome, none stays behind this test.
    const std::vector<std::string> left = exitChildProcesses(id);
    for (const std::string& process : left) {
        ADD_FAILURE() << "left running: " << process;
        ::kill(std::stoi(process), SIGKILL);
    }
}

}  // namespace
}  // namespace tn::ui
