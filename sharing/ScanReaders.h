#pragma once
// The readers of a library scan: a bounded pool of threads that probe, read and digest whole
// MP3 files for the scanning thread. The scanning thread hands files over in the library's
// order and takes them back in the same order, so that it alone changes the library, exactly as
// a scan on one thread does. A reader takes up to kBatch files of one device at a time and digests
// them side by side; it waits for a whole batch while the scanning thread is still handing files
// over and no other reader is at work. At most a given number of readers read one device at once
// (so a disk is not sought to death); files in hand are bounded. A stop ends every reader at its
// next piece of file; a file a stop cut short is never handed back. Nobody waits on a clock:
// a reader sleeps until a file, the stop or the end wakes it.
//
// Paths are program texts (CP949, "/" separators). Submit and Take: the scanning thread only.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sharing/CMP3Data.h"

namespace tn::sharing {

// Whether the decoder opens the file (a program text) and finds a first MPEG frame: what a scan
// takes as MPEG audio. Any thread.
bool ProbeAudioFile(const std::string& path);

// One file of a scan and what its reader found.
struct ScanFile {
    std::string folder, name;
    std::time_t lastWrite = 0;
    dev_t device = 0;
    bool probed = false;  // the decoder found a first frame
    bool loaded = false;  // the record was read (tags, stream, time, digest)
    CMP3Data record;      // folder + name read as the library reads a new file
};

// What a scan reads of a file: the probe, then (MPEG audio) the record with its digest. A stop
// ends it early, leaving a file of no use.
void ReadScanFile(ScanFile& file, const std::atomic<int>& stop);
// ReadScanFile of several distinct files, their digests side by side.
void ReadScanFiles(ScanFile* const* files, size_t count, const std::atomic<int>& stop);

class ScanReaders {
public:
    // Files a reader takes at once: the lanes of the side-by-side digest.
    static constexpr size_t kBatch = 8;

    // The readers' count for a setting (0: automatic): at most the cores this process may run on.
    static int ReaderCount(int setting);
    // How many readers may read one device at once for a setting: 4 when automatic.
    static int PerDevice(int setting);

    // The readers start with the first file; a stop (non-zero) ends their work.
    ScanReaders(int readers, int perDevice, const std::atomic<int>& stop);
    // Ends the readers and waits for them; files in hand are dropped.
    ~ScanReaders();
    ScanReaders(const ScanReaders&) = delete;
    ScanReaders& operator=(const ScanReaders&) = delete;

    // Stops as the stop flag does, and wakes every reader and a waiting Take to it. Any thread.
    void Stop();
    // Whether the most files are in hand: take the oldest before handing another over.
    bool Full();
    // Hands a file over. False when a stop came (the file is not taken).
    bool Submit(std::unique_ptr<ScanFile> file);
    // The oldest file handed over once it is read, in the order given; null when none is in hand
    // or (unless wait) the oldest is still being read, and always once a stop came.
    std::unique_ptr<ScanFile> Take(bool wait);
    size_t InHand();

private:
    struct Slot {
        std::unique_ptr<ScanFile> file;
        bool taken = false;  // by a reader
        bool done = false;
    };
    void run();
    // Whether a reader should start on fewer than a batch: the scanning thread waits for files,
    // or nobody reads.
    bool takesPartBatch() const { return waiting_ || busy_ == 0; }
    bool stopped() const { return stopping_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed) != 0; }

    const int readers_;
    const int perDevice_;
    const size_t maxInHand_;
    const std::atomic<int>& stop_;
    std::mutex mutex_;
    std::condition_variable work_;  // readers: a file to read, or the end
    std::condition_variable done_;  // the scanning thread: a file read
    std::deque<Slot> slots_;        // in the order handed over
    std::map<dev_t, int> reading_;  // readers at work per device
    size_t untaken_ = 0;            // handed over, not taken by a reader
    int busy_ = 0;                  // readers at work
    bool waiting_ = false;          // the scanning thread waits in Take
    bool ending_ = false;
    std::atomic<bool> stopping_{false};  // Stop() was called
    std::vector<std::thread> threads_;
};

}  // namespace tn::sharing
