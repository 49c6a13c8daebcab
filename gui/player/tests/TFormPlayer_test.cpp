// The player window offscreen: the default skin drawn at build time, the displays' pixels, the
// paint boxes' mouse, and the playlist's tree with its check marks, sorting, dragging and keys.
// A recorder stands in for the audio engine where the test looks at what the window asks of it.

#include "gui/player/TFormPlayer.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "gui/player/PlayerImages.h"
#include "player/tests/PlayerFixture.h"
#include "shell/AnsiText.h"
#include "ui/Text.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

using playertest::RecorderEngine;
using Strings = std::vector<std::string>;

std::string DefaultSkinRoot() { return (testkit::buildDir() / "gui" / "app" / "SKIN").string(); }

// A picture's pixel as 0xRRGGBB.
QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// Whether the w x h areas at (x, y) of a and (sx, sy) of b hold the same pixels.
bool SameArea(const QImage& a, int x, int y, const QImage& b, int sx, int sy, int w, int h) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (At(a, x + c, y + r) != At(b, sx + c, sy + r)) return false;
    return true;
}

// Text pixels: near white on the dark display, near black on the lyrics panel.
bool Light(QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}) >= 200; }
bool Dark(QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) <= 60; }

// The first and last columns of an area that hold such a pixel, or -1, -1.
std::pair<int, int> ColumnsOf(const QImage& image, QRect area, bool (*text)(QRgb)) {
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (text(At(image, x, y))) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

// A double click as the window system delivers it: press, release, double click, release.
void DoubleClick(QWidget* widget, QPoint at) {
    const QPointF global = widget->mapToGlobal(QPointF(at));
    const std::pair<QEvent::Type, Qt::MouseButtons> steps[] = {{QEvent::MouseButtonPress, Qt::LeftButton},
                                                               {QEvent::MouseButtonRelease, Qt::NoButton},
                                                               {QEvent::MouseButtonDblClick, Qt::LeftButton},
                                                               {QEvent::MouseButtonRelease, Qt::NoButton}};
    for (const auto& [type, buttons] : steps) {
        QMouseEvent e(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    }
}

QImage SkinPicture(const std::string& name) {
    return QImage(ui::U(DefaultSkinRoot() + "/DEFAULT/" + name)).convertToFormat(QImage::Format_RGB32);
}

class TFormPlayerTest : public ::testing::Test {
protected:
    TFormPlayerTest() {
        ui::testing::qtApp();
        form = std::make_unique<TFormPlayer>();
        form->SkinRoot = DefaultSkinRoot();
        form->LoadSkin("DEFAULT");
        form->resize(form->width(), 400);
        form->show();
        // The tests drive the timer themselves.
        form->Timer->stop();
        form->Player.setEngine(&engine);
    }
    ~TFormPlayerTest() override {
        form->Player.setEngine(nullptr);
        form.reset();
    }

    // Rows of existing songs named a.mp3, b.mp3, ... with a length.
    std::vector<PlaylistEntry*> Rows(int n) {
        std::vector<PlaylistEntry*> out;
        for (int i = 0; i < n; ++i) {
            const auto path = dir / (std::string(1, char('a' + i)) + ".mp3");
            testkit::writeFile(path, playertest::SongBytes(40, uint32_t(i + 1)));
            out.push_back(form->AddPlaylistEntry(path.string(), "00:01", "", 4));
        }
        return out;
    }
    std::string Names() const {
        std::string out;
        for (const auto& r : form->List().Rows()) out += r->Name();
        return out;
    }
    QPoint RowPoint(PlaylistEntry* e, int x) const {
        const QRect r = form->cxTreeList_Playlist->visualRect(form->PlaylistModel->indexOf(e->viewId));
        return QPoint(x, r.center().y());
    }
    QWidget* RowArea() const { return form->cxTreeList_Playlist->viewport(); }
    const QImage& Top() const { return form->Skin().TopImage(); }
    const QImage& Bottom() const { return form->Skin().BottomImage(); }

    testkit::TempDir dir{"tn-player-forms"};
    RecorderEngine engine;
    std::unique_ptr<TFormPlayer> form;
};

// ---- skin and display ---------------------------------------------------------------------

TEST_F(TFormPlayerTest, TheDefaultSkinSetsTheWidthThePanelsAndTheCompositions) {
    const player::SkinMetrics m = form->Skin().Metrics();
    EXPECT_EQ((std::vector<int>{m.displayAHeight, m.buttonsAHeight, m.displayBHeight, m.displayCHeight, m.knobWidth}),
              (std::vector<int>{58, 96, 60, 50, 10}));
    EXPECT_EQ(form->width(), 300);
    EXPECT_EQ(form->PanelPlayerTop->height(), 90);  // 58 + 96 / 3, as designed
    EXPECT_EQ(form->PanelPlayerBottom->height(), 82);  // 50 + 32
    EXPECT_EQ(Top().size(), QSize(300, 58 + 96 + 60));
    EXPECT_EQ(Bottom().size(), QSize(300, 50 + 96));
    // The paint boxes show their compositions as they are.
    auto rgb = [](const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); };
    EXPECT_EQ(rgb(form->PaintBox_Top->grab().toImage()), rgb(Top().copy(0, 0, 300, 90)));
    EXPECT_EQ(rgb(form->PaintBox_Bottom->grab().toImage()), rgb(Bottom().copy(0, 0, 300, 82)));
    // The knob's red is transparent: the display shows through its corners.
    const QImage display = SkinPicture("display_a.bmp");
    EXPECT_EQ(At(Top(), 253, 42), At(display, 253, 42));  // the volume knob at 100
    EXPECT_NE(At(Top(), 253 + 5, 42 + 5), At(display, 253 + 5, 42 + 5));
}

TEST_F(TFormPlayerTest, TitleTimeAndKnobsAreDrawnWhereTheStateSays) {
    const QImage display = SkinPicture("display_a.bmp");
    const QRect title(17, 19, 242, 20), time(17, 39, 56, 19);  // left of the position knob
    // The default title in white; the status text in its place while there is one.
    EXPECT_GE(ColumnsOf(Top(), title, Light).first, 17);
    const int untitledEnd = ColumnsOf(Top(), title, Light).second;
    const std::string song = dir.path().string() + "/아이유 - 좋은 날.mp3";
    testkit::writeFile(song, playertest::SongBytes(40));
    form->MarkCurrentEntry(form->AddPlaylistEntry(Ansi(song), "03:52", "", 4));
    form->StopPlayback(false);
    EXPECT_EQ(form->Player.Display().title, Ansi("아이유 - 좋은 날"));
    const auto korean = ColumnsOf(Top(), title, Light);
    EXPECT_GE(korean.first, 17);
    EXPECT_NE(korean.second, untitledEnd);

    // "00:00" while stopped; the time box widens from an hour on.
    const auto stopped = ColumnsOf(Top(), time, Light);
    ASSERT_GE(stopped.first, 17);
    EXPECT_LT(stopped.second, 60);
    engine.deck = {true, 1.0f, 4000, 372500};  // 3,725 s
    form->PlayCurrent();
    for (int i = 0; i < 5; ++i) form->Player.TimerTimer();  // the position is read once a second
    EXPECT_EQ(form->Player.Display().seconds, 3725);
    EXPECT_GT(ColumnsOf(Top(), time, Light).second, stopped.second + 10);  // "01:02:05"

    // Knobs: volume 48 at 208 + 21, percent 93 at 74 + 93; the knob's face colour at its middle.
    const QImage knob = SkinPicture("knob.bmp");
    const QRgb face = At(knob, 5, 5);
    QTest::mousePress(form->PaintBox_Top, Qt::LeftButton, {}, QPoint(230, 45));
    QTest::mouseRelease(form->PaintBox_Top, Qt::LeftButton, {}, QPoint(230, 45));
    EXPECT_EQ(form->Player.Display().volume, 48);
    EXPECT_EQ(At(Top(), 229 + 5, 47), face);
    EXPECT_EQ(At(Top(), 208 + 45 + 5, 47), At(display, 208 + 45 + 5, 47));  // gone from 100
    EXPECT_EQ(form->Player.Display().percent, 93);  // 3725 / 4000
    EXPECT_EQ(At(Top(), 74 + 93 + 5, 47), face);
}

TEST_F(TFormPlayerTest, HoverAndPressShowTheirCellsAndASwitchStaysOn) {
    const QImage buttonsA = SkinPicture("buttons_a.bmp"), buttonsB = SkinPicture("buttons_b.bmp");
    QWidget* top = form->PaintBox_Top;
    // Hovering "next" (94..123 on the button row) shows row 1 of its cell and its hint.
    QTest::mouseMove(top, QPoint(100, 70));
    EXPECT_EQ(form->Player.Display().hoverCode, player::kButtonNext);
    EXPECT_EQ(form->Player.Display().status, Ansi("앞으로"));
    EXPECT_TRUE(SameArea(Top(), 94, 58, buttonsA, 94, 32, 30, 32));
    EXPECT_TRUE(SameArea(Top(), 4, 58, buttonsA, 4, 0, 30, 32));  // the others normal
    // Pressed: row 2.
    QTest::mousePress(top, Qt::LeftButton, {}, QPoint(100, 70));
    EXPECT_TRUE(SameArea(Top(), 94, 58, buttonsA, 94, 64, 30, 32));
    QTest::mouseRelease(top, Qt::LeftButton, {}, QPoint(100, 70));
    EXPECT_TRUE(SameArea(Top(), 94, 58, buttonsA, 94, 0, 30, 32));

    // Repeat switched on keeps row 2 under hover.
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(160, 70));
    EXPECT_TRUE(form->Player.Display().repeatAll);
    QTest::mouseMove(top, QPoint(161, 71));
    EXPECT_EQ(form->Player.Display().hoverState, 1);
    EXPECT_TRUE(SameArea(Top(), 156, 58, buttonsA, 156, 64, 30, 32));

    // The timer clears the hover once the pointer has left every button.
    QCursor::setPos(form->mapToGlobal(QPoint(150, 200)));
    form->Player.TimerTimer();
    EXPECT_EQ(form->Player.Display().hoverCode, player::kButtonNone);
    EXPECT_TRUE(form->Player.Display().status.empty());

    // The bottom row: "노래빼기" over 34..63 of the bottom paint box; leaving the box ends the
    // hover and its hint at once.
    QTest::mouseMove(form->PaintBox_Bottom, QPoint(40, 60));
    EXPECT_EQ(form->Player.Display().hoverCode, player::kButtonRemoveSongs);
    EXPECT_EQ(form->Player.Display().status, Ansi("노래빼기"));
    EXPECT_TRUE(SameArea(Bottom(), 34, 50, buttonsB, 34, 32, 30, 32));
    QCursor::setPos(form->mapToGlobal(QPoint(150, 200)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->PaintBox_Bottom, &leave);
    EXPECT_EQ(form->Player.Display().hoverCode, player::kButtonNone);
    EXPECT_TRUE(form->Player.Display().status.empty());
    EXPECT_TRUE(SameArea(Bottom(), 34, 50, buttonsB, 34, 0, 30, 32));
}

TEST_F(TFormPlayerTest, TheDisplaysMouseRunsButtonsOnReleaseOnly) {
    const auto rows = Rows(2);
    QWidget* top = form->PaintBox_Top;
    // Play, then a press on play dragged off to stop and released there: nothing runs.
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(70, 70));
    EXPECT_EQ(engine.take(), Strings{"play " + rows[0]->Path()});
    QTest::mousePress(top, Qt::LeftButton, {}, QPoint(70, 70));
    QTest::mouseMove(top, QPoint(40, 70));
    QTest::mouseRelease(top, Qt::LeftButton, {}, QPoint(40, 70));
    EXPECT_TRUE(engine.take().empty());
    EXPECT_EQ(form->Player.Display().hoverState, 0);
    // A double click on "next" moves on once: its second release runs nothing.
    DoubleClick(top, QPoint(100, 70));
    EXPECT_EQ(engine.take(), (Strings{"crossfade-out", "play " + rows[1]->Path()}));
    EXPECT_EQ(form->Player.Display().pressedCode, player::kButtonNone);
    // The position slider: pressed at 74 + 50, dragged past the end, released while playing.
    engine.deck = {true, 1.0f, 200, 0};
    QTest::mousePress(top, Qt::LeftButton, {}, QPoint(124, 45));
    EXPECT_EQ(form->Player.Display().percent, 50);
    EXPECT_EQ(form->Player.Display().status, Ansi("재생위치 = 50%"));
    QMouseEvent drag(QEvent::MouseMove, QPointF(290, 45), top->mapToGlobal(QPointF(290, 45)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(top, &drag);
    EXPECT_EQ(form->Player.Display().percent, 100);
    QTest::mouseRelease(top, Qt::LeftButton, {}, QPoint(290, 45));
    EXPECT_EQ(engine.take(), Strings{"crossfade-to 200.000000 " + rows[1]->Path()});
}

TEST_F(TFormPlayerTest, TheLyricsPanelOpensUnderTheButtonsWithItsNotice) {
    QTest::mouseClick(form->PaintBox_Top, Qt::LeftButton, {}, QPoint(250, 70));
    EXPECT_EQ(form->PanelPlayerTop->height(), 58 + 32 + 60);
    const QImage panel = SkinPicture("display_b.bmp");
    EXPECT_TRUE(SameArea(Top(), 0, 90, panel, 0, 0, 300, 20));  // above the notice
    EXPECT_GE(ColumnsOf(Top(), QRect(51, 122, 200, 20), Dark).first, 51);
    QTest::mouseClick(form->PaintBox_Top, Qt::LeftButton, {}, QPoint(250, 70));
    EXPECT_EQ(form->PanelPlayerTop->height(), 58 + 32);
}

TEST(PlayerSkin, PartialAndOddSkinsLoadWhatTheyCan) {
    ui::testing::qtApp();
    testkit::TempDir dir("tn-player-skin");
    auto picture = [&](const std::string& name, int w, int h, QColor colour) {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(colour);
        ASSERT_TRUE(image.save(ui::U((dir.path() / name).string()), "BMP"));
    };
    // Names in other letter cases; display_b and the knob missing.
    picture("DISPLAY_A.BMP", 300, 58, Qt::blue);
    picture("Buttons_A.bmp", 300, 96, Qt::green);
    picture("display_c.BMP", 300, 50, Qt::gray);
    picture("buttons_b.bmp", 300, 96, Qt::yellow);
    EXPECT_EQ(PlayerSkin::FindFile(dir.path().string() + "/", "display_a.bmp"), dir.path().string() + "/DISPLAY_A.BMP");
    PlayerSkin skin;
    skin.Load(dir.path().string() + "/");
    ASSERT_TRUE(skin.Loaded());
    EXPECT_EQ(skin.Metrics().knobWidth, 0);
    player::DisplayState state;
    state.lyricsOpen = true;
    state.hoverCode = player::kButtonLyrics;
    state.hoverState = 2;
    skin.Compose(state, ui::Gulim());
    EXPECT_EQ(skin.TopImage().size(), QSize(300, 58 + 96));
    EXPECT_EQ(At(skin.TopImage(), 0, 100), 0x000000u);  // no lyrics panel to draw

    // Pictures far smaller than the cells they are cut from, and no bottom at all.
    for (const char* name : {"DISPLAY_A.BMP", "Buttons_A.bmp", "display_c.BMP", "buttons_b.bmp"})
        std::filesystem::remove(dir.path() / name);
    picture("display_a.bmp", 3, 2, Qt::blue);
    picture("buttons_a.bmp", 2, 5, Qt::green);
    picture("knob.bmp", 40, 40, Qt::red);
    skin.Load(dir.path().string() + "/");
    EXPECT_FALSE(skin.Loaded());  // the bottom composition has no size
    skin.Compose(state, ui::Gulim());
    EXPECT_TRUE(skin.TopImage().isNull());
    picture("buttons_b.bmp", 1, 1, Qt::yellow);
    skin.Load(dir.path().string() + "/");
    ASSERT_TRUE(skin.Loaded());
    state.hoverCode = player::kButtonRemoveSongs;
    skin.Compose(state, ui::Gulim());
    EXPECT_EQ(skin.TopImage().size(), QSize(3, 7));
    EXPECT_EQ(skin.BottomImage().size(), QSize(1, 1));

    // A missing skin folder: nothing is drawn, and the window keeps its width.
    TFormPlayer form;
    form.SkinRoot = dir.path().string();
    form.LoadSkin("NONE");
    EXPECT_FALSE(form.Skin().Loaded());
    EXPECT_EQ(form.width(), TFormPlayer::kDesignWidth);
    EXPECT_TRUE(form.Timer->isActive());
    EXPECT_EQ(form.Timer->interval(), 200);
    EXPECT_EQ(form.PanelPlayerTop->height(), 90);
}

// ---- the playlist's tree ------------------------------------------------------------------

TEST_F(TFormPlayerTest, RowsShowTheirColumnsImagesColoursAndChecks) {
    const auto rows = Rows(3);
    form->SetEntryText(rows[2], TFormPlayer::kColumnStatus, Ansi("다운로딩"));
    form->MarkCurrentEntry(rows[1]);
    ui::TreeListModel& model = *form->PlaylistModel;
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), ui::U("파일이름"));
    EXPECT_TRUE(form->cxTreeList_Playlist->isColumnHidden(2));
    EXPECT_TRUE(form->cxTreeList_Playlist->isColumnHidden(3));
    EXPECT_EQ(model.data(model.indexOf(rows[0]->viewId, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignCenter);
    EXPECT_EQ(model.text(rows[2]->viewId, 1), ui::U("다운로딩"));
    EXPECT_EQ(model.text(rows[0]->viewId, 2), ui::U(rows[0]->Path()));
    auto image = [&](PlaylistEntry* e) {
        return model.data(model.indexOf(e->viewId), Qt::DecorationRole).value<QPixmap>().cacheKey();
    };
    EXPECT_EQ(image(rows[1]), PlayerImage(2).cacheKey());
    EXPECT_EQ(image(rows[0]), PlayerImage(4).cacheKey());
    form->Player.TimerTimer();  // the download animates
    EXPECT_EQ(image(rows[2]), PlayerImage(15).cacheKey());
    auto background = [&](int row) { return model.data(model.index(row, 0), Qt::BackgroundRole); };
    EXPECT_EQ(background(0).value<QColor>(), QColor(230, 230, 242));
    EXPECT_FALSE(background(1).isValid());
    EXPECT_EQ(background(2).value<QColor>(), QColor(230, 230, 242));
    EXPECT_EQ(form->cxTreeList_Playlist->palette().color(QPalette::Highlight), QColor(104, 162, 216));

    // A click on a row checks only it; clicks on check marks add rows, and the selection follows.
    auto checked = [&](PlaylistEntry* e) { return model.data(model.indexOf(e->viewId), Qt::CheckStateRole).toInt(); };
    QTest::mouseClick(RowArea(), Qt::LeftButton, {}, RowPoint(rows[0], 80));
    EXPECT_EQ((std::vector<int>{checked(rows[0]), checked(rows[1]), checked(rows[2])}),
              (std::vector<int>{Qt::Checked, Qt::Unchecked, Qt::Unchecked}));
    QTest::mouseClick(RowArea(), Qt::LeftButton, {}, RowPoint(rows[2], 8));
    EXPECT_EQ(form->List().Selected(), (std::vector<PlaylistEntry*>{rows[0], rows[2]}));
    EXPECT_EQ(form->cxTreeList_Playlist->selectedRows(), (std::vector<ui::RowId>{rows[0]->viewId, rows[2]->viewId}));
    QTest::mouseClick(RowArea(), Qt::LeftButton, {}, RowPoint(rows[0], 8));
    EXPECT_EQ(form->List().Selected(), (std::vector<PlaylistEntry*>{rows[2]}));
    // Ctrl+click: the check marks follow the selection.
    QTest::mouseClick(RowArea(), Qt::LeftButton, Qt::ControlModifier, RowPoint(rows[1], 80));
    EXPECT_EQ(checked(rows[1]), Qt::Checked);
    EXPECT_EQ(checked(rows[2]), Qt::Checked);
}

TEST_F(TFormPlayerTest, HeaderSortsDragsMoveToTheTopOrTheEndAndDoubleClicksPlay) {
    const auto rows = Rows(5);
    form->SetEntryText(rows[0], 0, "e");  // names e b c d a after this
    form->SetEntryText(rows[4], 0, "a");
    ui::TreeList& view = *form->cxTreeList_Playlist;
    QHeaderView* header = view.header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(0) + 5, 5));
    EXPECT_EQ(Names(), "abcde");
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_EQ(form->PlaylistModel->childAt(0, 0), rows[4]->viewId);

    // Rows b and d dragged from d: onto a row nothing moves, onto the header they go to the top,
    // below the rows to the end; they stay selected.
    auto drag = [&](PlaylistEntry* from, QPoint to) {
        QTest::mousePress(RowArea(), Qt::LeftButton, {}, RowPoint(from, 80));
        QMouseEvent move(QEvent::MouseMove, QPointF(to), RowArea()->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(RowArea(), &move);
        QTest::mouseRelease(RowArea(), Qt::LeftButton, {}, to);
    };
    auto selectBAndD = [&] {
        QTest::mouseClick(RowArea(), Qt::LeftButton, {}, RowPoint(rows[1], 80));
        QTest::mouseClick(RowArea(), Qt::LeftButton, Qt::ControlModifier, RowPoint(rows[3], 80));
    };
    selectBAndD();
    drag(rows[3], RowPoint(rows[4], 80));
    EXPECT_EQ(Names(), "abcde");
    drag(rows[3], QPoint(80, -header->height() / 2));
    EXPECT_EQ(Names(), "bdace");
    EXPECT_EQ(form->List().Selected(), (std::vector<PlaylistEntry*>{rows[1], rows[3]}));
    EXPECT_EQ(view.selectedRows(), (std::vector<ui::RowId>{rows[1]->viewId, rows[3]->viewId}));
    drag(rows[1], QPoint(80, RowArea()->height() - 3));
    EXPECT_EQ(Names(), "acebd");
    // A plain click on a selected row without dragging selects just it.
    QTest::mouseClick(RowArea(), Qt::LeftButton, {}, RowPoint(rows[3], 80));
    EXPECT_EQ(form->List().Selected(), (std::vector<PlaylistEntry*>{rows[3]}));

    // A double click on a row plays the selection's first row; below the rows it plays nothing.
    DoubleClick(RowArea(), QPoint(80, RowArea()->height() - 3));
    EXPECT_TRUE(engine.take().empty());
    DoubleClick(RowArea(), RowPoint(rows[3], 80));
    EXPECT_EQ(engine.take(), (Strings{"crossfade-out", "play " + rows[3]->Path()}));
    EXPECT_EQ(form->CurrentEntry(), rows[3]);

    // The Delete key takes the selected rows; the playing one stops at once.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(engine.take(), Strings{"stop-now"});
    EXPECT_EQ(Names(), "aceb");
}

TEST_F(TFormPlayerTest, TheMenuListensAndTheAddButtonTakesMp3FilesOfAnyCase) {
    QStringList items;
    for (QAction* a : form->PopupPlaylist->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{ui::U("듣기"), ui::U("선택곡 빼기"), ui::U("모두 빼기"), ui::U("실패한 것 빼기"),
                                  ui::U("태그정보 수정"), ui::U("가사정보"), ui::U("재생목록 열기"), ui::U("재생목록 저장")}));
    const auto rows = Rows(2);
    form->List().SetSelection({rows[1]});
    form->PopupPlaylist->actions()[0]->trigger();  // "듣기"
    EXPECT_EQ(engine.take(), (Strings{"crossfade-out", "play " + rows[1]->Path()}));

    // "노래더하기" with the dialog scripted: MP3 files of any letter case, each with its length.
    testkit::writeFile(dir / "Long Song.MP3", playertest::SongBytes(2400));  // 62.7 s
    testkit::writeFile(dir / "notes.txt", "x");
    const std::string chosen =
        (dir / "Long Song.MP3").string() + "|" + (dir / "notes.txt").string() + "|" + (dir / "gone.mp3").string();
    testkit::ScopedEnv log("TAVENORA_PROMPT_LOG", (dir / "prompts.log").string());
    testkit::ScopedEnv answers("TAVENORA_PROMPT_ANSWERS", "player-add-songs=" + chosen);
    QTest::mouseClick(form->PaintBox_Bottom, Qt::LeftButton, {}, QPoint(10, 60));
    ASSERT_EQ(form->List().Count(), 3);
    EXPECT_EQ(form->List().Last()->Name(), "Long Song");
    EXPECT_EQ(form->List().Last()->Status(), "01:02");
    EXPECT_EQ(form->DirOpen, dir.path().string() + "/");
}

TEST(PlayerImages, TheListHoldsTheDrawnPicturesAt20Pixels) {
    ui::testing::qtApp();
    for (int i : {2, 3, 4, 5, 14, 17, 21}) {
        SCOPED_TRACE(i);
        const QImage image = PlayerImage(i).toImage();
        ASSERT_EQ(image.size(), QSize(20, 20));
        int drawn = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(drawn, 20);
    }
    EXPECT_NE(PlayerImage(14).toImage(), PlayerImage(15).toImage());
    EXPECT_TRUE(PlayerImage(22).isNull());
    EXPECT_TRUE(PlayerImage(-1).isNull());
}

}  // namespace
}  // namespace tn::forms
