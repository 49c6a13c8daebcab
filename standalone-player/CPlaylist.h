#pragma once
// lumeo's playlist: at most 8,192 songs with a current entry, a selection, a mark, a shuffle
// order and the playing and paused flags; the files it reads and writes (songs, folders, ".PLA",
// ".M3U", "HISTORY.PLA"); the play order by play mode, repeat and shuffle; the transport that
// queues the mixer's commands; and the mixer's end-of-song step.
//
// Texts are program texts (CP949) in fixed fields (paths 256 bytes, tag texts 32, both with
// their terminator); the engine gets paths as the file system spells them.
//
// Threads. Everything is for the UI thread except OnSoundEvent, which the mixer's thread calls
// under its deck lock. Only the UI thread adds, removes, moves or edits entries; the mixer's
// thread reads paths and selection marks and moves the current index, the shuffle position and
// the flags. Both do that under one mutex, which the UI thread never holds across a call that
// waits for a block (StopNow, Rename, WaitRamps) and never takes over a song file's I/O; so the
// UI thread reads entries without it, and the mixer's thread never waits for a disk.
// View calls from the mixer's thread are posted to the UI thread.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standalone-player/PlayerEngine.h"
#include "standalone-player/PlayerView.h"

namespace tn::lumeo {

inline constexpr int kMaxEntries = 8192;

struct PlaylistEntry {
    char title[32] = {};   // at most 29 bytes from a tag
    char artist[32] = {};
    char album[32] = {};
    int track = -1;        // the tag's byte 126, signed; -1 without a tag
    char display[256] = {};
    char path[256] = {};
    char name[256] = {};   // the part after the last "/"
    int length = 0;        // seconds, once the song information was read
    bool selected = false;

    // Records come from blocks of many, each faulted in at once: a list of thousands read at the
    // start costs a few allocations, not thousands each touching fresh pages. Any thread.
    static void* operator new(size_t size);
    static void operator delete(void* record, size_t size) noexcept;
};

// The text into a fixed field, cut to fit with its terminator and never inside a character.
void SetField(char* field, size_t size, std::string_view text);
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
    SetField(field, N, text);
}

// The bytes into the file at diskPath, written beside it and renamed: the old contents or the
// new ones, never half. False when it could not be written.
bool ReplaceFileContents(const std::string& diskPath, std::string_view bytes);

// The time display of a position in hundredths of a second (99:59.99 at most).
TimeDigits TimeDigitsOf(int hundredths);

class CPlaylist {
public:
    enum PlayMode { kPlayAll = 0, kPlaySelected = 1, kPlayUnselected = 2 };
    enum SoundEvent { kDeckEnded = 0, kPosition = 1 };
    // Lines a page shows when nobody said otherwise.
    static constexpr int kDefaultLines = 10;

    using RandomFn = std::function<uint32_t()>;
    using PostFn = std::function<void(std::function<void()>)>;

    CPlaylist();
    ~CPlaylist();
    CPlaylist(const CPlaylist&) = delete;
    CPlaylist& operator=(const CPlaylist&) = delete;

    // ---- wiring: the UI thread, while no mixer delivers events
    void SetEngine(PlayerEngine* engine);
    void SetView(PlayerView* view);
    // How calls reach the UI thread; the process's dispatcher by default.
    void SetPoster(PostFn post);
    // The shuffle's random numbers; by default seeded by the clock.
    void SetRandom(RandomFn random);

    // ---- modes and the page's numbers
    // ModePlay outside 0..2 plays all.
    void SetPlayModes(int modePlay, bool repeat, bool shuffle);
    int ModePlay() const;
    bool Repeat() const;
    bool Shuffle() const;
    // "MainSARotate" -1: the plug-in steps at every song.
    void SetRotateEverySong(bool on);
    // The main page's seek drag shows its own position; the mixer's are not shown meanwhile.
    void SetSeekDragging(bool on);
    void SetDisplayMode(int mode);  // 0..4, else 0
    int DisplayMode() const { return displayMode_; }
    void SetVisibleLines(int lines);
    int VisibleLines() const { return lines_; }
    void SetTop(int top);  // limited as drawing limits it
    int Top() const { return top_; }

    // ---- the entries (UI thread)
    int Count() const { return int(entries_.size()); }
    // Valid until the list next changes. Index 0 <= i < Count().
    const PlaylistEntry& Entry(int index) const { return *entries_[size_t(index)]; }
    int Current() const;
    void SetCurrent(int index);  // -1, or an entry
    // The song's length in seconds, once its stream information was read.
    void SetLength(int index, int seconds);
    // The entry's path as the file system spells it; empty when it has none.
    std::string DiskPathOf(int index) const;
    int Mark() const { return mark_; }
    void SetMark(int mark) { mark_ = mark; }
    int Anchor() const { return anchor_; }
    void SetAnchor(int anchor) { anchor_ = anchor >= 0 && anchor < Count() ? anchor : -1; }
    bool Playing() const;
    bool Paused() const;
    // The entry's display text by the display mode (an empty title is the file name, an empty
    // artist or album "(n/a)").
    std::string DisplayTextOf(const PlaylistEntry& entry) const;
    // Every entry's display text, and the top limited as drawing limits it.
    void PrepareDraw();
    // The scroll bar's place: top / (count - lines), 0 when they are equal.
    float ScrollFraction() const;

    // ---- adding (UI thread). Refused adds change nothing.
    // One entry (the tag read when asked): 1, or 0 when the list is full or the path does not
    // fit its field.
    int AddFile(std::string_view path, bool readTag);
    // A folder (scanned, sub-folders too), ".MP3"/".MP2" song, ".PLA" or ".M3U" list: the
    // number of entries added.
    int AddPath(std::string_view path);
    int AddFolder(std::string_view folder);
    int LoadPlaylistFile(std::string_view path);
    int LoadM3U(std::string_view path);
    // Written to a temporary file and renamed: the old list or the new one, never half.
    bool SavePlaylistFile(std::string_view path, bool withMarks, bool withTags) const;
    // The ID3v1 tag's title, artist, album (29 bytes each) and track.
    void ReadEntryTag(int index);
    void ReadAllTags();

    // ---- selection
    void SetSelected(int index, bool selected);
    void SelectAll(bool selected);

    // ---- removing (UI thread). The current index follows its entry.
    void ClearPlaylist();
    int RemoveSelected();
    int RemoveUnselected();
    int RemoveDeadLinks();
    // ":d": every entry with exactly this path; when the current one went, decks 0 and 1 are
    // stopped before it returns. True when anything was removed.
    bool RemovePath(std::string_view path);
    // ":r": entries with exactly this path ending in ".TAVE" lose those five characters; the
    // playing one's file is renamed on disk, and is read on, before it returns. True when any
    // entry had the path.
    bool RenameDownloaded(std::string_view path);
    // By display text, ignoring ASCII case; equal texts keep their order.
    void SortPlaylist();

    // ---- play order
    // The new current index, or -1 (none to play, or the end of the list without repeat).
    int StepNext();
    int StepPrevious();
    void BuildShuffleOrder();

    // ---- transport (UI thread)
    void PlayCurrent();
    void PlayNext();
    void PlayPrevious();
    void StopPlayback();
    void TogglePause();
    // Enter: the main page plays or stops; the playlist page plays its first visible selected entry.
    void PlaySelectedOnEnter(bool playlistPage);

    // ---- lines and moves (UI thread)
    void LineUp(bool select);
    void LineDown(bool select);
    void PageUp();
    void PageDown();
    // Every selected entry up (down) past unselected ones, at most `places` and never past a
    // selected one; then the top follows.
    void MoveSelectedUp(int places);
    void MoveSelectedDown(int places);

    // ---- the mixer's events (its thread, under its deck lock)
    int OnSoundEvent(int kind, bool deck0, int value);
    // The digits of a position the main page sets itself (a seek drag).
    void ShowPosition(int hundredths);

private:
    struct Pending;
    using Lock = std::unique_lock<std::mutex>;
    using FileId = std::pair<dev_t, ino_t>;

    // Under the mutex.
    int StepLocked(int direction);
    void BuildShuffleLocked();
    bool PlayCurrentLocked();
    void StopPlaybackLocked();
    int PassesModeLocked(int index) const;
    bool NoneToPlayLocked() const;
    // Removes the entries `gone` says, the current index following; true when the current one
    // went.
    bool RemoveWhereLocked(const std::function<bool(const PlaylistEntry&)>& gone, int* highestRemoved);
    std::unique_ptr<PlaylistEntry> NewEntry();

    // Adding, outside the mutex, into a batch that Commit appends.
    int AddFileTo(Pending& batch, std::string_view path, bool readTag);
    int AddPathTo(Pending& batch, std::string_view path, int depth);
    int AddFolderTo(Pending& batch, std::string_view folder, int depth);
    int LoadPlaylistTo(Pending& batch, std::string_view path);
    int LoadM3UTo(Pending& batch, std::string_view path, int depth);
    int Commit(Pending& batch);
    static void ReadTag(PlaylistEntry& entry);

    void Redraw();
    void Post(std::function<void()> fn);
    void FinishRemoval(int removed, bool currentGone);
    void Scroll(int lines);  // and redraw
    void SelectOnly(int index);  // the anchor there, redrawn
    std::string DiskPath(const char* path) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<PlaylistEntry>> entries_;
    std::vector<std::unique_ptr<PlaylistEntry>> spare_;  // records to reuse
    int current_ = -1;
    int anchor_ = -1;
    int mark_ = -1;
    int top_ = 0;
    int lines_ = kDefaultLines;
    int displayMode_ = 0;
    std::vector<int> shuffle_;
    int shufflePos_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    int modePlay_ = kPlayAll;
    bool repeat_ = false;
    bool shuffleOn_ = false;
    bool rotateEverySong_ = false;
    bool seekDragging_ = false;
    std::atomic<int> latestTime_{0};
    std::atomic<bool> timePosted_{false};

    PlayerEngine* engine_ = nullptr;
    PlayerView* view_ = nullptr;
    PostFn post_;
    RandomFn random_;
};

}  // namespace tn::lumeo
