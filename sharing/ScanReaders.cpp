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
    return decoder->ProbeFile(disk->c_str()) == 1;
}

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
      maxInHand_(static_cast<size_t>(std::max(readers, 1)) * 4),
      stop_(stop) {}

ScanReaders::~ScanReaders() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
}

void ScanReaders::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    done_.notify_all();
}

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
        if (stopped()) return false;
        if (threads_.empty())
            for (int i = 0; i < readers_; ++i) threads_.emplace_back([this] { run(); });
        slots_.push_back(Slot{std::move(file), false, false});
    }
    work_.notify_one();
    return true;
}

std::unique_ptr<ScanFile> ScanReaders::Take(bool wait) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopped() || slots_.empty()) return nullptr;
        if (slots_.front().done) {
            auto file = std::move(slots_.front().file);
            slots_.pop_front();
            return file;
        }
        if (!wait) return nullptr;
        done_.wait(lock);
    }
}

void ScanReaders::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (ending_) return;
        Slot* pick = nullptr;
        if (!stopped())
            for (Slot& s : slots_)
                if (!s.taken && reading_[s.file->device] < perDevice_) {
                    pick = &s;
                    break;
                }
        if (!pick) {
            work_.wait(lock);
            continue;
        }
        // The slot stays where it is until it is done: a deque keeps its elements in place
        // while others come and go at its ends.
        pick->taken = true;
        ScanFile& file = *pick->file;
        ++reading_[file.device];
        lock.unlock();
        ReadScanFile(file, stop_);
        lock.lock();
        --reading_[file.device];
        pick->done = true;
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

}  // namespace tn::sharing
