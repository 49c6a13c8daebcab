/*
 * Keeps a song list and the state of what plays from it, and turns clicks, removals and timer
 * ticks into engine requests and repaints. PlayCurrent starts the row CurrentEntry gives;
 * StopPlayback, Pause, PlayNext and PlayPrevious move playing_, currentPath_ and display_ along
 * with the engine. A song's end arrives in OnSoundEvent as a mere flag, and TimerTimer acts on it
 * later. Deleting a row passes through OnDeleting, which stops the song if need be and picks a new
 * title. A status text containing ':' is taken as a song length and so marks a complete file.
 */
#include "player/PlayerController.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "audio/mpeg/StreamInfo.h"
#include "sharing/CMP3Database.h"
#include "sharing/CMP3Tag.h"
#include "sharing/DiskText.h"
#include "shell/AnsiText.h"
#include "shell/LoginSession.h"
#include "shell/Utility.h"

namespace tn::player {
namespace {

// The text has no ':', so a row that gets it no longer counts as a complete file, and PlayCurrent
// does not repeat the library removal for it.
const std::string& TextMissing() {
    static const std::string t = Ansi("파일없음");
    return t;
}

// The file name of a native path: after the last "/".
std::string_view NameOf(std::string_view path) {
    // A plain byte search works on CP949 text, because the second byte of a two-byte character
    // there is never '/' or '.'.
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Column 0: the file name without its folder and its last extension.
std::string EntryName(std::string_view path) {
    std::string_view name = NameOf(path);
    // The last dot counts: "a/b.c.mp3" gives "b.c", and a name without a dot stays whole.
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

// The path as the disk spells it when a regular file is there.
std::optional<std::string> ExistingFile(const std::string& path) {
    // A path that cannot be converted, a failing stat and a folder all give nullopt. A symbolic
    // link to a regular file passes, since stat follows links.
    auto disk = sharing::ToDiskPath(path);
    struct stat st;
    if (!disk || ::stat(disk->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return disk;
}

// A whole decimal number, or nullopt.
std::optional<long long> WholeNumber(std::string_view text) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters such as "12x", and ec reports a number too large
    // for long long.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Joins five fields with "|": id "ab", size 1000, length "03:25", title "X" and bitrate "VBR" give
// "ab|1000|205|-1|X". Values that are not known leave their field empty, but the separators stay,
// so each field keeps its place.
std::string SongInfoFields(const std::string& fileId, long long fileSize, const std::string& lengthText,
                           const std::string& title, const std::string& path, const std::string& bitrateText) {
    std::string text = fileId + "|";
    if (fileSize > 0) text += std::to_string(fileSize);
    text += "|";
    // A text with ':' becomes seconds, "03:25" being 3 * 60 + 25 = 205, or "-1" if either side is
    // not a number. A text without ':' goes in as it is, which lets SongInfoOfSelected pass plain
    // seconds.
    if (const size_t colon = lengthText.find(':'); colon != std::string::npos) {
        const auto minutes = WholeNumber(std::string_view(lengthText).substr(0, colon));
        const auto seconds = WholeNumber(std::string_view(lengthText).substr(colon + 1));
        text += (minutes && seconds) ? std::to_string(*minutes * 60 + *seconds) : "-1";
    } else {
        text += lengthText;
    }
    text += "|";
    text += bitrateText == "VBR" ? "-1" : bitrateText;
    text += "|";
    // The title wins; the file name stands in for it only when the title is empty.
    if (!title.empty())
        text += EscapeUrlText(title);
    else if (!path.empty())
        text += EscapeUrlText(NameOf(path));
    return text;
}

// A null view or hooks is replaced by the do-nothing member, so view_ and hooks_ are used without
// null tests; engine_ may stay null. DefaultTitle already asks the hooks for the session here, so
// they must be usable during construction.
PlayerController::PlayerController(PlayerEngine* engine, PlayerView* view, PlayerHooks* hooks)
    : engine_(engine), view_(view ? view : &noView_), hooks_(hooks ? hooks : &noHooks_) {
    // The guard for 0 avoids a remainder by zero.
    random_ = [](int n) { return n == 0 ? 0 : std::rand() % n; };
    list_.setDeletionHandler([this](PlaylistEntry* e) { OnDeleting(e); });
    display_.title = DefaultTitle();
}

// display_ and currentPath_ are declared after list_ and so are destroyed before it. With the
// handler cleared, the list's own destruction cannot reach OnDeleting and those dead members.
PlayerController::~PlayerController() { list_.setDeletionHandler({}); }

void PlayerController::setView(PlayerView* view) { view_ = view ? view : &noView_; }

void PlayerController::setHooks(PlayerHooks* hooks) {
    hooks_ = hooks ? hooks : &noHooks_;
    // The default title contains the session's version, so new hooks can change it. A song's title
    // on display is left alone.
    if (!playing_ && list_.Empty()) display_.title = DefaultTitle();
}

const LoginSession* PlayerController::Session() const { return hooks_->session(); }

std::string PlayerController::DefaultTitle() const {
    const LoginSession* s = Session();
    return "tavenora - version " + (s ? s->version : std::string());
}

void PlayerController::Repaint() { view_->paintDisplay(); }

// ---- rows ---------------------------------------------------------------------------------

PlaylistEntry* PlayerController::AddPlaylistEntry(const std::string& path, const std::string& status,
                                                  const std::string& fileId, int image) {
    PlaylistEntry* e = list_.Append(EntryName(path), status, path, fileId, image);
    view_->scrollIntoView(e);
    return e;
}

// Without a marked row the top row counts as current, so the result is null only when the list has
// no rows.
PlaylistEntry* PlayerController::CurrentEntry() const {
    if (PlaylistEntry* current = list_.FirstCurrent()) return current;
    return list_.Top();
}

// Gives one row the current image and every other row the song image, which keeps at most one row
// current. An entry not in the list changes nothing.
void PlayerController::MarkCurrentEntry(PlaylistEntry* entry) {
    if (!list_.Contains(entry)) return;
    list_.BeginUpdate();
    for (const auto& r : list_.Rows()) list_.SetImage(r.get(), r.get() == entry ? kImageCurrent : kImageSong);
    list_.EndUpdate();
}

// ---- transport ----------------------------------------------------------------------------

void PlayerController::PlayCurrent() {
    if (!engine_) return;
    // Stopping first zeroes display_.percent, so a song that replaces a playing one starts at its
    // beginning. After Pause playing_ is already false, and the percent survives for the resume
    // below.
    if (playing_) StopPlayback(false);
    PlaylistEntry* e = CurrentEntry();
    if (!e) return;
    MarkCurrentEntry(e);
    const std::string path = e->Path();
    const auto disk = ExistingFile(path);
    // A file the decoder cannot open would play as silence at 00:00: it is passed over as a
    // missing one is.
    if (disk && engine_->CanDecode(*disk)) {
        engine_->SetMasterVolume(static_cast<float>(display_.volume * 0.01));
        engine_->QueuePlay(*disk);
        // A resume after Pause, or a play after the knob was dragged while stopped: the song
        // restarts and crossfades to the knob's place.
        if (display_.percent != 0) {
            // The length from the pause saves reading the file again. With 200 seconds and the
            // knob at 30 percent, the crossfade goes to second 60.
            const int length = pausedLength_ > 0 ? pausedLength_ : mpeg::SongLength(disk->c_str());
            engine_->QueueCrossfadeTo(static_cast<float>(length * display_.percent * 0.01), *disk);
        }
        currentPath_ = path;
        playing_ = true;
        display_.title = e->Name();
        Repaint();
        return;
    }
    // A complete file that has gone or does not play: say so; one that has gone also leaves the
    // library.
    if (e->Status().find(':') != std::string::npos) {
        list_.SetText(e, PlaylistEntry::kStatus, TextMissing());
        if (!disk) {
            // The view's rows go before the record is removed from the library.
            const auto [folder, name] = SplitFolderAndName(path);
            hooks_->removeLibraryRows(folder, name);
            if (CMP3Database* library = hooks_->library())
                if (CMP3Data* record = library->FindByPath(folder, name)) library->Remove(record);
        }
    }
    // playing_ is false here, so PlayNext merely marks another row, and the flag makes the next
    // timer tick try it. A run of unplayable files is thus passed one per tick instead of by
    // recursion.
    if (e != list_.Last()) {
        PlayNext();
        pendingPlay_ = true;
    }
}

// Ends the song and forgets its place: percent, seconds and pausedLength_ return to 0, so the next
// play starts from the beginning. It also runs when nothing plays, to refresh the title after
// another row was marked.
void PlayerController::StopPlayback(bool atOnce) {
    if (!engine_) return;
    if (atOnce)
        engine_->StopNow();
    else
        engine_->QueueCrossfadeOut();
    currentPath_.clear();
    playing_ = false;
    const PlaylistEntry* e = CurrentEntry();
    display_.title = e ? e->Name() : DefaultTitle();
    display_.percent = display_.seconds = 0;
    pausedLength_ = 0;
    Repaint();
}

// Unlike StopPlayback, this keeps currentPath_ and the shown percent, from which PlayCurrent
// resumes. The length is read before the fade is queued.
void PlayerController::Pause() {
    if (!engine_) return;
    pausedLength_ = engine_->Deck0().length;
    engine_->QueueCrossfadeOut();
    playing_ = false;
}

// Picks the following row, marks it and plays it only if something was playing. It serves the
// button, the end of a song and the skipping of unplayable files alike.
void PlayerController::PlayNext() {
    PlaylistEntry* current = CurrentEntry();
    if (!current) return;
    PlaylistEntry* next = nullptr;
    const int count = list_.Count();
    // A single row takes the other branch, since no different row could be drawn.
    if (display_.shuffle && count > 1) {
        // A bad source of numbers must not hang the window: after enough misses take the next row.
        for (int tries = 0; tries < 1000 && (!next || next == current); ++tries) next = list_.At(random_(count));
        // The remainder wraps the last row to the first: in a list of 5, index 4 leads to 0.
        if (!next || next == current) next = list_.At((list_.IndexOf(current) + 1) % count);
        // Without repeat, shuffle stops after as many steps as there are rows: in a list of 3 the
        // third step stops. Stopping clears playing_, so the drawn row is marked below but not
        // started.
        if (!display_.repeatAll && ++shuffleCount_ >= count) StopPlayback(false);
    } else {
        next = list_.Next(current);
    }
    // Repeat wraps from the last row to the top, which in a list of one row is the same song
    // again.
    if (!next && display_.repeatAll) next = list_.Top();
    if (!next) {
        StopPlayback(false);
        return;
    }
    MarkCurrentEntry(next);
    // With nothing playing, StopPlayback serves to show the new row's title and to drop a paused
    // position that belonged to the old row.
    if (playing_)
        PlayCurrent();
    else
        StopPlayback(false);
}

// Goes by list order even when shuffle is on, and does not wrap when repeat is on.
void PlayerController::PlayPrevious() {
    PlaylistEntry* previous = list_.Previous(CurrentEntry());
    if (!previous) return;
    MarkCurrentEntry(previous);
    if (playing_)
        PlayCurrent();
    else
        StopPlayback(false);
}

// ---- removal ------------------------------------------------------------------------------

void PlayerController::RemovePlaylistFile(const std::string& path) {
    // Stopping first clears playing_, so OnDeleting does not queue a fade for the same song. A
    // paused song counts too, as Pause keeps currentPath_.
    if (path == currentPath_) StopPlayback(true);
    list_.BeginUpdate();
    // Runs from the end because a deletion shifts only the rows after it. Several rows may hold
    // the same path, and all of them go.
    for (int i = list_.Count() - 1; i >= 0; --i) {
        PlaylistEntry* e = list_.At(i);
        if (e && e->Path() == path) list_.Delete(e);
    }
    list_.EndUpdate();
}

void PlayerController::DeleteEntry(PlaylistEntry* entry) { list_.Delete(entry); }

// Stops the song at once if this row is the one playing, whereas DeleteEntry leaves that to
// OnDeleting, which fades it out. The hooks read the row, so they must run before Delete.
void PlayerController::RemoveEntry(PlaylistEntry* entry) {
    if (entry == CurrentEntry() && playing_ && entry->Path() == currentPath_) StopPlayback(true);
    hooks_->entryDeleted(entry);
    hooks_->removeTakeRow(entry->Name(), entry->Status());
    list_.Delete(entry);
}

// The list's deletion handler, called while the row is still in the list. If the current row goes,
// the top row takes its place, and if the two are the same the default title shows.
void PlayerController::OnDeleting(PlaylistEntry* entry) {
    if (entry == CurrentEntry()) {
        if (playing_) StopPlayback(false);
        PlaylistEntry* top = list_.Top();
        if (top == entry) top = nullptr;
        display_.title = top ? top->Name() : DefaultTitle();
        display_.percent = display_.seconds = 0;
        MarkCurrentEntry(top);
        Repaint();
    }
    hooks_->entryDeleted(entry);
}

void PlayerController::RefreshTitle() {
    const PlaylistEntry* e = CurrentEntry();
    display_.title = e ? e->Name() : DefaultTitle();
    // While a song plays, its position belongs to the timer and must not be reset.
    if (!playing_) display_.percent = display_.seconds = 0;
    Repaint();
}

void PlayerController::RemoveSelected() {
    // A copy is taken because deletions change the selection while the loop runs. Each pointer is
    // checked again, in case an earlier removal took its row away too.
    const std::vector<PlaylistEntry*> selected = list_.Selected();
    list_.BeginUpdate();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        if (list_.Contains(*it)) RemoveEntry(*it);
    list_.EndUpdate();
    // OnDeleting shows the default title when the top row goes; this puts the name of the new
    // current row there once all removals are done.
    RefreshTitle();
}

void PlayerController::RemoveAll() {
    // The last row left is always the current one, so OnDeleting ends on the default title and no
    // refresh is needed.
    list_.BeginUpdate();
    while (PlaylistEntry* last = list_.Last()) RemoveEntry(last);
    list_.EndUpdate();
}

void PlayerController::RemoveFailed() {
    static const std::string failed = Ansi("실패"), bad = Ansi("불량");
    list_.BeginUpdate();
    for (int i = list_.Count() - 1; i >= 0; --i) {
        PlaylistEntry* e = list_.At(i);
        if (e && (e->Status() == failed || e->Status() == bad)) RemoveEntry(e);
    }
    list_.EndUpdate();
    RefreshTitle();
    // If the marked row was removed, CurrentEntry falls back to the top row, and this gives it the
    // current image.
    MarkCurrentEntry(CurrentEntry());
}

void PlayerController::Destroy() { RemoveAll(); }

// ---- the list's clicks and drags ----------------------------------------------------------

void PlayerController::ListenSelected() {
    PlaylistEntry* first = list_.FirstSelected();
    if (!first) return;
    MarkCurrentEntry(first);
    // PlayCurrent stops only a playing song. After a pause the old percent would still stand, and
    // the new song would start at the old song's place.
    StopPlayback(false);
    PlayCurrent();
}

void PlayerController::EditTagOfSelected() {
    if (const PlaylistEntry* first = list_.FirstSelected()) hooks_->locateLibraryFile(first->Path());
}

void PlayerController::RowPressed(PlaylistEntry* entry, bool onCheckMark) {
    if (!list_.Contains(entry)) return;
    list_.BeginUpdate();
    if (onCheckMark) {
        // State image 1 is a checked row and 0 an unchecked one.
        list_.SetStateImage(entry, entry->StateImage() ? 0 : 1);
    } else {
        for (const auto& r : list_.Rows()) list_.SetStateImage(r.get(), r.get() == entry ? 1 : 0);
    }
    list_.EndUpdate();
}

// Copies the check marks to the selection or the selection to the check marks, depending on where
// the press was, so that the two agree.
void PlayerController::SelectionChanged(bool byCheckMark) {
    // Setting the selection below can report another selection change; the flag turns such a
    // nested call away.
    if (inSelectionChange_) return;
    inSelectionChange_ = true;
    list_.BeginUpdate();
    for (const auto& r : list_.Rows()) {
        if (byCheckMark)
            list_.SetSelected(r.get(), r->StateImage() == 1);
        else
            list_.SetStateImage(r.get(), r->Selected() ? 1 : 0);
    }
    list_.EndUpdate();
    inSelectionChange_ = false;
}

// Records the selection in the rows' marks, from which DragEnd restores it whatever the drag did
// to it.
void PlayerController::DragStart() {
    for (const auto& r : list_.Rows()) list_.SetMarked(r.get(), r->Selected());
}

void PlayerController::DragDrop(DropTarget target) {
    if (target == DropTarget::OnRow) return;
    if (target == DropTarget::AboveTop)
        list_.MoveSelectedToTop();
    else
        list_.MoveSelectedToEnd();
}

void PlayerController::DragEnd() {
    list_.BeginUpdate();
    for (const auto& r : list_.Rows()) {
        // Rows are only added to the selection here; an unmarked row that became selected during
        // the drag stays so.
        if (r->Marked()) list_.SetSelected(r.get(), true);
        list_.SetMarked(r.get(), false);
    }
    list_.EndUpdate();
}

// ---- the playlist file --------------------------------------------------------------------

std::string PlayerController::PlaylistFile() const {
    const std::string folder = hooks_->dataFolder();
    return folder.empty() ? std::string() : folder + "playlist.tndb";
}

void PlayerController::LoadPlaylist() {
    const std::string path = PlaylistFile();
    if (path.empty()) return;
    CMP3Database db;
    // A failed read is reported but does not end the load: the list is still replaced with
    // whatever db holds.
    if (!db.Load(path)) std::fprintf(stderr, "tavenora: cannot read the playlist file %s\n", path.c_str());
    db.PruneMissingFiles();
    list_.BeginUpdate();
    RemoveAll();
    for (int i = 0; i < db.GetCount(); ++i) {
        const CMP3Data* r = db.GetRecord(i);
        AddPlaylistEntry(r->GetPath(), r->GetLengthText(), r->GetFileID(), kImageSong);
    }
    // The rows are added with the song image, so CurrentEntry gives the top row until one is
    // marked.
    list_.EndUpdate();
}

void PlayerController::SavePlaylist() {
    const std::string path = PlaylistFile();
    if (path.empty()) return;
    const CMP3Database* library = hooks_->library();
    std::vector<const CMP3Data*> records;
    if (library) {
        // These pairs are views, not copies, so the path texts must outlive the FindByPaths call.
        std::vector<std::pair<std::string_view, std::string_view>> paths;
        paths.reserve(list_.Rows().size());
        for (const auto& row : list_.Rows()) {
            const std::string_view p = row->Path();
            // Without a slash, npos + 1 wraps to 0. "a/b.mp3" splits into "a/" and "b.mp3".
            const size_t slash = p.rfind('/') + 1;  // 0 without a folder
            paths.emplace_back(p.substr(0, slash), p.substr(slash));
        }
        // The library's path index answers the rows.
        for (const CMP3Data* record : library->FindByPaths(paths)) {
            // A row without a library record is left out of the file, which is written from
            // records rather than rows.
            if (record) records.push_back(record);
            if (records.size() == CMP3Database::kMaxRecords) break;
        }
    }
    if (!CMP3Database::Save(path, records)) std::fprintf(stderr, "tavenora: cannot write the playlist file %s\n", path.c_str());
}

// ---- song information ---------------------------------------------------------------------

void PlayerController::OpenSongInfo(const std::string& fileId, long long fileSize, const std::string& lengthText,
                                    const std::string& title, const std::string& path,
                                    const std::string& bitrateText) {
    const LoginSession* s = Session();
    // The request needs the session's user id and address, so without a session nothing opens.
    if (!s) return;
    const std::string tail =
        s->userId() + "|" + SongInfoFields(fileId, fileSize, lengthText, title, path, bitrateText);
    hooks_->openBrowser(s->processUrl() + "?queryid=2&val=" + ScrambledQuery(s->ServerNow(), tail));
}

// Tries the cheapest source first: the library record, then the row's own file id, and last the
// file itself, whose audio MD5 then becomes the id.
void PlayerController::SongInfoOfSelected() {
    const PlaylistEntry* e = list_.FirstSelected();
    if (!e) return;
    const std::string path = e->Path();
    const auto [folder, name] = SplitFolderAndName(path);
    if (const CMP3Database* library = hooks_->library()) {
        if (const CMP3Data* r = library->FindByPath(folder, name)) {
            OpenSongInfo(r->GetFileID(), r->GetFileSize(), r->GetLengthText(), r->GetTitle(), r->GetFileName(),
                         r->GetBitrateText());
            return;
        }
    }
    if (!e->FileId().empty()) {
        // Size 0 and the empty texts leave their fields blank, and the row's name fills in for the
        // title.
        OpenSongInfo(e->FileId(), 0, "", "", e->Name(), "");
        return;
    }
    CMP3Tag tag;
    if (!tag.Open(path, true)) return;
    tag.ReadStreamInfo();
    if (!tag.ComputeAudioMd5()) return;
    const std::string id = tag.GetAudioMd5().hex, title = tag.GetTitle();
    const long long size = tag.GetFileSize();
    const int duration = tag.GetDuration(), bitrate = tag.GetBitrate();
    tag.Close();
    OpenSongInfo(id, size, std::to_string(duration), title, path, std::to_string(bitrate));
}

// ---- the display --------------------------------------------------------------------------

int PlayerController::CurrentSongLength() const {
    if (playing_) {
        const DeckState deck = engine_->Deck0();
        if (deck.open) return deck.length;
    }
    if (pausedLength_ > 0) return pausedLength_;
    // Stopped: the song the play button would start.
    const PlaylistEntry* e = CurrentEntry();
    // Reached only without an open deck or a paused length, because it has to go to the disk.
    const auto disk = e ? ExistingFile(e->Path()) : std::nullopt;
    return disk ? mpeg::SongLength(disk->c_str()) : 0;
}

void PlayerController::PressSlider(int code, int x) {
    if (code == kSliderPosition) {
        display_.percent = PercentAt(x);
        // A preview only, the seek coming on release: 200 seconds at 25 percent shows 50. Volume,
        // in contrast, reaches the engine with every move.
        display_.seconds = static_cast<int>(sliderLength_ * display_.percent * 0.01);
        display_.status = Ansi("재생위치 = ") + std::to_string(display_.percent) + "%";
    } else if (code == kSliderVolume) {
        display_.volume = VolumeAt(x);
        display_.status = Ansi("볼륨 = ") + std::to_string(display_.volume) + "%";
        engine_->SetMasterVolume(static_cast<float>(display_.volume * 0.01));
    }
}

void PlayerController::DisplayPressed(int code, int x) {
    if (!engine_) return;
    display_.hoverCode = code;
    display_.hoverState = 2;
    display_.pressedCode = code;
    // Must come before PressSlider, which multiplies by it. Taking the length once per press also
    // spares CurrentSongLength's file access on each move.
    if (code == kSliderPosition) sliderLength_ = CurrentSongLength();
    PressSlider(code, x);
    Repaint();
}

void PlayerController::DisplayMoved(int code, int x) {
    // A held slider follows x wherever the pointer goes, even off the slider, so the code under
    // the pointer is ignored.
    if (display_.pressedCode == kSliderPosition || display_.pressedCode == kSliderVolume) {
        if (engine_) PressSlider(display_.pressedCode, x);
        Repaint();
        return;
    }
    if (code != display_.hoverCode) {
        display_.hoverCode = code;
        // Coming back onto the button that is held shows it pressed again instead of hovered.
        display_.hoverState = code == display_.pressedCode ? 2 : 1;
        Repaint();
    }
    if (display_.status != ButtonHint(code)) {
        display_.status = ButtonHint(code);
        Repaint();
    }
}

void PlayerController::DisplayReleased(int code) {
    if (!engine_) return;
    const int pressed = display_.pressedCode;
    // A button acts only when the release falls on the button that was pressed. The volume slider
    // gets through too, but RunButton has no case for it.
    if (code == pressed && pressed != kSliderPosition) RunButton(code);
    if (pressed == kSliderPosition && playing_) {
        // Only a deck that holds the song seeks: its length places the knob's percent.
        const DeckState deck = engine_->Deck0();
        const auto disk = sharing::ToDiskPath(currentPath_);
        if (deck.open && disk)
            engine_->QueueCrossfadeTo(static_cast<float>(deck.length * display_.percent * 0.01), *disk);
    }
    display_.hoverCode = kButtonNone;
    display_.hoverState = 0;
    Repaint();
    // Cleared last: should the timer tick while RunButton waits in a dialog, the pressed code
    // keeps it from changing the hover and the position.
    display_.pressedCode = kButtonNone;
}

void PlayerController::DisplayPressCancelled() {
    display_.hoverCode = kButtonNone;
    display_.hoverState = 0;
    display_.pressedCode = kButtonNone;
    Repaint();
}

void PlayerController::RunButton(int code) {
    switch (code) {
    case kButtonPrevious: PlayPrevious(); break;
    case kButtonStop: StopPlayback(false); break;
    case kButtonPlayPause:
        if (playing_) {
            Pause();
        } else {
            // A start by the button opens a new shuffle round; PlayNext calls PlayCurrent
            // directly, so the count runs on from song to song.
            shuffleCount_ = 0;
            PlayCurrent();
        }
        break;
    case kButtonNext: PlayNext(); break;
    case kButtonRepeat:
        display_.repeatAll = !display_.repeatAll;
        shuffleCount_ = 0;
        break;
    case kButtonShuffle:
        display_.shuffle = !display_.shuffle;
        shuffleCount_ = 0;
        break;
    case kButtonLyrics:
        display_.lyricsOpen = !display_.lyricsOpen;
        display_.lyricsSwitched = true;
        view_->lyricsPanelSwitched();
        break;
    case kButtonAddSongs: AddSongFiles(view_->chooseSongFiles(DirOpen)); break;
    case kButtonRemoveSongs: RemoveSelected(); break;
    default: break;
    }
}

void PlayerController::AddSongFiles(const std::vector<std::string>& diskPaths) {
    for (const std::string& disk : diskPaths) {
        const auto path = sharing::FromDiskName(disk);
        if (!path) {
            std::fprintf(stderr, "tavenora: skipped %s: the name has no CP949 form\n", disk.c_str());
            continue;
        }
        const Mp3Info info = ReadMp3Info(*path);
        // The length's ':' marks the row as complete. The empty file id sends SongInfoOfSelected
        // to the library or the file.
        AddPlaylistEntry(*path, FormatLength(info.duration), "", kImageSong);
        // Each accepted file updates the folder, so the next dialog opens where the last one came
        // from.
        DirOpen = SplitFolderAndName(*path).first;
    }
}

// ---- the timer ----------------------------------------------------------------------------

void PlayerController::OnSoundEvent(int kind, int deckSlot) {
    // A deck fading out ends too; only the song in deck 0 moves the list on.
    if (kind == 0 && deckSlot == 0) ended_.store(true);
}

void PlayerController::TimerTimer() {
    ++tick_;
    // A hint or slider text stays after a release (the button's hover ends there) until the
    // pointer is off every button; then the title shows again.
    if (display_.pressedCode == kButtonNone && (display_.hoverCode != kButtonNone || !display_.status.empty())) {
        const int code = view_->pointerHitCode();
        if (display_.hoverCode != kButtonNone) display_.hoverState = code != kButtonNone ? 1 : 0;
        if (code == kButtonNone) {
            display_.hoverCode = kButtonNone;
            display_.hoverState = 0;
            display_.status.clear();
            Repaint();
        }
    }
    // exchange reads and clears in one step, so an end reported from another thread at this moment
    // is either taken now or kept for the next tick.
    if (ended_.exchange(false)) PlayNext();
    // Every fifth tick of 200 ms is once a second. A held button or slider suspends the update, so
    // the knob is not pulled away during a drag.
    if (tick_ % 5 == 0 && playing_ && engine_ && display_.pressedCode == kButtonNone) {
        const DeckState deck = engine_->Deck0();
        // Between a crossfade and the next song's start deck 0 holds a closed decoder, whose
        // place is the last song's end.
        if (deck.open && deck.volume == 1.0f) {
            // The position counts hundredths of a second: 4250 gives 42 seconds, and in a song of
            // 200 seconds 42 * 100 / 200 = 21 percent.
            display_.seconds = deck.position / 100;
            if (deck.length == 0) return;
            display_.percent = std::min(100, display_.seconds * 100 / deck.length);
            Repaint();
        }
    }
    if (pendingPlay_) {
        // Cleared before the call because PlayCurrent sets it again when this row cannot play
        // either.
        pendingPlay_ = false;
        PlayCurrent();
    }
    // Steps through images 14 to 21 and starts over. Rows whose status is not a length show it,
    // except the current row, whose image marks it as current.
    animation_ = animation_ >= kImageAnimLast ? kImageAnimFirst : animation_ + 1;
    const PlaylistEntry* current = CurrentEntry();
    list_.BeginUpdate();
    for (const auto& r : list_.Rows())
        if (r.get() != current && r->Status().find(':') == std::string::npos) list_.SetImage(r.get(), animation_);
    list_.EndUpdate();
}

}  // namespace tn::player
