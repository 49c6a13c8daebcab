// The prompt hook, the tab set, the HTML label and list box, the web view and the folder picker.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "devservice/DevService.h"
#include "tools/testkit/TestKit.h"
#include "ui/FolderPicker.h"
#include "ui/HtmlLabel.h"
#include "ui/Prompt.h"
#include "ui/TabSet.h"
#include "ui/Text.h"
#include "ui/WebView.h"
#include "ui/tests/QtTestApp.h"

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
    testkit::ScopedEnv port("TAVENORA_HTTP_PORT", std::to_string(service.port()));
    const QString home = QStringLiteral("http://127.0.0.1/home/index.html");
    const QString config = QStringLiteral("http://127.0.0.1/tavenora6.conf");

    WebView view;
    QStringList opened, asked;
    view.setOpener([&](const QString& url) { opened.push_back(url); });
    QObject::connect(&view, &WebView::beforeNavigate, [&](const QString& url, bool* cancel) {
        asked.push_back(url);
        *cancel = url.startsWith(QLatin1String("sword:"));
    });
    view.navigate(home);
    ASSERT_TRUE(testing::waitUntil([&] { return view.location() == home; }));
    EXPECT_TRUE(view.html().contains(QLatin1String("Tavenora")));
    view.navigate(config);
    ASSERT_TRUE(testing::waitUntil([&] { return view.location() == config; }));
    EXPECT_TRUE(view.canGoBack());
    view.back();
    ASSERT_TRUE(testing::waitUntil([&] { return view.location() == home; }));
    EXPECT_TRUE(view.canGoForward());

    view.navigate(QStringLiteral("sword:ZXZlbmluZw=="));  // cancelled: nothing happens
    view.navigate(QStringLiteral("mailto:someone@example.org"));
    view.navigate(QStringLiteral("https://secure.example.org/"));
    EXPECT_EQ(opened, (QStringList{QStringLiteral("mailto:someone@example.org"), QStringLiteral("https://secure.example.org/")}));
    EXPECT_EQ(view.location(), home);
    EXPECT_EQ(asked.size(), 5);

    // A failed fetch keeps the page and says so.
    QSignalSpy failed(&view, &WebView::navigateFailed);
    view.navigate(QStringLiteral("http://127.0.0.1:1/nothing"));
    ASSERT_TRUE(testing::waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(view.location(), home);
    // A later navigation replaces one under way.
    view.navigate(config);
    view.navigate(home);
    ASSERT_TRUE(testing::waitUntil([&] { return !view.loading(); }));
    EXPECT_EQ(view.location(), home);
    EXPECT_FALSE(view.canGoForward());
}

}  // namespace
}  // namespace tn::ui
