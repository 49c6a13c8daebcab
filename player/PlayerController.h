#pragma once
// The player page without its window: the playlist and what plays it (transport, shuffle,
// repeat, pause and resume, the end of a song, missing files), removal of rows, the playlist
// file, song information, the 200 ms timer and the display's state and mouse handling.
//
// It drives the audio engine through PlayerEngine, tells the window what to show through
// PlayerView, and reaches the pages around it (library, transfers, session, browser) through
// PlayerHooks; each has do-nothing defaults. Paths are program texts (CP949) with "/"; they go
// to the engine and the disk through ToDiskPath.
//
// Threads: OnSoundEvent may be called from any thread (the engine's output thread); everything
// else runs on the UI thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/PlayerDisplay.h"
#include "player/PlayerEngine.h"
#include "player/Playlist.h"

class CMP3Database;

namespace tn {
class LoginSession;
}

namespace tn::player {

// The window. UI thread.
class PlayerView {
public:
    virtual ~PlayerView() = default;
    // The display state changed: compose and show it.
    virtual void paintDisplay() {}
    virtual void scrollIntoView(PlaylistEntry* entry) { (void)entry; }
    // The button under the pointer now (the timer's hover check).
    virtual int pointerHitCode() { return kButtonNone; }
    // The lyrics panel was opened or closed: the top panel takes its new height.
    virtual void lyricsPanelSwitched() {}
    // The open dialog for button 8: MP3 files chosen (paths as the file system spells them),
    // starting in `folder` (a program text); empty when cancelled.
    virtual std::vector<std::string> chooseSongFiles(const std::string& folder) { (void)folder; return {}; }
};

// The pages around the player. UI thread.
class PlayerHooks {
public:
    virtual ~PlayerHooks() = default;
    // ---- the library page
    virtual CMP3Database* library() { return nullptr; }
    // The data folder (ends in "/"), where "playlist.tndb" lives; empty when unknown.
    virtual std::string dataFolder() { return {}; }
    // Shows the file's library row for tag editing.
    virtual void locateLibraryFile(const std::string& path) { (void)path; }
    // Removes the library view's rows of folder + name (called before the record goes).
    virtual void removeLibraryRows(const std::string& folder, const std::string& name) { (void)folder; (void)name; }
    // ---- the transfer page
    // The row is being deleted: every download holding it drops it.
    virtual void entryDeleted(PlaylistEntry* entry) { (void)entry; }
    // Removes the transfer row of this name and status.
    virtual void removeTakeRow(const std::string& name, const std::string& status) { (void)name; (void)status; }
    // ---- the session and the browser
    virtual const LoginSession* session() { return nullptr; }
    virtual void openBrowser(const std::string& url) { (void)url; }
};

// What the display shows and how the pointer stands on it.
struct DisplayState {
    std::string title;
    std::string status;  // shown in place of the title while not empty
    int seconds = 0;
    int percent = 0;   // 0..100
    int volume = 100;  // 0..100
    bool repeatAll = false;
    bool shuffle = false;
    bool lyricsOpen = false;
    bool lyricsSwitched = false;  // the panel was switched at least once
    int hoverCode = kButtonNone;
    int hoverState = 0;  // 0 none, 1 hovered, 2 pressed
    int pressedCode = kButtonNone;
};

// The song-information request's fields after the user id: I "|" S L B N (see OpenSongInfo).
std::string SongInfoFields(const std::string& fileId, long long fileSize, const std::string& lengthText,
                           const std::string& title, const std::string& path, const std::string& bitrateText);

class PlayerController {
public:
    static constexpr int kImageCurrent = Playlist::kImageCurrent;
    static constexpr int kImageDownload = 3;
    static constexpr int kImageSong = 4;
    static constexpr int kImageTaken = 5;
    static constexpr int kImageAnimFirst = 14;
    static constexpr int kImageAnimLast = 21;

    // `engine` may be null (no sound: the transport does nothing). The engine's events must
    // reach OnSoundEvent.
    PlayerController(PlayerEngine* engine, PlayerView* view = nullptr, PlayerHooks* hooks = nullptr);
    ~PlayerController();
    PlayerController(const PlayerController&) = delete;
    PlayerController& operator=(const PlayerController&) = delete;

    void setView(PlayerView* view);
    void setHooks(PlayerHooks* hooks);
    void setEngine(PlayerEngine* engine) { engine_ = engine; }
    // The shuffle's random pick, RandomBelow(n) by default.
    void setRandom(std::function<int(int n)> random) { random_ = std::move(random); }

    Playlist& List() { return list_; }
    const Playlist& List() const { return list_; }
    const DisplayState& Display() const { return display_; }
    bool Playing() const { return playing_; }
    bool PendingPlay() const { return pendingPlay_; }
    const std::string& CurrentPath() const { return currentPath_; }
    int ShuffleCount() const { return shuffleCount_; }
    // The open dialog's folder (setting "DirOpen").
    std::string DirOpen;

    // ---- what other pages call
    PlaylistEntry* AddPlaylistEntry(const std::string& path, const std::string& status, const std::string& fileId,
                                    int image);
    // The row with the current image, else the top row, else null.
    PlaylistEntry* CurrentEntry() const;
    void MarkCurrentEntry(PlaylistEntry* entry);
    void PlayCurrent();
    void StopPlayback(bool atOnce);
    void Pause();
    void PlayNext();
    void PlayPrevious();
    void RemovePlaylistFile(const std::string& path);
    // Deletes a row through the deletion step (a current row that plays fades out).
    void DeleteEntry(PlaylistEntry* entry);
    void LoadPlaylist();
    void SavePlaylist();
    void OpenSongInfo(const std::string& fileId, long long fileSize, const std::string& lengthText,
                      const std::string& title, const std::string& path, const std::string& bitrateText);
    // The text shown while stopped on an empty list.
    std::string DefaultTitle() const;

    // ---- the list's menu, keys and mouse
    // A double click (or "듣기"): the first selected row plays. `onRow` false is a click that
    // must not start playback.
    void ListenSelected();
    void RemoveSelected();
    void RemoveAll();
    void RemoveFailed();
    void EditTagOfSelected();
    void SongInfoOfSelected();
    // A press on a row: on its check mark toggles it, elsewhere checks only that row.
    void RowPressed(PlaylistEntry* entry, bool onCheckMark);
    // The selection changed; `byCheckMark` when the press was on a check mark.
    void SelectionChanged(bool byCheckMark);
    enum class DropTarget { OnRow, AboveTop, BelowRows };
    void DragStart();
    void DragDrop(DropTarget target);
    void DragEnd();

    // ---- the display's mouse (left button; codes from PlayerHitTest, x in the top panel)
    void DisplayPressed(int code, int x);
    void DisplayMoved(int code, int x);
    void DisplayReleased(int code);
    // The release of a double click: no button acts, the press just ends.
    void DisplayPressCancelled();
    // Button 8 with chosen files: adds each with its length.
    void AddSongFiles(const std::vector<std::string>& diskPaths);

    // ---- the 200 ms timer
    void TimerTimer();

    // Any thread: an engine event (kind 0: a deck ended) from the deck in `deckSlot`.
    void OnSoundEvent(int kind, int deckSlot);
    bool Ended() const { return ended_.load(); }

    // The window goes: every row is removed as by "모두 빼기".
    void Destroy();

private:
    void RemoveEntry(PlaylistEntry* entry);
    void OnDeleting(PlaylistEntry* entry);
    void RefreshTitle();
    void Repaint();
    void RunButton(int code);
    void PressSlider(int code, int x);
    // The length in seconds the position knob stands for: the playing deck's, the paused song's,
    // else (stopped) the file of the row the play button would start.
    int CurrentSongLength() const;
    std::string PlaylistFile() const;
    const LoginSession* Session() const;

    PlayerEngine* engine_;
    PlayerView* view_;
    PlayerHooks* hooks_;
    PlayerView noView_;
    PlayerHooks noHooks_;
    std::function<int(int)> random_;

    Playlist list_;
    DisplayState display_;
    bool playing_ = false;
    bool pendingPlay_ = false;
    std::atomic<bool> ended_{false};
    int shuffleCount_ = 0;
    std::string currentPath_;
    // Deck 0's length when the song was paused: the resume's crossfade lands by it.
    int pausedLength_ = 0;
    // CurrentSongLength when the position knob was pressed.
    int sliderLength_ = 0;
    int tick_ = 0;
    int animation_ = kImageAnimFirst;
    bool inSelectionChange_ = false;
};

}  // namespace tn::player
