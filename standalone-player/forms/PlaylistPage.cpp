/*
 * Shows a window of the playlist on a fixed set of line sprites and turns clicks, scrolling and
 * menu commands into calls on CPlaylist. The list owns the entries, selection, anchor and scroll
 * position; the page keeps only the number of lines and the texts last drawn. Handler finds the
 * entry under a line from Top, or passes a command identifier to MenuCommand, and after a change
 * DrawPlaylist paints all lines anew. Build has to come first, as it sets context_ and lines_. The
 * file dialogs return paths in the program's own encoding, and an empty result means that nothing
 * is to be done.
 */
#include "standalone-player/forms/PlaylistPage.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

#include "platform/Dialogs.h"
#include "platform/qt/QtDialogs.h"
#include "standalone-player/forms/LumeoProgram.h"
#include "ui/FolderPicker.h"
#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::lumeo {

namespace {

constexpr ColorRef kKeyFill = 0xFFFFFFFF;

const std::vector<platform::FileFilter>& OpenFilters() {
    static const std::vector<platform::FileFilter> filters = {
        {"All Music Files (MP3,MP2,PLA,M3U)", "*.MP3;*.MP2;*.PLA;*.M3U"},
        {"MP3 Files (MP3)", "*.MP3"},
        {"MP2 Files (MP2)", "*.MP2"},
        {"Playlist - PLA Files (PLA)", "*.PLA"},
        {"Playlist - M3U Files (M3U)", "*.M3U"},
    };
    return filters;
}

const std::vector<platform::FileFilter>& SaveFilters() {
    static const std::vector<platform::FileFilter> filters = {
        {"All Music Files (PLA,M3U)", "*.PLA;*.M3U"},
        {"Playlist - PLA Files (PLA)", "*.PLA"},
        {"Playlist - M3U Files (M3U)", "*.M3U"},
    };
    return filters;
}

// Program texts of the chosen paths; names CP949 cannot hold are left out and told.
std::vector<std::string> ToProgramTexts(LumeoProgram& program, const QStringList& chosen) {
    std::vector<std::string> out;
    QStringList skipped;
    for (const QString& path : chosen) {
        // cleanPath removes doubled separators and "." or ".." parts, so the same file is not
        // stored under differently written paths of that kind.
        if (auto text = ui::ToAnsi(QDir::cleanPath(path)))
            out.push_back(std::move(*text));
        else
            skipped.push_back(path);
    }
    if (!skipped.isEmpty())
        ui::MessageBox(program.Window(), "lumeo-skipped",
                       ui::U("These names cannot be kept in a playlist and were left out:\n") + skipped.join(QLatin1Char('\n')));
    return out;
}

// The result has no slash at its end except for the root: "/a/b.mp3" gives "/a", "/b.mp3" gives
// "/", and a bare name gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

bool EndsWithPla(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The cast matters for Korean names: toupper is undefined for the negative values that bytes
    // above 127 have where char is signed.
    for (char& c : tail) c = char(std::toupper(static_cast<unsigned char>(c)));
    return tail == ".PLA";
}

}  // namespace

// Counts whole lines only: a height of 107 and a font of 12 fit 8. A missing font height gives 0
// lines instead of a division by zero.
int ListLinesFor(int listHeight, int fontHeight) {
    const int fit = fontHeight > 0 ? std::max(0, listHeight) / fontHeight : 0;
    return fit > kMaxListLines ? 10 : fit;
}

// The keyboard state is asked through a function object, so PressLine does not depend on the real
// keyboard.
PlaylistPage::PlaylistPage()
    : LumeoPage(kPlaylistPage, "tile-pl.bmp"), modifiers_([] { return QGuiApplication::keyboardModifiers(); }) {}

void PlaylistPage::Build(PageContext& c) {
    LumeoPage::Build(c);
    context_ = &c;
    CSpriteWindow& sprites = c.sprites;
    const int w = c.width, h = c.fontHeight > 0 ? c.fontHeight : 12, m = h / 3;

    // The tool box across the top: in from the right to the centre, out to the left.
    const int boxH = BuildTopBox(c, kSlotPlaylistBox, "pl-groupbox.bmp", c.core.Layout().effects[kPlaylistBox]).Height();

    // The list area between the box and the toolbar.
    const int listTop = boxH + m;
    const int listHeight = std::max(0, c.height - m - c.toolbarBoxHeight - listTop);
    const int fit = listHeight / h;
    lines_ = ListLinesFor(listHeight, h);
    texts_.assign(size_t(lines_), std::string());
    // Spreads the spare height between the lines: 107 / 12 fits 8 lines, and 107 / 8 puts them 13
    // apart. It uses fit, not lines_, so a list cut to fewer lines keeps this distance and leaves
    // the rest empty.
    const int spacing = fit > 0 ? listHeight / fit : h;

    // Created before the lines because their width depends on the bar's, which is known only once
    // its image is loaded.
    sprites.CreateImageSprite(kSlotPlaylistScroll, "cc-sliderv.bmp", 0, listHeight, CSprite::kVerticalSlider,
                              kGroupPage);
    CSprite& scroll = *sprites.GetSprite(kSlotPlaylistScroll);
    const int scrollW = scroll.Width();
    scroll.PlaceSprite(w - scrollW - m, listTop);

    // Three margins: left of the lines, between lines and bar, and right of the bar.
    const int lineW = std::max(1, w - 3 * m - scrollW);
    for (int i = 0; i < lines_; ++i) {
        sprites.CreateImageSprite(kSlotFirstLine + i, "cc-button.bmp", lineW, h, CSprite::kButton, kGroupPage);
        sprites.GetSprite(kSlotFirstLine + i)->PlaceSprite(m, listTop + i * spacing);
    }

    // The five tool buttons side by side in their group.
    static constexpr const char* kTools[] = {"pl-function.bmp", "pl-add.bmp", "pl-remove.bmp", "pl-itemup.bmp",
                                             "pl-itemdown.bmp"};
    // The images are in slot order from kSlotPlFunction on; Handler counts on the first three
    // being the menu buttons.
    BuildTopRow(c, kGroupPlaylistTools, kSlotPlFunction, kTools, CSprite::kButton, boxH,
                [](CSprite& s, int x) { s.PlaceSprite(x, 0); });
    CPlaylist& list = c.core.Playlist();
    // The list is told of at least one visible line, even when the window has room for none.
    list.SetVisibleLines(std::max(1, lines_));
    DrawPlaylist();
}

// Starts the motions of tools, lines and the other widgets under one frame lock. The slots from
// kSlotPlaylistBox to kSlotPlItemDown must all have sprites, as the results are used unchecked.
void PlaylistPage::SlideAll(int record) {
    CSpriteWindow& sprites = context_->sprites;
    auto lock = sprites.LockFrame();
    sprites.GetPage(kGroupPlaylistTools)->motion.Start(0, record);
    for (int i = 0; i < lines_; ++i) sprites.GetSprite(kSlotFirstLine + i)->StartMotion(0, record);
    for (int slot = kSlotPlaylistBox; slot <= kSlotPlItemDown; ++slot) sprites.GetSprite(slot)->StartMotion(0, record);
}

void PlaylistPage::Show(PageContext& c, bool wait) {
    LumeoPage::Show(c, wait);
    if (!context_) return;
    SlideAll(CSprite::kRecordIn);
    // The list may have changed while the page was away.
    DrawPlaylist();
    if (wait) c.sprites.GetSprite(kSlotPlaylistScroll)->WaitMotion(0);
}

void PlaylistPage::Hide(PageContext& c, bool wait) {
    LumeoPage::Hide(c, wait);
    if (!context_) return;
    SlideAll(CSprite::kRecordOut);
    if (wait) c.sprites.GetSprite(kSlotPlaylistScroll)->WaitMotion(0);
}

void PlaylistPage::RedrawList() { DrawPlaylist(); }

// Paints every line from the list's present state, so callers change the list first and then call
// this.
void PlaylistPage::DrawPlaylist() {
    if (!context_) return;
    CPlaylist& list = context_->core.Playlist();
    CSpriteWindow& sprites = context_->sprites;
    // Comes before Top, Count and Current are read, so that what it may change is already in the
    // drawing.
    list.PrepareDraw();
    const int top = list.Top(), count = list.Count(), current = list.Current();
    const ColorRef normal = sprites.FontColour(), selected = context_->core.Layout().selectedSong;
    char text[300];
    for (int i = 0; i < lines_; ++i) {
        CSprite* line = sprites.GetSprite(kSlotFirstLine + i);
        if (!line) continue;
        const int n = top + i;
        if (n < count) {
            const PlaylistEntry& e = list.Entry(n);
            // snprintf cuts a longer title to the 300 bytes of the buffer, end mark included.
            std::snprintf(text, sizeof text, "%d. %s", n + 1, e.display);
            line->SetTextColored(text, e.selected ? selected : normal, kKeyFill);
        } else {
            // Lines past the end keep counting: with 3 entries and top 0, the fourth line reads
            // "4. ------".
            std::snprintf(text, sizeof text, "%d. ------", n + 1);
            line->SetTextColored(text, normal, kKeyFill);
        }
        texts_[size_t(i)] = text;
        // The line of the current entry pulses. An already pulsing line is left alone, because a
        // new start at each redraw would set the pulse back.
        if (n == current && n < count) {
            if (line->GetMotion(2) != CSprite::kRecordPulse) line->StartMotion(2, CSprite::kRecordPulse);
        } else if (line->GetMotion(2) >= 0 || line->Brightness() != 0) {
            line->StartMotion(2, -1);
            line->SetBrightness(0);
        }
    }
    if (CSprite* scroll = sprites.GetSprite(kSlotPlaylistScroll)) scroll->SetValue(-1, list.ScrollFraction());
}

// Capturing the mouse makes the release arrive even off the line, and Handler frees it there.
// index must be a valid entry, which Handler checks.
void PlaylistPage::PressLine(int index) {
    CPlaylist& list = context_->core.Playlist();
    if (LumeoWindow* window = context_->program.Window()) window->CaptureMouse(true);
    const Qt::KeyboardModifiers mods = modifiers_ ? modifiers_() : Qt::NoModifier;
    const int anchor = list.Anchor();
    // Shift selects everything between anchor and click and clears the rest: anchor 5 and a click
    // on 2 select 2 to 5. The anchor stays, so the next shift click starts from 5 again. Without
    // an anchor the click counts as one without shift.
    if ((mods & Qt::ShiftModifier) && anchor >= 0) {
        const int lo = std::min(anchor, index), hi = std::max(anchor, index);
        for (int i = 0; i < list.Count(); ++i) list.SetSelected(i, i >= lo && i <= hi);
    } else {
        if (mods & Qt::ControlModifier) {
            // Control flips this one entry and leaves the others as they are.
            list.SetSelected(index, !list.Entry(index).selected);
        } else {
            list.SelectAll(false);
            list.SetSelected(index, true);
        }
        list.SetAnchor(index);
    }
    DrawPlaylist();
}

// The entry is made current first, because PlayCurrent takes no index. Its tag is read before the
// redraw, so the line can show it, and the old playback is stopped before the new one starts.
void PlaylistPage::PlayLine(int index) {
    CPlaylist& list = context_->core.Playlist();
    list.SetCurrent(index);
    list.ReadEntryTag(index);
    list.StopPlayback();
    list.PlayCurrent();
    DrawPlaylist();
    // With MainSARotate at -1 the plugin changes with the song instead of by time, so it moves on
    // here.
    if (context_->core.Settings().Get(Setting::MainSARotate) == -1) context_->program.NextPlugin();
}

int PlaylistPage::Handler(PageContext& c, int code, int sprite, float a, float b) {
    if (!context_) return 0;
    CPlaylist& list = c.core.Playlist();
    const bool onLine = sprite >= kSlotFirstLine && sprite < kSlotFirstLine + lines_;
    // Line slot to entry: with Top 20 the third line stands for entry 22. Lines past the end fail
    // the entry test below, so clicks on them do nothing.
    const int index = onLine ? list.Top() + (sprite - kSlotFirstLine) : -1;
    const bool entry = index >= 0 && index < list.Count();
    // Only meaningful for button and scroll codes, where a holds the mouse code; for a drag a is a
    // fraction.
    const bool rightPress = a == float(kRightDown);
    switch (code) {
    case kLeftDown:
        if (entry) PressLine(index);
        return 1;
    case kLeftUp:
    case kRightUp:
        if (LumeoWindow* window = c.program.Window()) window->CaptureMouse(false);
        return 1;
    case kLeftDouble:
        if (entry) PlayLine(index);
        return 1;
    case kCodeButton: {
        // In the order of the button slots, so the slot's distance from kSlotPlFunction picks the
        // pop-up.
        const int menus[] = {kMenuFunction, kMenuAdd, kMenuRemove};
        if (sprite >= kSlotPlFunction && sprite <= kSlotPlRemove) {
            if (a == float(kLeftDown)) {
                const QPoint at = QCursor::pos();
                c.program.ShowPopupMenu(menus[sprite - kSlotPlFunction], at.x(), at.y());
            }
            return 1;
        }
        if (sprite == kSlotPlItemUp || sprite == kSlotPlItemDown) {
            // A right click moves the selection by a whole screen of lines, a left click by one.
            const int places = rightPress ? std::max(1, lines_) : 1;
            if (sprite == kSlotPlItemUp)
                list.MoveSelectedUp(places);
            else
                list.MoveSelectedDown(places);
            DrawPlaylist();
            return 1;
        }
        return 0;
    }
    case kCodeVerticalStart:
        if (rightPress)
            list.PageUp();
        else
            list.LineUp(false);
        DrawPlaylist();
        return 1;
    case kCodeVerticalEnd:
        if (rightPress)
            list.PageDown();
        else
            list.LineDown(false);
        DrawPlaylist();
        return 1;
    case kCodeVerticalDrag:
        if (sprite == kSlotPlaylistScroll) {
            const float v = std::clamp(a, 0.0f, 1.0f);
            // The range is what does not fit on screen: with 50 entries and 10 visible lines, 0.5
            // gives top 20. A list that fits stays at 0.
            list.SetTop(int(v * float(std::max(0, list.Count() - list.VisibleLines()))));
            DrawPlaylist();
        }
        return 1;
    // The identifier travels as a float, which holds whole numbers of this size exactly.
    case kMenuCommandCode: return MenuCommand(int(b));
    default: return 0;
    }
}

// Returns 0 without a redraw for commands that are not the playlist's, so the caller can tell them
// from handled ones.
int PlaylistPage::MenuCommand(int command) {
    CPlaylist& list = context_->core.Playlist();
    LumeoSettings& settings = context_->core.Settings();
    // The mode goes to the list for the drawing and to the settings, from which the menu state is
    // kept; both have to agree.
    auto display = [&](int mode) {
        list.SetDisplayMode(mode);
        settings.Set(Setting::PlaylistDisplayMode, mode);
    };
    switch (command) {
    case kCmdSelectAll: list.SelectAll(true); break;
    case kCmdDeselectAll: list.SelectAll(false); break;
    case kCmdSort: list.SortPlaylist(); break;
    case kCmdReadTags: list.ReadAllTags(); break;
    case kCmdShowFilename: display(0); break;
    case kCmdShowTitle: display(1); break;
    case kCmdShowTitleArtist: display(2); break;
    case kCmdShowArtistTitle: display(3); break;
    case kCmdShowArtistAlbumTitle: display(4); break;
    case kCmdSavePla: SaveChosen(false); break;
    case kCmdSavePlaTags: SaveChosen(true); break;
    case kCmdRemoveAll: list.ClearPlaylist(); break;
    case kCmdRemoveSelected: list.RemoveSelected(); break;
    case kCmdRemoveUnselected: list.RemoveUnselected(); break;
    case kCmdRemoveDeadLinks: list.RemoveDeadLinks(); break;
    case kCmdOpenFiles:
    case kCmdOpenDirectory:
    case kCmdAddFiles:
    case kCmdAddDirectory: AddChosen(command); break;
    default: return 0;
    }
    DrawPlaylist();
    return 1;
}

// ---- dialogs ----------------------------------------------------------------------------------

std::vector<std::string> PlaylistPage::ChooseSongs() {
    LumeoSettings& settings = context_->core.Settings();
    QStringList chosen;
    // A prompt answer takes the place of the dialog, with paths parted by "|": "a.mp3|b.mp3" gives
    // two. Empty parts are dropped, so an empty answer counts as a cancel.
    if (const auto answer = ui::AnswerPrompt("lumeo-open", ui::U("Open"), QString())) {
        chosen = answer->split(QLatin1Char('|'), Qt::SkipEmptyParts);
    } else {
        QFileDialog dialog(context_->program.Window(), QString(), ui::FromAnsi(settings.Text(Setting::DirOpen)));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters(platform::qt::nameFiltersOf(OpenFilters()));
        if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles();
    }
    std::vector<std::string> paths = ToProgramTexts(context_->program, chosen);
    // Remembered only when a usable path was chosen, so a cancel keeps the old folder.
    if (!paths.empty()) settings.SetText(Setting::DirOpen, FolderOf(paths.front()));
    return paths;
}

std::string PlaylistPage::ChooseFolder() {
    LumeoSettings& settings = context_->core.Settings();
    const QString folder = ui::PickFolder(context_->program.Window(), "lumeo-folder", QString(),
                                          ui::FromAnsi(settings.Text(Setting::DirBrowse)));
    // Empty both for a cancel and for a folder whose name cannot be kept, so AddChosen treats them
    // alike.
    if (folder.isEmpty()) return {};
    const std::vector<std::string> paths = ToProgramTexts(context_->program, {folder});
    if (paths.empty()) return {};
    settings.SetText(Setting::DirBrowse, paths.front());
    return paths.front();
}

std::string PlaylistPage::ChooseSaveFile() {
    LumeoSettings& settings = context_->core.Settings();
    QString name;
    if (const auto answer = ui::AnswerPrompt("lumeo-save", ui::U("Save"), QString())) {
        name = *answer;
    } else {
        QFileDialog dialog(context_->program.Window(), QString(), ui::FromAnsi(settings.Text(Setting::DirOpen)));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const QStringList filters = platform::qt::nameFiltersOf(SaveFilters());
        dialog.setNameFilters(filters);
        // Entry 1 is the PLA filter, matching the ending added below.
        dialog.selectNameFilter(filters.value(1));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) name = dialog.selectedFiles().front();
    }
    if (name.isEmpty()) return {};
    const std::vector<std::string> paths = ToProgramTexts(context_->program, {name});
    if (paths.empty()) return {};
    settings.SetText(Setting::DirOpen, FolderOf(paths.front()));
    // A name without the ending gets it: "mix" becomes "mix.PLA", while "mix.pla" stays, as the
    // test ignores case.
    return EndsWithPla(paths.front()) ? paths.front() : paths.front() + ".PLA";
}

void PlaylistPage::AddChosen(int command) {
    CPlaylist& list = context_->core.Playlist();
    const bool replace = command == kCmdOpenFiles || command == kCmdOpenDirectory;
    const bool folder = command == kCmdOpenDirectory || command == kCmdAddDirectory;
    std::vector<std::string> paths;
    {
        // The scope ends with the block, before the list is touched.
        DialogScope scope(context_->program);
        if (folder) {
            if (std::string chosen = ChooseFolder(); !chosen.empty()) paths.push_back(std::move(chosen));
        } else {
            paths = ChooseSongs();
        }
    }
    if (paths.empty()) return;  // cancelled: the list stays as it was
    if (replace) list.ClearPlaylist();
    // Taken after the clearing, so it is 0 when replacing; entries from here on are the new ones.
    const int old = list.Count();
    for (const std::string& path : paths) list.AddPath(path);
    // The chosen paths may add nothing, and then there are no tags to read and nothing to scroll
    // to.
    if (list.Count() == old) return;
    // List files add their entries untagged: every new entry's tag is read.
    for (int i = old; i < list.Count(); ++i) list.ReadEntryTag(i);
    // The order covers the new entries too.
    if (list.Shuffle()) list.BuildShuffleOrder();
    // Scrolls to the first new entry; MenuCommand redraws the list afterwards.
    list.SetTop(old);
    context_->program.RedrawSongInfo();
}

void PlaylistPage::SaveChosen(bool withTags) {
    std::string path;
    {
        // The path is carried out of the block, so the dialog scope is over before the file is
        // written or a failure is told.
        DialogScope scope(context_->program);
        path = ChooseSaveFile();
    }
    if (path.empty()) return;
    if (!context_->core.Playlist().SavePlaylistFile(path, false, withTags))
        ui::MessageBox(context_->program.Window(), "lumeo-save-failed",
                       ui::U("The playlist could not be written:\n") + ui::FromAnsi(path));
}

}  // namespace tn::lumeo
