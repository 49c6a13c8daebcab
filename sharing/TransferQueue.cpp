/*
 * Songs wait as rows in one ordered list, and a timer tick can hand the first waiting row's
 * sources to a new download in a free slot. Imported songs enter as searching rows and turn to
 * waiting once a peer answers or their query is gone. A running download reports back through the
 * host calls, which find its row again and tell the optional view. Row, slot and live count all
 * describe a running download and have to be updated together.
 */
#include "sharing/TransferQueue.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "shell/AnsiText.h"
#include "shell/Utility.h"
#include "sharing/CMP3Data.h"
#include "sharing/CMP3Database.h"
#include "sharing/DiskText.h"
#include "sharing/PeerSearch.h"
#include "sharing/RowOrder.h"

namespace tn::sharing {

// Converted once, at the first call. Rows have no separate state field: the queue compares their
// status with these texts, so the words must stay different from each other.
const std::string& WaitingStatus() {
    static const std::string s = Ansi("대기중");
    return s;
}
const std::string& SearchingStatus() {
    static const std::string s = Ansi("검색중");
    return s;
}
const std::string& CompleteStatus() {
    static const std::string s = Ansi("완료");
    return s;
}

namespace {

// The cache folder is hidden by its name (a leading dot) where the program chooses it.
void makeFolder(const std::string& folder) {
    if (const auto disk = ToDiskPath(folder)) {
        std::error_code ec;
        std::filesystem::create_directories(*disk, ec);
    }
}

}  // namespace

TransferQueue::TransferQueue(DownloadSettings settings, platform::UiDispatcher* dispatcher)
    : settings_(std::move(settings)), dispatcher_(dispatcher) {}

TransferQueue::~TransferQueue() { StopAll(); }

// Lowering the limit stops nothing: Tick merely stops filling slots from that index on. 0 becomes
// 1 and 40 becomes 16.
void TransferQueue::setMaxDownloads(int n) { maxDownloads_ = std::clamp(n, 1, kSlots); }

DownloadRow* TransferQueue::QueueDownload(ResultList sources, bool addLockerSource) {
    if (sources.empty()) return nullptr;
    // Done before the row's name and the extra source are derived, since both use the first
    // source's path.
    for (auto& s : sources)
        if (IsLockerRecord(*s)) s->Path = ReplaceFileNameChars(s->Path);
    const SEARCHRECORD& first = *sources.front();
    auto row = std::make_unique<DownloadRow>();
    row->name = FileBaseName(first.Path);
    row->speed = "???";
    row->status = WaitingStatus();
    row->id = first.FileId;
    if (addLockerSource) {
        auto locker = std::make_unique<SEARCHRECORD>();
        locker->PeerId = std::string(kLockerPeerId);
        locker->Address = std::string(kLockerSourceAddress);
        locker->Size = -1;
        locker->Quantity = 1;
        locker->Path = first.Path;
        locker->FileId = first.FileId;
        locker->Title = first.Title;
        locker->Artist = first.Artist;
        locker->Album = first.Album;
        locker->Track = first.Track;
        locker->BitrateText = first.BitrateText;
        locker->LengthText = first.LengthText;
        sources.push_back(std::move(locker));
    }
    row->sources = std::move(sources);
    rows_.push_back(std::move(row));
    if (view) view->rowAdded(*rows_.back());
    return rows_.back().get();
}

void TransferQueue::markWaiting(DownloadRow& row) {
    row.status = WaitingStatus();
    if (search) search->RemoveBackgroundQueries(row.id);
    if (view) {
        view->rowWaiting(row);
        view->rowChanged(row);
    }
}

void TransferQueue::Tick() {
    ++ticks_;
    if (ticks_ % 2 == 0) {
        for (auto& row : rows_) {
            if (row->status != SearchingStatus()) continue;
            bool pending = false;
            if (search) {
                auto& results = search->BackgroundResults;
                // Walking down lets a match be erased without shifting the indexes still to visit;
                // matches at 1 and 4 are appended as 4, then 1.
                for (size_t i = results.size(); i-- > 0;) {
                    if (results[i]->Query != row->id) continue;
                    row->sources.push_back(std::move(results[i]));
                    results.erase(results.begin() + static_cast<long>(i));
                }
                pending = std::any_of(search->BackgroundQueries.begin(), search->BackgroundQueries.end(),
                                      [&](const auto& q) { return q.text == row->id; });
            }
            if (row->sources.size() > 1) row->speed = std::to_string(row->sources.size()) + Ansi("개");
            // An imported row starts with one source of its own, so two mean that at least one
            // peer answered. Without a peer search nothing is pending, and the row moves on at the
            // next even tick.
            if (row->sources.size() >= 2 || !pending) markWaiting(*row);
        }
    }

    // Only the first waiting row, and only when a slot within the limit is free.
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [](const auto& r) { return r->status == WaitingStatus() && !r->download; });
    if (it == rows_.end()) return;
    DownloadRow& row = **it;
    int slot = -1;
    for (int i = 0; i < maxDownloads_; ++i)
        if (!slots_[static_cast<size_t>(i)]) {
            slot = i;
            break;
        }
    if (slot < 0) return;
    if (row.sources.empty()) {
        // Nothing to fetch from: the row fails rather than holding a slot.
        row.status = Ansi("실패");
        if (view) view->rowChanged(row);
        return;
    }
    makeFolder(settings_.downloadFolder);
    makeFolder(settings_.cacheFolder);
    PlaylistEntry* entry = view ? view->entryFor(row) : nullptr;
    auto* d = new TDownload(*this, settings_, dispatcher_);
    // Entered before the start, because these three are what downloadEnded undoes; a failed start
    // undoes them by hand below.
    row.download = d;
    slots_[static_cast<size_t>(slot)] = d;
    ++liveCount_;
    // The sources are given away here, so the row cannot be started a second time from its own
    // list.
    if (!d->StartDownload(std::move(row.sources), reinterpret_cast<TransferRow*>(&row), entry,
                          kDownloadTransfer | kDownloadToFolder)) {
        // A thread that could not start has deleted itself.
        slots_[static_cast<size_t>(slot)] = nullptr;
        row.download = nullptr;
        --liveCount_;
        row.status = Ansi("실패");
        if (view) view->rowChanged(row);
    }
}

// Undoes the cast made in Tick, so the two must change together. Null means that the download has
// no row.
DownloadRow* TransferQueue::rowOf(const TDownload& d) { return reinterpret_cast<DownloadRow*>(d.Row()); }

// An empty speed or name keeps the column as it was, while the status is replaced even by an empty
// text. The view's entry is updated even when the row is gone.
void TransferQueue::downloadRowsUpdate(TDownload& d, const std::string& status, const std::string& speed,
                                       const std::string& name) {
    if (view) view->entryUpdate(d, status, speed, name);
    DownloadRow* row = rowOf(d);
    if (!row) return;
    row->status = status == "100%" ? CompleteStatus() : status;
    if (!speed.empty()) row->speed = speed;
    if (!name.empty()) row->name = name;
    if (view) view->rowChanged(*row);
}

void TransferQueue::releaseFile(TDownload& d, const std::string& path) {
    if (view) view->releaseFile(d, path);
}

void TransferQueue::downloadFinished(TDownload& d, const CMP3Data& record) {
    ++completed_;
    DownloadRow* row = rowOf(d);
    if (row) {
        // For an imported song this replaces the re-query text with the file id.
        row->id = d.FileId();
        row->name = FileBaseName(d.TargetPath());
        row->path = d.TargetPath();
    }
    if (view) view->downloadFinished(d, row, record);
}

// The count drops even when DeleteRow has already emptied the slot and removed the row; otherwise
// StopAll would wait for a thread that is gone.
void TransferQueue::downloadEnded(TDownload& d) {
    --liveCount_;
    for (auto& s : slots_)
        if (s == &d) s = nullptr;
    for (auto& row : rows_)
        if (row->download == &d) {
            row->download = nullptr;
            if (view) view->downloadEnded(*row);
        }
}

int TransferQueue::runningDownloads() const {
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](TDownload* d) { return d && d->Running(); }));
}

void TransferQueue::SetOrder(const std::vector<DownloadRow*>& order) { ReorderRows(rows_, order); }

// The pointer is looked up before it is used, so null or a row already erased changes nothing. The
// view hears of it first, while the row can still be read.
void TransferQueue::DeleteRow(DownloadRow* row) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; });
    if (it == rows_.end()) return;
    if (view) view->rowDeleting(*row);
    if (row->download) {
        // Freeing the slot here lets the next tick start another song while this thread is still
        // winding down; liveCount_ keeps counting it until downloadEnded.
        for (auto& s : slots_)
            if (s == row->download) s = nullptr;
        row->download->StopDownload();
    }
    if (row->status == SearchingStatus() && search) search->RemoveBackgroundQueries(row->id);
    rows_.erase(it);
}

void TransferQueue::StopAll(uint32_t timeoutMs) {
    for (TDownload* d : slots_)
        if (d) d->StopDownload();
    // Pumping matters: the count falls in downloadEnded, a UI-thread call that a plain blocking
    // wait would hold up.
    auto& ui = dispatcher_ ? *dispatcher_ : platform::UiDispatcher::instance();
    ui.pumpUntil([this] { return liveCount_.load() == 0; }, timeoutMs);
}

const CMP3Data* TransferQueue::findInLibrary(const std::string& fileId) {
    return libraryDb ? libraryDb->FindByFileID(fileId) : nullptr;
}

void TransferQueue::queueRequery(const std::string& query) {
    if (search) search->AddBackgroundQuery(query);
}

void TransferQueue::addSearchingRow(std::unique_ptr<SEARCHRECORD> lockerSource) {
    auto row = std::make_unique<DownloadRow>();
    row->name = FileBaseName(lockerSource->Path);
    row->status = SearchingStatus();
    row->id = lockerSource->Query;
    row->sources.push_back(std::move(lockerSource));
    rows_.push_back(std::move(row));
    if (view) view->rowAdded(*rows_.back());
}

}  // namespace tn::sharing
