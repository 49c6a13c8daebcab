/*
 * Keeps an ordered list of tracks with a current index, chooses what plays next, and turns each
 * choice into commands queued on the player engine. Two threads meet here: the UI thread edits the
 * list, while the mixer's events step the current index and change the play flags, so that shared
 * state is changed under one mutex. Methods ending in Locked expect it to be held already. Public
 * methods change state under the lock, release it, and only then redraw or read tags. View updates
 * that start from a mixer event are posted to the UI thread.
 */
#include "standalone-player/CPlaylist.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>
#include <random>

#include "platform/Text.h"
#include "platform/Thread.h"
#include "sharing/DiskText.h"

namespace tn::lumeo {

namespace {

// Free records in blocks of 2 MiB that are never given back: the list keeps its records for
// reuse anyway. Sanitizer builds take each record from the heap, so that they are checked.
class EntryPool {
public:
    static EntryPool& Instance() {
        static EntryPool* pool = new EntryPool;  // records may be freed after static destruction
        return *pool;
    }
    // Grows the pool only when no free record is left, still under the mutex, so two threads
    // cannot both map a block. If mapping fails, bad_alloc leaves before anything is popped.
    void* Take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) Grow();
        void* record = free_.back();
        free_.pop_back();
        return record;
    }
    void Give(void* record) {
        std::lock_guard lock(mutex_);
        free_.push_back(record);
    }

private:
    static constexpr size_t kBlock = size_t(2) << 20;
    // Rounds the record size up to the strictest fundamental alignment, so each record in a block
    // starts as well aligned as one from the heap. With an alignment of 16, a size of 100 would
    // give a stride of 112.
    static constexpr size_t kStride = (sizeof(PlaylistEntry) + alignof(std::max_align_t) - 1) &
                                      ~(alignof(std::max_align_t) - 1);

    void Grow() {
        // MAP_POPULATE asks for the pages up front, so the page faults are taken here and not when
        // a record is first written.
        void* block = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        free_.reserve(free_.size() + kBlock / kStride);
        // Pushed from the highest address down: Take pops from the back, so a fresh block is
        // handed out in ascending address order.
        for (size_t i = kBlock / kStride; i-- > 0;) free_.push_back(static_cast<char*>(block) + i * kStride);
    }

    std::mutex mutex_;
    std::vector<void*> free_;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

}  // namespace

void* PlaylistEntry::operator new(size_t size) {
    // A derived class of another size would not fit the stride, so it goes to the heap. The
    // operator delete below must make the same test, or a record would go back to the wrong
    // allocator.
    if (!kPooled || size != sizeof(PlaylistEntry)) return ::operator new(size);
    return EntryPool::Instance().Take();
}

void PlaylistEntry::operator delete(void* record, size_t size) noexcept {
    if (!record) return;
    if (!kPooled || size != sizeof(PlaylistEntry)) return ::operator delete(record);
    EntryPool::Instance().Give(record);
}

// Copies text into a fixed field and always ends it with a NUL, except for a field of size 0,
// which has no room even for that.
void SetField(char* field, size_t size, std::string_view text) {
    if (size == 0) return;
    // Most texts fit whole (a NUL inside ends them early, as any C text); only a longer one is
    // walked for a character boundary.
    if (text.size() < size) {
        std::memcpy(field, text.data(), text.size());
        field[text.size()] = '\0';
        return;
    }
    // Only size bytes are handed on, so a very long text costs no more than the field. For a field
    // of 8 and a text of 20 bytes, 8 bytes go in with a limit of 7, which leaves the last byte for
    // the NUL.
    const std::string cut = platform::CutAnsiText(text.substr(0, size), size - 1);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
}

// Splits a time into six digits, MM SS hh. 12345 gives 2 minutes, 123 - 120 = 3 seconds and 45
// hundredths, so 0 2 0 3 4 5. Negative times show as zero and long ones stop at 99:59.99, which
// keeps each value a single digit.
TimeDigits TimeDigitsOf(int hundredths) {
    const int h = std::clamp(hundredths, 0, 99 * 6000 + 5999);
    const int minutes = h / 6000;
    const int seconds = h / 100 - minutes * 60;
    return {minutes / 10, minutes % 10, seconds / 10, seconds % 10, h / 10 % 10, h % 10};
}

CPlaylist::CPlaylist() {
    entries_.reserve(kMaxEntries);
    const auto seed = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    // The generator sits behind a shared pointer so that copies of random_ draw from one sequence
    // instead of each repeating it.
    auto engine = std::make_shared<std::minstd_rand>(seed);
    random_ = [engine] { return uint32_t((*engine)()); };
}

CPlaylist::~CPlaylist() = default;

// ---- wiring and modes -------------------------------------------------------------------------

void CPlaylist::SetEngine(PlayerEngine* engine) {
    Lock lock(mutex_);
    engine_ = engine;
}

// These three setters take no lock, although mixer events read post_ and can reach random_ through
// a reshuffle. They belong before playback starts.
void CPlaylist::SetView(PlayerView* view) { view_ = view; }
void CPlaylist::SetPoster(PostFn post) { post_ = std::move(post); }
void CPlaylist::SetRandom(RandomFn random) { random_ = std::move(random); }

void CPlaylist::SetPlayModes(int modePlay, bool repeat, bool shuffle) {
    Lock lock(mutex_);
    modePlay_ = modePlay >= kPlayAll && modePlay <= kPlayUnselected ? modePlay : kPlayAll;
    repeat_ = repeat;
    // A new order is drawn only when shuffle goes from off to on; setting the modes again with
    // shuffle already on keeps the order and the place in it.
    if (shuffle && !shuffleOn_) BuildShuffleLocked();
    shuffleOn_ = shuffle;
}

int CPlaylist::ModePlay() const {
    Lock lock(mutex_);
    return modePlay_;
}

bool CPlaylist::Repeat() const {
    Lock lock(mutex_);
    return repeat_;
}

bool CPlaylist::Shuffle() const {
    Lock lock(mutex_);
    return shuffleOn_;
}

void CPlaylist::SetRotateEverySong(bool on) {
    Lock lock(mutex_);
    rotateEverySong_ = on;
}

void CPlaylist::SetSeekDragging(bool on) {
    Lock lock(mutex_);
    seekDragging_ = on;
}

void CPlaylist::SetDisplayMode(int mode) { displayMode_ = mode >= 0 && mode <= 4 ? mode : 0; }

void CPlaylist::SetVisibleLines(int lines) { lines_ = std::max(lines, 1); }

// Keeps the last page full: 30 entries on 10 lines allow a top of at most 20. With 5 entries the
// inner minimum is -5, and the outer maximum brings it back to 0.
void CPlaylist::SetTop(int top) { top_ = std::max(0, std::min(top, Count() - lines_)); }

int CPlaylist::Current() const {
    Lock lock(mutex_);
    return current_;
}

void CPlaylist::SetCurrent(int index) {
    Lock lock(mutex_);
    // An index outside the list means no current entry, held as -1 throughout.
    current_ = index >= 0 && index < Count() ? index : -1;
}

void CPlaylist::SetLength(int index, int seconds) {
    Lock lock(mutex_);
    if (index >= 0 && index < Count()) entries_[size_t(index)]->length = std::max(0, seconds);
}

std::string CPlaylist::DiskPathOf(int index) const {
    return index >= 0 && index < Count() ? DiskPath(entries_[size_t(index)]->path) : std::string();
}

bool CPlaylist::Playing() const {
    Lock lock(mutex_);
    return playing_;
}

bool CPlaylist::Paused() const {
    Lock lock(mutex_);
    return paused_;
}

// ---- display ----------------------------------------------------------------------------------

std::string CPlaylist::DisplayTextOf(const PlaylistEntry& e) const {
    // Without a title the name stands in; a missing artist or album shows as "(n/a)". Mode 3 for
    // an untagged entry named "song" thus gives "(n/a)-song".
    const std::string title = e.title[0] ? e.title : e.name;
    const std::string artist = e.artist[0] ? e.artist : "(n/a)";
    const std::string album = e.album[0] ? e.album : "(n/a)";
    std::string text;
    switch (displayMode_) {
    case 1: text = title; break;
    case 2: text = title + "-" + artist; break;
    case 3: text = artist + "-" + title; break;
    case 4: text = artist + "-" + album + "-" + title; break;
    default: text = e.name; break;
    }
    return platform::CutAnsiText(text, sizeof e.display - 1);
}

void CPlaylist::PrepareDraw() {
    // The same top is set again to clamp it, because the list may have shrunk since it was last
    // set.
    SetTop(top_);
    // Only this thread writes display texts; the mixer's thread never reads them.
    for (auto& e : entries_) SetField(e->display, DisplayTextOf(*e));
}

// Gives the scroll position from 0 to 1: with 30 entries, 10 lines and a top of 5 it is 5 / 20 =
// 0.25. A list that fits on the page gives 0, which also avoids dividing by zero.
float CPlaylist::ScrollFraction() const {
    const int range = Count() - lines_;
    return range > 0 ? float(top_) / float(range) : 0.0f;
}

// ---- selection --------------------------------------------------------------------------------

void CPlaylist::SetSelected(int index, bool selected) {
    Lock lock(mutex_);
    if (index >= 0 && index < Count()) entries_[size_t(index)]->selected = selected;
}

void CPlaylist::SelectAll(bool selected) {
    Lock lock(mutex_);
    for (auto& e : entries_) e->selected = selected;
}

// ---- play order -------------------------------------------------------------------------------

int CPlaylist::PassesModeLocked(int index) const {
    const bool selected = entries_[size_t(index)]->selected;
    // Outside kPlayAll the two sides must agree: kPlaySelected passes selected entries, the
    // remaining mode passes unselected ones.
    return modePlay_ == kPlayAll || (modePlay_ == kPlaySelected) == selected;
}

bool CPlaylist::NoneToPlayLocked() const {
    // Also false for an empty list, so StepLocked tests the count separately.
    if (modePlay_ == kPlayAll) return false;
    const bool wanted = modePlay_ == kPlaySelected;
    return std::none_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e->selected == wanted; });
}

void CPlaylist::BuildShuffleLocked() {
    const int n = Count();
    shuffle_.resize(size_t(n));
    for (int i = 0; i < n; ++i) shuffle_[size_t(i)] = i;
    // A Fisher-Yates shuffle from the end: with n = 4, place 3 swaps with one of places 0 to 3,
    // then place 2 with one of 0 to 2. Each index stays in the order exactly once.
    for (int i = n - 1; i > 0; --i) std::swap(shuffle_[size_t(i)], shuffle_[random_() % uint32_t(i + 1)]);
    shufflePos_ = 0;
}

void CPlaylist::BuildShuffleOrder() {
    Lock lock(mutex_);
    BuildShuffleLocked();
}

// Moves current_ to the next entry that passes the play mode and returns it, or -1 if playing
// should end. The two can differ: with 3 entries, current 2, no shuffle and no repeat, a step
// forward sets current_ to 0 but returns -1. Callers that ignore the result therefore go round the
// end of the list.
int CPlaylist::StepLocked(int direction) {
    const int n = Count();
    if (n == 0 || NoneToPlayLocked()) {
        current_ = -1;
        return -1;
    }
    // An order made for another count would name entries that are gone or miss new ones.
    if (shuffleOn_ && int(shuffle_.size()) != n) BuildShuffleLocked();
    bool wrapped = false;
    // Some entry passes (checked above), so two rounds always find it.
    for (int attempt = 0; attempt <= 2 * n + 1; ++attempt) {
        if (shuffleOn_) {
            shufflePos_ += direction;
            if (shufflePos_ >= n) {
                // The rebuild also sets the position to 0, so the new round begins with the first
                // entry of a fresh order. Going backwards past the start keeps the order and jumps
                // to its end.
                BuildShuffleLocked();
                wrapped = true;
            } else if (shufflePos_ < 0) {
                shufflePos_ = n - 1;
                wrapped = true;
            }
            current_ = shuffle_[size_t(shufflePos_)];
        } else {
            // With no current entry the index is -1, so a step forward lands on 0, and a step back
            // gives -2 and wraps to the last entry.
            current_ += direction;
            if (current_ >= n) {
                current_ = 0;
                wrapped = true;
            } else if (current_ < 0) {
                current_ = n - 1;
                wrapped = true;
            }
        }
        if (PassesModeLocked(current_)) break;
    }
    // Backwards there is no end of the list.
    return direction < 0 || repeat_ || !wrapped ? current_ : -1;
}

int CPlaylist::StepNext() {
    Lock lock(mutex_);
    return StepLocked(+1);
}

int CPlaylist::StepPrevious() {
    Lock lock(mutex_);
    return StepLocked(-1);
}

// ---- transport --------------------------------------------------------------------------------

std::string CPlaylist::DiskPath(const char* path) const { return sharing::ToDiskPath(path).value_or(std::string()); }

// Starts the current entry, first stepping to one if there is none. Returns false and leaves the
// play flags alone if there is no entry or its path does not resolve. Without an engine the flags
// still change.
bool CPlaylist::PlayCurrentLocked() {
    if (current_ < 0 && Count() > 0) StepLocked(+1);
    if (current_ < 0 || current_ >= Count()) return false;
    const std::string path = DiskPath(entries_[size_t(current_)]->path);
    if (path.empty()) return false;
    if (engine_) {
        // Pausing only fades the sound out, so resuming queues the path again with the engine's
        // current position. playing_ and paused_ are never both set.
        if (paused_)
            engine_->QueueCrossfadeTo(engine_->Position(), path);
        else
            engine_->QueuePlay(path);
    }
    playing_ = true;
    paused_ = false;
    return true;
}

void CPlaylist::PlayCurrent() {
    Lock lock(mutex_);
    PlayCurrentLocked();
}

void CPlaylist::StopPlaybackLocked() {
    if (engine_) engine_->QueueCrossfadeOut();
    playing_ = paused_ = false;
}

void CPlaylist::StopPlayback() {
    {
        Lock lock(mutex_);
        StopPlaybackLocked();
    }
    Redraw();
}

// Only enters the paused state and does nothing unless playing; PlayCurrentLocked is what leaves
// it again.
void CPlaylist::TogglePause() {
    Lock lock(mutex_);
    if (!playing_) return;
    if (engine_) engine_->QueueFadeOut();
    playing_ = false;
    paused_ = true;
}

void CPlaylist::PlayNext() {
    bool rotate = false;
    int readTag = -1;
    {
        Lock lock(mutex_);
        rotate = rotateEverySong_;
        if (Count() > 0) {
            // The result is not looked at, so at the end of the list this wraps to the first
            // passing entry even without repeat.
            StepLocked(+1);
            if (playing_) {
                // Stopping first clears playing_, so if the new entry cannot be started the list
                // does not go on claiming that something plays.
                StopPlaybackLocked();
                PlayCurrentLocked();
            } else {
                readTag = current_;
            }
        }
    }
    // The view and the tag reading are left until the mutex is free, so the mixer's thread does
    // not wait for them.
    if (rotate && view_) view_->NextPlugin();
    if (readTag >= 0) ReadEntryTag(readTag);
    Redraw();
}

void CPlaylist::PlayPrevious() {
    int readTag = -1;
    {
        Lock lock(mutex_);
        if (Count() > 0) {
            StepLocked(-1);
            if (playing_) {
                StopPlaybackLocked();
                PlayCurrentLocked();
            } else {
                readTag = current_;
            }
        }
    }
    if (readTag >= 0) ReadEntryTag(readTag);
    Redraw();
}

// On the playlist page, plays the first selected entry among the visible lines and does nothing if
// none is selected there. On other pages it switches between stopping and playing the current
// entry.
void CPlaylist::PlaySelectedOnEnter(bool playlistPage) {
    if (Count() == 0) return;
    if (!playlistPage) {
        if (Playing())
            StopPlayback();
        else
            PlayCurrent();
        return;
    }
    const int end = std::min(top_ + lines_, Count());
    for (int i = std::max(top_, 0); i < end; ++i) {
        if (!entries_[size_t(i)]->selected) continue;
        {
            Lock lock(mutex_);
            current_ = i;
            // The stop clears paused_, so the chosen entry is queued by QueuePlay and does not
            // resume at the paused position.
            StopPlaybackLocked();
            PlayCurrentLocked();
        }
        Redraw();
        return;
    }
}

// ---- removing ---------------------------------------------------------------------------------

bool CPlaylist::RemoveWhereLocked(const std::function<bool(const PlaylistEntry&)>& gone, int* highestRemoved) {
    // Closes the gaps in one pass: kept entries slide down in order, removed ones move to spare_.
    // Returns whether the current entry was among those removed.
    bool currentGone = false;
    int removedBefore = 0;
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (!gone(*entries_[i])) {
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
            continue;
        }
        if (int(i) == current_) currentGone = true;
        // Counts the removals ahead of the current entry to shift its index. With 5 entries,
        // current 3, removing 1 and 3 counts one, so current becomes 2, which is now the former
        // entry 4.
        if (int(i) < current_) ++removedBefore;
        if (highestRemoved) *highestRemoved = int(i);
        spare_.push_back(std::move(entries_[i]));
    }
    entries_.resize(kept);
    // The current index follows its entry; a removed one leaves it at the entry that came next.
    if (current_ >= 0) current_ -= removedBefore;
    // If the current entry and all after it were removed, there is no next one, and the first
    // entry becomes current. The line below turns that into -1 for an empty list.
    if (current_ >= Count()) current_ = 0;
    if (Count() == 0) current_ = -1;
    // The anchor is an index too, and the removal may have shifted what it referred to.
    anchor_ = -1;
    return currentGone;
}

// Must be called with the mutex released, since StopPlayback takes it. StopPlayback also redraws,
// so either branch redraws once.
void CPlaylist::FinishRemoval(int removed, bool currentGone) {
    if (removed == 0) return;
    if (currentGone)
        StopPlayback();
    else
        Redraw();
}

int CPlaylist::RemoveSelected() {
    int highest = -1;
    bool currentGone = false;
    int removed = 0;
    {
        Lock lock(mutex_);
        const int before = Count();
        currentGone = RemoveWhereLocked([](const PlaylistEntry& e) { return e.selected; }, &highest);
        removed = before - Count();
        // highest is an index from before the removal, and the entry now at that index gets
        // selected. After removing only entry 1, this is the one that followed it, so repeated
        // removals walk down the list. Past the new end, nothing is selected.
        if (highest >= 0 && highest < Count()) entries_[size_t(highest)]->selected = true;
    }
    FinishRemoval(removed, currentGone);
    return removed;
}

int CPlaylist::RemoveUnselected() {
    bool currentGone = false;
    int removed = 0;
    {
        Lock lock(mutex_);
        const int before = Count();
        currentGone = RemoveWhereLocked([](const PlaylistEntry& e) { return !e.selected; }, nullptr);
        removed = before - Count();
    }
    FinishRemoval(removed, currentGone);
    return removed;
}

int CPlaylist::RemoveDeadLinks() {
    // The files are tried before the lock: the mixer's thread never waits for a disk.
    std::set<const PlaylistEntry*> dead;
    // Reading the list without the lock relies on this being the thread that edits it; the mixer's
    // events never change entries_.
    for (const auto& e : entries_) {
        const std::string disk = DiskPath(e->path);
        // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. A path that does not
        // resolve counts as dead without being tried.
        const int fd = disk.empty() ? -1 : ::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            dead.insert(e.get());
        else
            ::close(fd);
    }
    bool currentGone = false;
    int removed = 0;
    {
        Lock lock(mutex_);
        const int before = Count();
        // Matching by address works because moving entries within the list moves only their
        // pointers, not the records.
        currentGone = RemoveWhereLocked([&](const PlaylistEntry& e) { return dead.count(&e) != 0; }, nullptr);
        removed = before - Count();
    }
    FinishRemoval(removed, currentGone);
    return removed;
}

void CPlaylist::ClearPlaylist() {
    {
        Lock lock(mutex_);
        // The last spare is taken first: the records come back in the order they were in.
        for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) spare_.push_back(std::move(*e));
        entries_.clear();
        current_ = anchor_ = -1;
        StopPlaybackLocked();
    }
    Redraw();
}

bool CPlaylist::RemovePath(std::string_view path) {
    bool currentGone = false;
    int removed = 0;
    {
        Lock lock(mutex_);
        const int before = Count();
        currentGone = RemoveWhereLocked([&](const PlaylistEntry& e) { return path == e.path; }, nullptr);
        removed = before - Count();
        // Cleared before the lock is released, so a deck that ends before StopNow is reached finds
        // playing_ false and starts nothing new.
        if (currentGone) playing_ = paused_ = false;
    }
    // Outside the mutex: the stop waits for the block being mixed, whose callback may want it.
    if (currentGone && engine_) engine_->StopNow();
    if (removed > 0) Redraw();
    return removed > 0;
}

// Drops the suffix from matching entries once a download has its final name. Returns true for any
// matching path, even one without the suffix. The path must not be a view into an entry's own
// field, because the cut would change it while the loop still compares.
bool CPlaylist::RenameDownloaded(std::string_view path) {
    static constexpr std::string_view kSuffix = ".TAVE";
    bool matched = false, renameOpen = false;
    {
        Lock lock(mutex_);
        for (int i = 0; i < Count(); ++i) {
            PlaylistEntry& e = *entries_[size_t(i)];
            if (path != e.path) continue;
            matched = true;
            if (!path.ends_with(kSuffix)) continue;
            // Never down to an empty path or name.
            if (path.size() > kSuffix.size()) e.path[path.size() - kSuffix.size()] = '\0';
            const size_t nameLength = std::strlen(e.name);
            // The name is shortened in place by a NUL, as the path is: "a.mp3.TAVE" has 10
            // characters, and a NUL at index 5 leaves "a.mp3".
            if (nameLength > kSuffix.size()) e.name[nameLength - kSuffix.size()] = '\0';
            if (i == current_ && playing_) renameOpen = true;
        }
    }
    // Called after the lock is released, and with the path as passed in, still carrying the
    // suffix.
    if (renameOpen && engine_) engine_->Rename(DiskPath(std::string(path).c_str()));
    if (matched) Redraw();
    return matched;
}

void CPlaylist::SortPlaylist() {
    // The sort compares display texts, so they must be up to date first; the resulting order
    // therefore depends on the display mode.
    PrepareDraw();
    {
        Lock lock(mutex_);
        // The record's address identifies the current entry across the sort, as its index may
        // change.
        const PlaylistEntry* current = current_ >= 0 ? entries_[size_t(current_)].get() : nullptr;
        // A stable sort: the order repeated passes of adjacent swaps (of pairs that compare
        // greater) end in, without their n squared steps.
        std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return platform::icompare(a->display, b->display) < 0;
        });
        for (int i = 0; current && i < Count(); ++i)
            if (entries_[size_t(i)].get() == current) current_ = i;
    }
    Redraw();
}

// ---- lines and moves --------------------------------------------------------------------------


void CPlaylist::PageUp() { Scroll(-lines_); }

void CPlaylist::PageDown() { Scroll(lines_); }

void CPlaylist::LineUp(bool select) {
    if (!select) return Scroll(-1);
    if (Count() == 0) return;
    const int end = std::min(top_ + lines_, Count());
    int found = -1;
    for (int i = top_; i < end && found < 0; ++i)
        if (entries_[size_t(i)]->selected) found = i;
    // With no visible selection the top line is chosen. The minimum matters when entries were
    // removed and top_ has not been clamped yet.
    int chosen = std::min(top_, Count() - 1);
    if (found > top_ || (found == top_ && found == 0))
        chosen = found > 0 ? found - 1 : 0;
    else if (found == top_) {
        chosen = found - 1;
        SetTop(top_ - 1);
    }
    SelectOnly(chosen);
}

// The index must be valid, as it is used unchecked; LineUp and LineDown return early on an empty
// list for this reason.
void CPlaylist::SelectOnly(int index) {
    {
        Lock lock(mutex_);
        for (auto& e : entries_) e->selected = false;
        entries_[size_t(index)]->selected = true;
    }
    anchor_ = index;
    Redraw();
}

void CPlaylist::Scroll(int lines) {
    SetTop(top_ + lines);
    Redraw();
}

void CPlaylist::LineDown(bool select) {
    if (!select) return Scroll(1);
    if (Count() == 0) return;
    const int last = std::min(top_ + lines_, Count()) - 1;
    int found = -1;
    // Searches from the bottom, so with several lines selected the lowest visible one leads the
    // way down, as the highest does in LineUp.
    for (int i = last; i >= top_ && found < 0; --i)
        if (entries_[size_t(i)]->selected) found = i;
    int chosen = std::max(last, 0);
    if (found >= 0 && found < last)
        chosen = found + 1;
    else if (found == last && found == Count() - 1)
        chosen = found;
    else if (found == last) {
        chosen = found + 1;
        SetTop(top_ + 1);
    }
    SelectOnly(chosen);
}

void CPlaylist::MoveSelectedUp(int places) {
    {
        Lock lock(mutex_);
        // Goes from the top down so that selected neighbours keep their order. For A B C* D* and
        // one place, C moves first to give A C* B D*, then D follows to give A C* D* B. A selected
        // entry directly above blocks the move.
        for (int i = 1; i < Count(); ++i) {
            if (!entries_[size_t(i)]->selected) continue;
            int to = i;
            while (to > 0 && i - to < places && !entries_[size_t(to - 1)]->selected) --to;
            if (to == i) continue;
            // Takes entry i out, puts it at to and shifts those between down by one. With i = 3
            // and to = 1, a current entry at 2 ends up at 3.
            std::rotate(entries_.begin() + to, entries_.begin() + i, entries_.begin() + i + 1);
            if (current_ == i)
                current_ = to;
            else if (current_ >= to && current_ < i)
                ++current_;
        }
    }
    SetTop(top_ - places);
    Redraw();
}

void CPlaylist::MoveSelectedDown(int places) {
    {
        Lock lock(mutex_);
        // Goes from the bottom up, the mirror of MoveSelectedUp, so the lower of two selected
        // neighbours makes room first. The last entry cannot move, hence the start at Count() - 2.
        for (int i = Count() - 2; i >= 0; --i) {
            if (!entries_[size_t(i)]->selected) continue;
            int to = i;
            while (to < Count() - 1 && to - i < places && !entries_[size_t(to + 1)]->selected) ++to;
            if (to == i) continue;
            // Here the entries between move up by one: with i = 1 and to = 3, a current entry at 2
            // ends up at 1.
            std::rotate(entries_.begin() + i, entries_.begin() + i + 1, entries_.begin() + to + 1);
            if (current_ == i)
                current_ = to;
            else if (current_ > i && current_ <= to)
                --current_;
        }
    }
    SetTop(top_ + places);
    Redraw();
}

// ---- the mixer's events -----------------------------------------------------------------------

void CPlaylist::Post(std::function<void()> fn) {
    // A poster that has been set replaces the UI dispatcher for all posted calls.
    if (post_)
        post_(std::move(fn));
    else
        platform::UiDispatcher::instance().post(std::move(fn));
}

void CPlaylist::Redraw() {
    if (!view_) return;
    view_->RedrawList();
    view_->RedrawSongInfo();
}

void CPlaylist::ShowPosition(int hundredths) {
    if (view_) view_->ShowTime(TimeDigitsOf(hundredths));
}

// Handles events of deck 0 only. Returns 1 only when a following file was queued and the engine
// has run its commands; otherwise 0.
int CPlaylist::OnSoundEvent(int kind, bool deck0, int value) {
    if (!deck0) return 0;
    if (kind == kPosition) {
        {
            Lock lock(mutex_);
            // While the seek control is dragged, positions from the mixer are dropped so that they
            // do not overwrite the time shown for the drag.
            if (seekDragging_) return 0;
        }
        // One call waits on the UI thread at a time; it shows the latest position.
        latestTime_ = value;
        if (!timePosted_.exchange(true))
            Post([this] {
                // The flag is cleared before the time is read. A position arriving after the clear
                // posts a new call; in the other order, one arriving between the two steps could
                // be left unshown.
                timePosted_ = false;
                if (view_) view_->ShowTime(TimeDigitsOf(latestTime_));
            });
        return 0;
    }
    if (kind != kDeckEnded) return 0;
    std::string next;
    bool rotate = false;
    PlayerEngine* engine = nullptr;
    {
        Lock lock(mutex_);
        // A deck that ends after a stop or pause must not start the next entry.
        if (!playing_) return 0;
        engine = engine_;
        rotate = rotateEverySong_;
        const int index = StepLocked(+1);
        if (index >= 0) next = DiskPath(entries_[size_t(index)]->path);
        if (!next.empty() && engine_) {
            engine_->QueueStopAndPlay(next);
        } else {
            // Nothing follows: the deck stops and nothing is said to play.
            if (engine_) engine_->QueueCrossfadeOut();
            playing_ = paused_ = false;
            // Emptying next also covers a path that resolved while no engine is set, so past the
            // check below engine is never null.
            next.clear();
        }
    }
    // The posted call holds a bare this, so the playlist must still exist when the UI thread runs
    // it.
    Post([this, rotate] {
        if (rotate && view_) view_->NextPlugin();
        Redraw();
    });
    if (next.empty()) return 0;
    // The deck reads on from the new file in this very block.
    engine->RunCommands();
    return 1;
}

}  // namespace tn::lumeo
