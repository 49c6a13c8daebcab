#include "platform/qt/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "platform/qt/tests/QtApp.h"
#include "tools/testkit/TestKit.h"

using namespace tn::platform;

namespace {

// Once the modal file dialog shows, hands it to `act` (bounded: a dialog that never shows
// ends the wait by rejecting nothing and failing the test).
void whenDialogShows(std::function<void(QFileDialog&)> act)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        } else if (++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no dialog showed";
        }
    });
    timer->start(10);
}

class QtDialogs : public ::testing::Test {
protected:
    QtDialogs()
    {
        tn::platform::testing::qtApp();
        qt::installQtDialogs();
    }
    ~QtDialogs() override { setDialogProvider(nullptr); }
    tn::testkit::TempDir dir{"qt-dialogs"};
};

TEST_F(QtDialogs, OpenFileShowsTheFiltersInAnyCaseAndGivesTheChosenFile)
{
    tn::testkit::writeFile(dir / "사진.JPG", "x");
    QStringList shown;
    QString current;
    whenDialogShows([&](QFileDialog& d) {
        shown = d.nameFilters();
        current = d.selectedNameFilter();
        d.selectFile(QString::fromUtf8((dir / "사진.JPG").string()));
        static_cast<QDialog&>(d).accept();
    });
    const auto file = PickOpenFile(0, {{"All(*.jpg;*.gif;*.bmp)", "*.jpg;*.gif;*.bmp"}, {"GIF Files(*.gif)", "*.gif"}}, 1);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, dir / "사진.JPG");
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("All(*.jpg;*.gif;*.bmp) (*.[jJ][pP][gG] *.[gG][iI][fF] *.[bB][mM][pP])"));
    EXPECT_EQ(current, QStringLiteral("GIF Files(*.gif)"));  // shown without the patterns

    whenDialogShows([](QFileDialog& d) { d.reject(); });
    EXPECT_FALSE(PickOpenFile(0, {{"BMP Files(*.bmp)", "*.bmp"}}));
}

TEST_F(QtDialogs, FolderDialogStartsAtTheCurrentFolderAndGivesTheChoice)
{
    std::filesystem::create_directories(dir / "music" / "new");
    QString title, start;
    whenDialogShows([&](QFileDialog& d) {
        title = d.windowTitle();
        start = d.directory().absolutePath();
        // Stepping into the folder and choosing it: selecting it by name would wait on the file
        // model's background listing, which a busy machine may not have finished.
        d.setDirectory(QString::fromUtf8((dir / "music" / "new").string()));
        static_cast<QDialog&>(d).accept();
    });
    const auto folder = PickFolder(0, "다운로드할 폴더를 선택해주세요.", dir / "music");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir / "music" / "new");
    EXPECT_EQ(title, QStringLiteral("다운로드할 폴더를 선택해주세요."));
    EXPECT_EQ(start, QString::fromUtf8((dir / "music").string()));
}

}  // namespace
