// The library scan with its readers on other threads: the same records, bytes and order as a
// scan on one thread, and a stop that leaves no reader behind and no record half-read.

#include "sharing/ScanReaders.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "sharing/CMP3Database.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "tools/testkit/TestKit.h"

using tn::sharing::ScanReaders;
using tn::testkit::TempDir;
using tn::testkit::writeFile;

namespace {

int threadsRunning() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// The threads of this process before a scan. A sanitizer may start a thread of its own with the
// first thread the process makes, so one thread comes and goes before the count.
int threadsBeforeAScan() {
    std::thread([] {}).join();
    return threadsRunning();
}

// The files opened and closed in some folders, as the kernel reports them, in order.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<std::filesystem::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const auto& f : folders) {
            const int wd = ::inotify_add_watch(fd_, f.c_str(), IN_OPEN | IN_CLOSE);
            if (wd >= 0) folders_[wd] = f.filename().string() + "/";
        }
    }
    ~OpenWatch() { ::close(fd_); }
    struct Event {
        std::string file;  // folder's last name + "/" + file name
        bool opened;
    };
    std::vector<Event> Take() {
        std::vector<Event> out;
        alignas(inotify_event) char buffer[65536];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && !(e->mask & IN_ISDIR)) out.push_back(Event{folders_[e->wd] + e->name, bool(e->mask & IN_OPEN)});
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return out;
    }
    std::set<std::string> Opened() {
        std::set<std::string> out;
        for (const Event& e : Take())
            if (e.opened) out.insert(e.file);
        return out;
    }

private:
    int fd_;
    std::map<int, std::string> folders_;
};

std::string Mp3(uint32_t seed, size_t bytes = 40000) { return fixtures::Frames(fixtures::Header{}, 417, bytes, seed); }

// Songs in three folders with tags, an ID3v2 block, a VBR header, files named like songs that are
// none (junk, a FIFO), and a library file from an earlier scan with unchanged, changed and
// spoilt files.
class ScanCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        root = dir.path().string() + "/";
        for (const char* sub : {"a", "b/c", "d"}) fs::create_directories(dir / sub);
        for (int i = 0; i < 24; ++i) {
            std::string bytes = Mp3(uint32_t(i));
            if (i % 3 == 0)
                bytes += fixtures::Id3v1("Title " + std::to_string(i), "Artist", "Album", 0, uint8_t(i), 13);
            if (i % 5 == 0) {
                const uint8_t size[4] = {0, 0, 2, 0};
                bytes = fixtures::Id3v2(size, 256) + bytes;
            }
            const char* folder = i % 3 == 0 ? "a/" : i % 3 == 1 ? "b/c/" : "d/";
            put(folder + std::string("song ") + std::to_string(i) + ".mp3", bytes);
        }
        std::string vbr = Mp3(99, 60000);
        fixtures::PutVbrTag(vbr, 36, "Xing", 120);
        put("d/vbr.mp3", vbr);
        put("a/junk.mp3", std::string(40000, 'x'));
        ASSERT_EQ(::mkfifo((dir / "b/pipe.mp3").c_str(), 0644), 0);

        // The earlier scan's library, then changes on disk.
        CMP3Database earlier;
        earlier.SetScanThreads(1);
        earlier.SetFolders(root);
        earlier.ScanFolders();
        libraryText = earlier.ToText();
        touch("a/song 0.mp3", 1300000000);                 // changed: read again
        put("d/song 2.mp3", std::string(40000, 'y'), 1300000001);  // spoilt: no longer probes, kept
        put("a/song 3.mp3", Mp3(300), 1179147909);         // new bytes, same time: kept
        put("b/c/new.mp3", Mp3(400));                      // new
    }

    void put(const std::string& rel, const std::string& bytes, time_t mtime = 1179147909) {
        writeFile(dir / rel, bytes);
        touch(rel, mtime);
    }
    void touch(const std::string& rel, time_t mtime) {
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / rel).c_str(), times, 0), 0);
    }

    struct Result {
        std::string text;                   // the library file the scan leaves
        std::vector<std::string> notified;  // in order
    };
    // A scan of the corpus from the earlier library; stopAfter > 0 stops it at that many reports.
    Result scan(int threads, int stopAfter = 0) {
        CMP3Database db;
        db.Parse(libraryText);
        db.SetFolders(root);
        db.SetScanThreads(threads);
        Result result;
        db.SetNotify([&](CMP3Data* r) {
            result.notified.push_back(r->GetPath());
            if (stopAfter > 0 && int(result.notified.size()) == stopAfter) db.RequestStop();
        });
        db.ScanFolders();
        result.text = db.ToText();
        return result;
    }

    TempDir dir{"scan-readers"};
    std::string root;
    std::string libraryText;
};

TEST_F(ScanCorpus, RecordsAreTheOneThreadScansByteForByte) {
    const Result alone = scan(1);
    EXPECT_EQ(alone.notified, (std::vector<std::string>{root + "a/song 0.mp3", root + "b/c/new.mp3"}));
    EXPECT_NE(alone.text.find("FN=vbr.mp3\n"), std::string::npos);
    for (const int threads : {0, 2, 4, 8}) {
        SCOPED_TRACE(threads);
        const Result many = scan(threads);
        EXPECT_EQ(many.text, alone.text);
        EXPECT_EQ(many.notified, alone.notified);
    }
}

TEST_F(ScanCorpus, AStopLeavesNoReaderAndNoHalfReadRecord) {
    const int before = threadsBeforeAScan();
    for (const int stopAfter : {1, 2}) {
        SCOPED_TRACE(stopAfter);
        const Result alone = scan(1, stopAfter);
        const Result many = scan(4, stopAfter);
        EXPECT_EQ(many.text, alone.text);
        EXPECT_EQ(many.notified, alone.notified);
        EXPECT_EQ(threadsRunning(), before);
    }
}

// A first scan whose readers digest files side by side: files whose audio ends anywhere in a
// block or a piece, fewer and more than a batch on a device, with tags before and after the
// audio, give the one-thread scan's records in its order.
TEST(ScanReads, FilesOfEverySizeSideBySideGiveTheOneThreadScansRecords) {
    TempDir dir{"scan-sizes"};
    const std::string root = dir.path().string() + "/";
    std::filesystem::create_directories(dir / "x");
    std::filesystem::create_directories(dir / "y");
    const size_t sizes[] = {417, 418, 4170, 40000, 65535, 65536, 65600, 131071, 131072, 131073, 300007, 700001};
    int n = 0;
    for (const size_t size : sizes)
        for (int copy = 0; copy < 3; ++copy, ++n) {
            std::string bytes = Mp3(uint32_t(n), size);
            if (n % 4 == 1) bytes += fixtures::Id3v1("T" + std::to_string(n), "A", "B", 0, uint8_t(n), 1);
            if (n % 4 == 2) {
                const uint8_t id3Size[4] = {0, 0, 1, 3};
                bytes = fixtures::Id3v2(id3Size, 131) + bytes;
            }
            writeFile(dir / ((n % 2 ? "x/" : "y/") + std::to_string(1000 + n) + ".mp3"), bytes);
        }
    auto scan = [&](int threads) {
        CMP3Database db;
        db.SetFolders(root);
        db.SetScanThreads(threads);
        db.ScanFolders();
        return std::pair(db.GetCount(), db.ToText());
    };
    const auto alone = scan(1);
    EXPECT_EQ(alone.first, n - 6);  // a frame or two is too short to be taken for a song
    for (const int threads : {0, 2, 3}) EXPECT_EQ(scan(threads), alone) << threads;
}

// A stop from another thread while the readers digest large files: what the scan leaves is what
// a scan on one thread leaves when stopped after as many files.
TEST(ScanStop, FromAnotherThreadMidDigest) {
    TempDir dir{"scan-stop"};
    const std::string root = dir.path().string() + "/";
    for (int i = 0; i < 12; ++i) writeFile(dir / ("big " + std::to_string(10 + i) + ".mp3"), Mp3(uint32_t(i), 6 << 20));
    const int before = threadsBeforeAScan();

    CMP3Database db;
    db.SetFolders(root);
    db.SetScanThreads(4);
    bool asked = false;
    db.SetNotify([&](CMP3Data*) {
        // The first file is in; the other readers began theirs with it and are digesting.
        if (asked) return;
        asked = true;
        std::thread([&] { db.RequestStop(); }).join();
    });
    db.ScanFolders();
    EXPECT_EQ(threadsRunning(), before);
    ASSERT_EQ(db.GetCount(), 1);

    CMP3Database alone;
    alone.SetFolders(root);
    alone.SetScanThreads(1);
    alone.SetNotify([&](CMP3Data*) { alone.RequestStop(); });
    alone.ScanFolders();
    EXPECT_EQ(db.ToText(), alone.ToText());
    EXPECT_EQ(std::strlen(db.GetRecord(0)->GetFileID()), 32u);
}

// Files that go while the readers are at work are left out as a scan on one thread leaves them
// out: whatever was read whole is in the library, nothing else.
TEST(ScanStop, FilesThatVanishMidScan) {
    TempDir dir{"scan-vanish"};
    const std::string root = dir.path().string() + "/";
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back(dir / ("s" + std::to_string(100 + i) + ".mp3"));
        writeFile(files.back(), Mp3(uint32_t(i), 200000));
    }
    CMP3Database db;
    db.SetFolders(root);
    db.SetScanThreads(4);
    std::vector<std::string> notified;
    db.SetNotify([&](CMP3Data* r) {
        notified.push_back(r->GetPath());
        if (notified.size() == 1)
            for (const auto& f : files) std::filesystem::remove(f);
    });
    db.ScanFolders();
    ASSERT_GE(db.GetCount(), 1);
    ASSERT_EQ(size_t(db.GetCount()), notified.size());
    for (int i = 0; i < db.GetCount(); ++i) {
        const CMP3Data& r = *db.GetRecord(i);
        EXPECT_EQ(r.GetPath(), notified[size_t(i)]);
        EXPECT_EQ(r.GetFileID(), fixtures::ExternalMd5(Mp3(uint32_t(std::stoi(r.GetFileName() + 1) - 100), 200000)));
    }
}

// Files the scan has no use for are not opened: a record's file unchanged since its time (even
// with other bytes), a pipe. A changed, spoilt or new file is read, on one thread or several.
TEST_F(ScanCorpus, OnlyFilesThatMayChangeTheLibraryAreOpened) {
    const std::set<std::string> read = {"song 0.mp3", "song 2.mp3", "junk.mp3", "new.mp3"};
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        OpenWatch watch({dir / "a", dir / "b", dir / "b/c", dir / "d"});
        scan(threads);
        std::set<std::string> names;
        for (const std::string& f : watch.Opened()) names.insert(f.substr(f.find('/') + 1));
        EXPECT_EQ(names, read);
    }
}

// A full library takes no new file, so it reads none; a record's changed file is still read
// again, so that its file id names the bytes that are there now.
TEST(ScanReads, AFullLibraryStillRefreshesItsChangedFiles) {
    TempDir dir{"scan-full"};
    const std::string root = dir.path().string() + "/";
    writeFile(dir / "known.mp3", Mp3(1));
    writeFile(dir / "new.mp3", Mp3(2));
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        CMP3Database db;
        db.SetFolders(root);
        ASSERT_TRUE(db.Add(std::make_unique<CMP3Data>()));
        db.GetRecord(0)->SetFolder(root);
        db.GetRecord(0)->SetFileName("known.mp3");
        db.GetRecord(0)->SetFileTime("2001/01/01-00:00:00");
        for (int i = 1; i < CMP3Database::kMaxRecords; ++i) {
            auto r = std::make_unique<CMP3Data>();
            r->SetFolder("/elsewhere/");
            r->SetFileName("song " + std::to_string(i) + ".mp3");
            ASSERT_TRUE(db.Add(std::move(r)));
        }
        db.SetScanThreads(threads);
        OpenWatch watch({dir.path()});
        db.ScanFolders();
        EXPECT_EQ(watch.Opened(), std::set<std::string>{dir.path().filename().string() + "/known.mp3"});
        EXPECT_EQ(db.GetCount(), CMP3Database::kMaxRecords);
        EXPECT_EQ(db.GetRecord(0)->GetFileID(), fixtures::ExternalMd5(Mp3(1)));
    }
}

// However many readers there are, no more of them read one device at once than it allows (each
// with at most a batch of files open), and no more readers run than the cores this process may
// use.
TEST(ScanReaders, NoMoreReadersOnOneDeviceThanItAllows) {
    TempDir dir{"scan-device"};
    const std::string root = dir.path().string() + "/";
    for (int i = 0; i < 48; ++i) writeFile(dir / ("s" + std::to_string(100 + i) + ".mp3"), Mp3(uint32_t(i), 1 << 20));
    cpu_set_t cpus;
    ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
    const int cores = CPU_COUNT(&cpus), before = threadsBeforeAScan();
    for (const int setting : {0, 2, 3, 1000}) {
        SCOPED_TRACE(setting);
        CMP3Database db;
        db.SetFolders(root);
        db.SetScanThreads(setting);
        int threads = 0;
        db.SetNotify([&](CMP3Data*) { threads = std::max(threads, threadsRunning() - before); });
        OpenWatch watch({dir.path()});
        db.ScanFolders();
        ASSERT_EQ(db.GetCount(), 48);
        EXPECT_LE(threads, cores);
        std::map<std::string, int> open;
        int most = 0;
        for (const auto& e : watch.Take()) {
            int& n = open[e.file];
            n += e.opened ? 1 : -1;
            int files = 0;
            for (const auto& [name, count] : open) files += count > 0;
            most = std::max(most, files);
        }
        const int reading = std::min(tn::sharing::ScanReaders::ReaderCount(setting), tn::sharing::ScanReaders::PerDevice(setting));
        EXPECT_LE(most, reading * int(tn::sharing::ScanReaders::kBatch));
        EXPECT_GE(most, 1);
    }
}

}  // namespace
