/*
 * Reads audio files on several threads and hands them back in the order they were submitted.
 * Submit appends a slot, run claims a batch of slots on one device and reads it without the lock,
 * and Take removes the front slot once it is done. mutex_ guards the slots and counters; work_
 * wakes readers and done_ wakes the caller of Take. Stop ends the work early, while only the
 * destructor ends the threads.
 */
#include "sharing/ScanReaders.h"

#include <sched.h>

#include <algorithm>

#include "audio/mpeg/CDecMP3.h"
#include "sharing/DiskText.h"

namespace tn::sharing {

bool ProbeAudioFile(const std::string& path) {
    const auto disk = ToDiskPath(path);
    if (!disk) return false;
    const auto decoder = std::make_unique<CDecMP3>();
    // Any probe result other than 1 counts as not audio.
    return decoder->ProbeFile(disk->c_str()) == 1;
}

// Uses the cores this process may run on, falling back to the hardware count and at least 1. A
// setting can only lower that: on 4 cores, 8 gives 4, 2 gives 2 and 0 gives 4.
int ScanReaders::ReaderCount(int setting) {
    cpu_set_t cpus;
    int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    if (cores <= 0) cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return setting > 0 ? std::min(setting, cores) : cores;
}

int ScanReaders::PerDevice(int setting) { return setting > 0 ? setting : 4; }

ScanReaders::ScanReaders(int readers, int perDevice, const std::atomic<int>& stop)
    : readers_(std::max(readers, 1)),
      perDevice_(std::max(perDevice, 1)),
      maxInHand_(static_cast<size_t>(std::max(readers, 1)) * kBatch * 4),
      stop_(stop) {}

ScanReaders::~ScanReaders() {
    {
        std::lock_guard lock(mutex_);
        // run looks at this flag only between batches, so the joins below wait for reads in
        // progress.
        ending_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
}

void ScanReaders::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a thread between its check and its wait cannot miss the wake-up.
        stopping_ = true;
    }
    work_.notify_all();
    done_.notify_all();
}

// Submit does not enforce this limit; the caller has to ask before adding more.
bool ScanReaders::Full() {
    std::lock_guard lock(mutex_);
    return slots_.size() >= maxInHand_;
}

size_t ScanReaders::InHand() {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

bool ScanReaders::Submit(std::unique_ptr<ScanFile> file) {
    {
        std::lock_guard lock(mutex_);
        // A refused file is destroyed with the parameter.
        if (stopped()) return false;
        // Threads start with the first file, so an unused object has none.
        if (threads_.empty())
            for (int i = 0; i < readers_; ++i) threads_.emplace_back([this] { run(); });
        slots_.push_back(Slot{std::move(file), false, false});
        // No reader is woken until a batch has gathered, unless part batches are being accepted.
        if (++untaken_ < kBatch && !takesPartBatch()) return true;
    }
    work_.notify_one();
    return true;
}

// Only the front slot is considered, which keeps the order: a later file that is done waits for
// those before it. Null means stopped, nothing in hand, or, without wait, a front file still
// unread.
std::unique_ptr<ScanFile> ScanReaders::Take(bool wait) {
    std::unique_lock lock(mutex_);
    std::unique_ptr<ScanFile> file;
    for (;;) {
        if (stopped() || slots_.empty()) break;
        if (slots_.front().done) {
            file = std::move(slots_.front().file);
            slots_.pop_front();
            break;
        }
        if (!wait) break;
        // The flag lets this wake-up go out once per wait, not on each pass of the loop.
        if (!waiting_) {
            waiting_ = true;
            work_.notify_all();  // no more files come until this one is read: start on what there is
        }
        done_.wait(lock);
    }
    waiting_ = false;
    return file;
}

void ScanReaders::run() {
    std::unique_lock lock(mutex_);
    std::vector<Slot*> batch;
    std::vector<ScanFile*> files;
    for (;;) {
        if (ending_) return;
        batch.clear();
        // Once stopped, readers claim nothing more and sleep until the destructor sets ending_.
        if (!stopped() && (untaken_ >= kBatch || takesPartBatch()))
            for (Slot& s : slots_) {
                if (s.taken) continue;
                // The first file needs a device with a reader place free; the others must share
                // its device. For devices A, B, A with A fully occupied, the batch is just B.
                const bool fits = batch.empty() ? reading_[s.file->device] < perDevice_
                                                : s.file->device == batch.front()->file->device;
                if (fits) batch.push_back(&s);
                if (batch.size() == kBatch) break;
            }
        if (batch.empty()) {
            work_.wait(lock);
            continue;
        }
        // The slots stay where they are until they are done: a deque keeps its elements in
        // place while others come and go at its ends.
        const dev_t device = batch.front()->file->device;
        ++reading_[device];
        ++busy_;
        untaken_ -= batch.size();
        files.clear();
        for (Slot* s : batch) {
            // Marked before the lock is released, so no other reader claims the same slot.
            s->taken = true;
            files.push_back(s->file.get());
        }
        lock.unlock();
        ReadScanFiles(files.data(), files.size(), stop_);
        lock.lock();
        --reading_[device];
        --busy_;
        // Done means handled, not loaded: files that failed or were cut short by a stop are marked
        // too, so Take's caller must check probed and loaded.
        for (Slot* s : batch) s->done = true;
        done_.notify_all();
        work_.notify_all();  // the device has room for another reader
    }
}

void ReadScanFile(ScanFile& file, const std::atomic<int>& stop) {
    if (stop.load(std::memory_order_relaxed)) return;
    file.probed = ProbeAudioFile(file.folder + file.name);
    if (!file.probed || stop.load(std::memory_order_relaxed)) return;
    file.loaded = file.record.LoadFromFile(file.folder, file.name, true, &stop);
}

// Probes the files one by one, then reads the information of those that passed in a single call. A
// stop before that call leaves loaded untouched for the whole batch.
void ReadScanFiles(ScanFile* const* files, size_t count, const std::atomic<int>& stop) {
    if (count == 1) return ReadScanFile(*files[0], stop);
    std::vector<CMP3Data*> records;
    std::vector<ScanFile*> audio;
    for (size_t i = 0; i < count; ++i) {
        if (stop.load(std::memory_order_relaxed)) return;
        ScanFile& file = *files[i];
        file.probed = ProbeAudioFile(file.folder + file.name);
        if (!file.probed) continue;
        file.record.SetFolder(file.folder);
        file.record.SetFileName(file.name);
        records.push_back(&file.record);
        audio.push_back(&file);
    }
    if (stop.load(std::memory_order_relaxed)) return;
    // Starts out all false, and its indexes follow audio, not files: if the second of three files
    // fails its probe, read[1] belongs to the third.
    const auto read = std::make_unique<bool[]>(records.size());
    CMP3Data::ReadFileInfos(records.data(), records.size(), &stop, read.get());
    for (size_t i = 0; i < audio.size(); ++i) audio[i]->loaded = read[i];
}

}  // namespace tn::sharing
