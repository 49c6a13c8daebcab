// LumeoProgram: the mouse, drops, the keyboard hook, the text input, the pop-up menus and the
// Auto modes.

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "platform/Text.h"
#include "standalone-player/forms/LumeoProgram.h"
#include "ui/Text.h"

namespace tn::lumeo {

namespace {

// Line sprites of the playlist page take double clicks as such.
constexpr int kFirstListLine = 100;
// Counted in bytes of the CP949 form, not in characters: a Hangul syllable takes two.
// StartTextInput and PollTextInput both cut to it.
constexpr size_t kMaxInputBytes = 255;

class RealDesktop : public DesktopProbe {
public:
    QPoint Cursor() const override { return QCursor::pos(); }
    QRect Screen() const override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect();
    }
};

// The CP949 form of a text, leaving out characters CP949 has not.
std::string AnsiOf(const QString& text) {
    // The whole text is tried first. Only when that fails is each UTF-16 unit converted alone, so
    // an odd character is dropped and the rest is kept.
    if (auto whole = ui::ToAnsi(text)) return *whole;
    std::string out;
    for (const QChar c : text)
        if (auto one = ui::ToAnsi(QString(c))) out += *one;
    return out;
}

// A slider's track: along its axis, its length and its segment size.
struct Track {
    // Picks the coordinate that counts: x for a horizontal slider, y for a vertical one. Length
    // and segment are pixels along that axis, and an arrow takes one segment at each end.
    bool horizontal;
    int length, segment;
};

Track TrackOf(CSprite& s) {
    const bool horizontal = s.Kind() == CSprite::kHorizontalSlider;
    const int piece = horizontal ? s.Piece().Width() : s.Piece().Height();
    return {horizontal, horizontal ? s.Width() : s.Height(), piece / CSprite::kSegments};
}

// Maps a pixel on the slider to 0..1 between the arrows. With length 100 and segment 12 the span
// is 76: pixel 12 gives 0, 50 gives 38 / 76 = 0.5, 88 and beyond give 1. A slider too short for a
// track gives 0 instead of dividing by zero.
float TrackValue(const Track& t, int along) {
    const int span = t.length - 2 * t.segment;
    return span > 0 ? std::clamp(float(along - t.segment) / float(span), 0.0f, 1.0f) : 0.0f;
}

}  // namespace

// ---- the hidden edit and the keyboard hook ----------------------------------------------------

class LumeoProgram::KeyboardHook : public QObject {
public:
    explicit KeyboardHook(LumeoProgram& program) : program_(program) {}

    // Installed on the application object, so it sees events before the widgets do; true stops an
    // event there, false lets it go on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        // Keys of our window's widgets only: dialogs and menus get theirs.
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !program_.window_ || widget->window() != program_.window_.get()) return false;
        return program_.KeyboardHookProc(static_cast<QKeyEvent*>(event));
    }

private:
    LumeoProgram& program_;
};

// A real line edit that does the typing and moves the caret. PollTextInput reads its text and
// cursor from outside.
class LumeoProgram::InputEdit : public QLineEdit {
public:
    InputEdit(LumeoProgram& program, QWidget* parent) : QLineEdit(parent), program_(program) {
        // Enter only sets a flag; the input ends at the next PollTextInput, outside the edit's own
        // key handling.
        QObject::connect(this, &QLineEdit::returnPressed, [this] { program_.inputEntered_ = true; });
    }

protected:
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        // WM_COMMAND with the lost-focus notification.
        platform::BusMessage lost;
        lost.msg = platform::WM_COMMAND;
        lost.wParam = uint64_t(kInputLostFocus) << 16;
        program_.MainWindowHandler(lost);
    }

private:
    LumeoProgram& program_;
};

// Can be called again: each half is made only when it is lacking. Without a window just the hook
// is installed, and a later call can add the edit.
void LumeoProgram::InstallInput() {
    if (!hook_) {
        hook_ = std::make_unique<KeyboardHook>(*this);
        qApp->installEventFilter(hook_.get());
    }
    if (!input_ && window_) {
        auto* edit = new InputEdit(*this, window_.get());
        const int fontSize = core_.Settings().Get(Setting::FontSize);
        // Kept above the window's top edge, out of sight: with font size 16 it covers y from -100
        // up to -52. It must still be shown, as a hidden widget cannot take the focus that
        // StartTextInput gives it.
        edit->setGeometry(0, -100, 100, 3 * fontSize);
        if (const QFont* font = sprites_->Font()) edit->setFont(*font);
        edit->setText(QStringLiteral("INPUT"));
        edit->show();
        input_ = edit;
    }
}

void LumeoProgram::RemoveInput() {
    if (hook_) {
        qApp->removeEventFilter(hook_.get());
        hook_.reset();
    }
}

// Returns true for a key it has used up, which eventFilter hands back to Qt to stop it. The
// function keys come before the check for running text input, so they work while the user types;
// the list keys come after it and are left to the edit then.
bool LumeoProgram::KeyboardHookProc(QKeyEvent* event) {
    if (hookSuspended_ || !running_ || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    const bool press = event->type() == QEvent::KeyPress;
    const int key = event->key();
    // Keys that act when released; their presses are swallowed too.
    int releaseAction = 0;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_F9: releaseAction = key; break;
    default: break;
    }
    if (releaseAction) {
        // While a key is held Qt also sends releases marked as repeats. They are swallowed without
        // acting, so a held key acts once, on the real release.
        if (press || event->isAutoRepeat()) return true;
        auto page = [this](int index) { RouteCommand(kCodePlain, kSlotPageButton + index, float(kLeftDown), 0); };
        auto button = [this](int slot) {
            if (CSprite* s = sprites_->GetSprite(slot)) s->SetValue(0, 1);
            RouteCommand(kCodeButton, slot, float(kLeftDown), 0);
        };
        switch (key) {
        case Qt::Key_Escape: RouteCommand(kMenuCommandCode, -1, 0, kCmdMinimize); break;
        case Qt::Key_F1: button(kSlotPrevious); break;
        case Qt::Key_F2: button(kSlotStop); break;
        case Qt::Key_F3: button(kSlotPlay); break;
        case Qt::Key_F4: button(kSlotNext); break;
        case Qt::Key_F5: page(kMainPage); break;
        case Qt::Key_F6: page(kPlaylistPage); break;
        case Qt::Key_F7:
        case Qt::Key_F8:
            // The page is switched first, because a command the toolbar does not take goes to the
            // page that is current at that moment.
            page(kMixerPage);
            // The mixer's first tab (sliders) or its fourth (DJ).
            RouteCommand(kCodePlain, key == Qt::Key_F7 ? 151 : 154, float(kLeftDown), 0);
            break;
        case Qt::Key_F9: pages_[kMixerPage]->ToggleMute(*context_); break;
        default: break;
        }
        return true;
    }
    if (!press) return false;
    // While the user types into the input, its editing keys (Enter ends it) are the edit's.
    if (TextInputRunning()) return false;
    CPlaylist& list = core_.Playlist();
    const bool playlistPage = page_ == kPlaylistPage;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (page_ != kMainPage && !playlistPage) return false;
        list.PlaySelectedOnEnter(playlistPage);
        return true;
    case Qt::Key_Delete:
        if (!playlistPage) return false;
        list.RemoveSelected();
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!playlistPage) return false;
        for (int i = 0; i < std::max(1, event->count()); ++i) {
            switch (key) {
            case Qt::Key_PageUp: list.PageUp(); break;
            case Qt::Key_PageDown: list.PageDown(); break;
            case Qt::Key_Home: list.SetTop(0); break;
            // Puts the last entry on the bottom line: 50 entries with 10 visible lines start at
            // 40. A list shorter than the view starts at 0.
            case Qt::Key_End: list.SetTop(std::max(0, list.Count() - list.VisibleLines())); break;
            case Qt::Key_Up: list.LineUp(true); break;
            default: list.LineDown(true); break;
            }
        }
        if (key == Qt::Key_Home || key == Qt::Key_End) RedrawList();
        return true;
    default: return false;
    }
}

// ---- text input -------------------------------------------------------------------------------

void LumeoProgram::StartTextInput(int sprite, const std::string& text) {
    if (!input_) return;
    inputText_ = platform::CutAnsiText(text, kMaxInputBytes);
    // A leftover Enter would make the first PollTextInput end the new input at once.
    inputEntered_ = false;
    input_->setText(ui::FromAnsi(inputText_));
    inputSprite_ = sprite;
    input_->setFocus();
}

void LumeoProgram::PollTextInput() {
    if (inputSprite_ < 0 || !input_) return;
    const QString typed = input_->text();
    // Stored before the Enter is looked at, so the last letters are not lost when the input ends
    // in this same poll.
    inputText_ = platform::CutAnsiText(AnsiOf(typed), kMaxInputBytes);
    if (inputEntered_) {
        // The Enter ends the input; what was typed before it stays.
        EndTextInput();
        return;
    }
    // The caret goes out in bytes of the CP949 form: after one Hangul syllable it is 2 while the
    // edit's cursor is at 1. The limit keeps it inside the text when the cut has shortened that.
    const int caret = int(std::min(AnsiOf(typed.left(input_->cursorPosition())).size(), inputText_.size()));
    RouteCommand(kCodeTextInput, inputSprite_, float(caret), 0);
}

void LumeoProgram::EndTextInput() {
    if (inputSprite_ < 0) return;
    // Cleared before the command and the focus change: setFocus makes the edit lose focus, which
    // sends a message to MainWindowHandler, and a nested call here then finds no input and
    // returns.
    const int sprite = std::exchange(inputSprite_, -1);
    inputEntered_ = false;
    RouteCommand(kCodeTextInput, sprite, kTextInputEnded, 0);
    if (window_) window_->setFocus();
}

// ---- the mouse --------------------------------------------------------------------------------

void LumeoProgram::MousePress(int message, int x, int y, bool doubleClick) {
    // Sends the raw press first and then the code for the sprite's kind, both with the same slot.
    // Raw positions are relative to the sprite, or to the window when nothing was hit.
    if (!running_ || !sprites_) return;
    const int slot = sprites_->HitTestSprite(x, y);
    const float button = float(message);
    if (doubleClick && slot >= kFirstListLine) {
        CSprite& s = *sprites_->GetSprite(slot);
        const ClipRect r = [&] {
            auto lock = sprites_->LockFrame();
            return s.Rect(*sprites_->GetPage(s.GroupIndex()));
        }();
        RouteCommand(message == kLeftDown ? kLeftDouble : kRightDouble, slot, float(x - r.left), float(y - r.top));
        return;
    }
    pressSprite_ = slot;
    pressX_ = x;
    pressY_ = y;
    if (slot < 0) {
        RouteCommand(message, -1, float(x), float(y));
        return;
    }
    CSprite& s = *sprites_->GetSprite(slot);
    ClipRect r;
    Track track{};
    {
        auto lock = sprites_->LockFrame();
        r = s.Rect(*sprites_->GetPage(s.GroupIndex()));
        track = TrackOf(s);
    }
    RouteCommand(message, slot, float(x - r.left), float(y - r.top));
    switch (s.Kind()) {
    case CSprite::kVerticalSlider:
    case CSprite::kHorizontalSlider: {
        const int along = track.horizontal ? x - r.left : y - r.top;
        // The end and drag codes are reached as start + 1 and start + 2, so each direction's three
        // codes must stay consecutive in that order.
        const int start = track.horizontal ? kCodeHorizontalStart : kCodeVerticalStart;
        // With length 100 and segment 12, pixels 0 to 11 are the first arrow, 88 to 99 the second,
        // and 12 to 87 the track.
        if (along < track.segment) {
            s.SetValue(CSprite::kPartStart, -1);
            RouteCommand(start, slot, button, 0);
        } else if (along >= track.length - track.segment) {
            s.SetValue(CSprite::kPartEnd, -1);
            RouteCommand(start + 1, slot, button, 0);
        } else {
            const float value = TrackValue(track, along);
            s.SetValue(CSprite::kPartThumb, value);
            sliderDrag_ = true;
            window_->HideCursor(true);
            window_->CaptureMouse(true);
            RouteCommand(start + 2, slot, value, 0);
        }
        break;
    }
    case CSprite::kButton:
        s.SetValue(0, 1);
        RouteCommand(kCodeButton, slot, button, 0);
        break;
    case CSprite::kCheckBox: RouteCommand(kCodeCheckBox, slot, s.SetValue(2, 1), 0); break;
    default: RouteCommand(kCodePlain, slot, button, 0); break;
    }
}

void LumeoProgram::MouseMove(int x, int y) {
    if (!running_ || !sprites_) return;
    CSprite* s = pressSprite_ >= 0 ? sprites_->GetSprite(pressSprite_) : nullptr;
    if (!s) {
        RouteCommand(kMouseMove, -1, float(x), float(y));
        return;
    }
    ClipRect r;
    Track track{};
    {
        auto lock = sprites_->LockFrame();
        r = s->Rect(*sprites_->GetPage(s->GroupIndex()));
        track = TrackOf(*s);
    }
    if (!sliderDrag_) {
        RouteCommand(kMouseMove, pressSprite_, float(x - r.left), float(y - r.top));
        return;
    }
    // The cursor stays on the track, between the arrows.
    const int along = track.horizontal ? x - r.left : y - r.top;
    // With length 100 and segment 12, pixel 95 is kept at 88 and gives 1. The inner max stops the
    // upper bound falling under the lower one, which std::clamp does not allow: length 20 gives 12
    // and 12.
    const int kept = std::clamp(along, track.segment, std::max(track.segment, track.length - track.segment));
    if (kept != along) window_->WarpCursor(track.horizontal ? r.left + kept : x, track.horizontal ? y : r.top + kept);
    const float value = TrackValue(track, kept);
    s->SetValue(CSprite::kPartThumb, value);
    RouteCommand(track.horizontal ? kCodeHorizontalDrag : kCodeVerticalDrag, pressSprite_, value, 0);
}

void LumeoProgram::MouseRelease(int message, int x, int y) {
    if (!running_ || !sprites_) return;
    const int slot = std::exchange(pressSprite_, -1);
    CSprite* s = slot >= 0 ? sprites_->GetSprite(slot) : nullptr;
    if (!s) {
        RouteCommand(message, -1, float(x), float(y));
        return;
    }
    const int kind = s->Kind();
    if (kind != CSprite::kVerticalSlider && kind != CSprite::kHorizontalSlider) {
        ClipRect r;
        {
            auto lock = sprites_->LockFrame();
            r = s->Rect(*sprites_->GetPage(s->GroupIndex()));
        }
        RouteCommand(message, slot, float(x - r.left), float(y - r.top));
        return;
    }
    s->SetValue(CSprite::kPartNone, -1);
    if (std::exchange(sliderDrag_, false)) {
        // Puts the coordinate across the track back to where the press was, since the hidden
        // cursor may have drifted: pressed at x 155 and released at 190 on a vertical slider, it
        // returns at 155. Done before the cursor is shown again.
        if (kind == CSprite::kVerticalSlider)
            window_->WarpCursor(pressX_, y);
        else
            window_->WarpCursor(x, pressY_);
        window_->CaptureMouse(false);
        window_->HideCursor(false);
    }
}

void LumeoProgram::FilesDropped(const std::vector<std::string>& paths, bool shift) {
    if (!running_) return;
    CPlaylist& list = core_.Playlist();
    // Read before the list is cleared, so that playback can be taken up again with the new files.
    const bool wasPlaying = list.Playing();
    // Without Shift the drop replaces the list.
    if (!shift) list.ClearPlaylist();
    const int before = list.Count();
    for (const std::string& path : paths) list.AddPath(path);
    const int added = list.Count() - before;
    if (added <= 0) return;
    for (int i = before; i < list.Count(); ++i) {
        // In the mode that plays the selected entries, new ones are selected so that they take
        // part.
        if (list.ModePlay() == CPlaylist::kPlaySelected) list.SetSelected(i, true);
        list.ReadEntryTag(i);
    }
    list.SetTop(before);
    RedrawList();
    RedrawSongInfo();
    if (!shift) {
        list.PlayNext();
        if (wasPlaying) list.PlayCurrent();
    }
    if (page_ != kPlaylistPage) ShowPlaylistPage();
}

// ---- the window's states ----------------------------------------------------------------------

void LumeoProgram::Minimised(bool minimised) {
    if (!running_) return;
    if (minimised) {
        HideFrameGroups(false);
        HideCurrentPage(false);
    } else {
        ShowCurrentPage(false);
        ShowFrameGroups(false);
    }
}

void LumeoProgram::CloseAsked() { app_.PostQuit(0); }

void LumeoProgram::VisibilityChanged(bool visible) { app_.WindowShown(visible); }

// ---- menus ------------------------------------------------------------------------------------

MenuState LumeoProgram::CurrentMenuState() const {
    const LumeoSettings& settings = core_.Settings();
    MenuState state;
    state.playlistDisplayMode = core_.Playlist().DisplayMode();
    state.mainDisplayMode = settings.Get(Setting::MainDisplayMode);
    state.rotate = settings.Get(Setting::MainSARotate);
    state.alwaysOnTop = settings.Get(Setting::AlwaysOnTop) != 0;
    state.autoMode = settings.Get(Setting::Auto);
    state.screenMode = screenMode_;
    return state;
}

void LumeoProgram::ShowPopupMenu(int position, int x, int y) {
    QMenu* popup = menu_ ? menu_->Popup(position) : nullptr;
    if (!popup) return;
    menu_->Check(position, CurrentMenuState());
    popup->popup(QPoint(x, y));
}

// ---- Auto -------------------------------------------------------------------------------------

void LumeoProgram::AutoTick() {
    static const RealDesktop desktop;
    const DesktopProbe& probe = probe_ ? *probe_ : desktop;
    // Returning here also leaves lastCursor_ and lastOutside_ as they were, so the two-tick tests
    // compare with the last tick that ran through.
    if (!running_ || !window_ || autoSuspended_ || sprites_->FullScreen() || TextInputRunning()) return;
    if (core_.Settings().Get(Setting::Auto) != 2) return;
    for (auto& page : pages_)
        if (page->Dragging()) return;
    const QPoint cursor = probe.Cursor();
    const QRect screen = probe.Screen();
    const bool outside = !window_->frameGeometry().contains(cursor);
    const bool shown = window_->isVisible() && !autoHidden_;
    // Hides on the second tick in a row with the cursor outside, so a short trip over the edge
    // does not hide the window.
    if (outside && lastOutside_ && shown) {
        HideCurrentPage(false);
        HideFrameGroups(true);
        autoHidden_ = true;
        window_->hide();
    } else if (cursor == lastCursor_ && !shown) {
        // Only the outermost pixels count: on a 1024 wide screen from 0, right() is 1023. The
        // cursor must also have stayed put since the tick before, so brushing a corner does
        // nothing.
        const bool left = cursor.x() == screen.left(), right = cursor.x() == screen.right();
        const bool top = cursor.y() == screen.top(), bottom = cursor.y() == screen.bottom();
        if ((left || right) && (top || bottom)) {
            // The corner's half of the screen decides; exactly on the half line it stays.
            const int midX = screen.left() + screen.width() / 2, midY = screen.top() + screen.height() / 2;
            // The window goes into the corner the cursor is in. On a 1024 x 768 screen, cursor
            // (1023, 767) is past 512 and 384, so a 424 x 336 window moves to (600, 432).
            QPoint at = window_->pos();
            if (cursor.x() < midX) at.setX(screen.left());
            if (cursor.x() > midX) at.setX(screen.left() + screen.width() - window_->width());
            if (cursor.y() < midY) at.setY(screen.top());
            if (cursor.y() > midY) at.setY(screen.top() + screen.height() - window_->height());
            window_->move(at);
            SetTopMost(true);
            RestoreWindow();
        }
    }
    lastCursor_ = cursor;
    lastOutside_ = outside;
}

}  // namespace tn::lumeo
