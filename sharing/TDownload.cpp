/*
 * Fetches one song from a list of sources, trying them in turn until a file arrives whole and its
 * audio digest fits. Execute calls RunTransfers, where each round picks a source, reserves a
 * temporary file, lets ReceiveFile fill it from a peer or the locker, and has Verify judge it. The
 * fetch result steers the loop: positive is a whole file, zero drops the source, negative means
 * busy and keeps it. The worker changes sources_, current_ and target_ inside Synchronize, as they
 * are shared with the UI thread. StopDownload ends pauses and socket calls from outside.
 */
#include "sharing/TDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "platform/Files.h"
#include "platform/Net.h"
#include "shell/AnsiText.h"
#include "shell/CHTTPGet.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"
#include "sharing/CMP3Data.h"
#include "sharing/CMP3Database.h"
#include "sharing/CMP3Tag.h"
#include "sharing/DiskText.h"
#include "sharing/MtpServer.h"

namespace tn::sharing {

namespace {

constexpr size_t kMaxNameBytes = 160;
constexpr int kMaxLockerSkips = 10;

// Folds A to Z by hand, so the result does not depend on the locale.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void removeFile(const std::string& path) {
    if (path.empty()) return;
    if (const auto disk = ToDiskPath(path)) ::unlink(disk->c_str());
}

// "a.b.c.d" strictly, or nothing.
std::optional<uint32_t> peerAddress(const std::string& text) { return platform::parseIPv4(text); }

// write may take only part of the data, so the loop goes on from where it stopped; a call broken
// by a signal is made again.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string fileNameOf(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Keeps the final slash, so folder and name joined give the path back: "/a/b.mp3" splits into
// "/a/" and "b.mp3". A path without a slash has an empty folder.
std::string folderOf(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

// Takes the last part of a peer's path after either kind of slash, so folders named by the peer,
// ".." among them, do not reach the disk. The fallback is used when nothing usable is left.
std::string SafeDownloadName(std::string_view peerPath, std::string_view fallback) {
    const size_t cut = peerPath.find_last_of("\\/");
    std::string name = StripFileNameChars(cut == std::string_view::npos ? peerPath : peerPath.substr(cut + 1));
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    // Cut whole characters only: a CP949 lead byte takes its trail byte with it.
    size_t keep = 0;
    while (keep < name.size()) {
        const size_t width = static_cast<unsigned char>(name[keep]) >= 0x81 ? 2 : 1;
        // A two-byte character starting at offset 159 would end at 161, over the limit of 160, so
        // the name is cut at 159.
        if (keep + width > kMaxNameBytes) break;
        keep += width;
    }
    // A lone lead byte at the end counts as two and puts keep one past the size; without the min,
    // resize would add a zero byte.
    name.resize(std::min(keep, name.size()));
    // A name the disk cannot spell would fail the download; one of nothing but dots is no name.
    const auto unusable = [](const std::string& s) {
        return s.find_first_not_of(". ") == std::string::npos || !ToDiskPath(s);
    };
    if (unusable(name)) {
        // The fallback goes through the same filter, and "download" stands in when that fails too.
        // The extension is added here because the fallback has none of its own, whereas a usable
        // peer name keeps its own ending.
        name = StripFileNameChars(fallback);
        std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
        if (unusable(name) || name.size() > kMaxNameBytes) name = "download";
        name += ".mp3";
    }
    return name;
}

// Returns an open descriptor that the caller must close, or -1. The path is written only on
// success.
int ReserveUniqueFile(const std::string& wanted, std::string_view extension, std::string* path) {
    // UniqueFilePath only looks; the exclusive create is what makes the name ours.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string candidate = UniqueFilePath(wanted, extension);
        const auto disk = candidate.empty() ? std::nullopt : ToDiskPath(candidate);
        if (!disk) return -1;
        const int fd = ::open(disk->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            *path = candidate;
            return fd;
        }
        // Somebody took the name between the look and the create, so the next round looks for
        // another. Other errors would only repeat and end the search at once.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Takes the sources in a circle: [A, B, C] becomes [B, C, A] and A is picked, the next call picks
// B. A current source marked Taken is erased and destroyed first, so the caller must replace its
// pointer with the result.
SEARCHRECORD* PickNextSource(ResultList& sources, SEARCHRECORD* current, const std::function<bool()>& stop) {
    if (sources.empty()) return nullptr;
    if (current && current->Taken) {
        auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.get() == current; });
        if (it != sources.end()) sources.erase(it);
        if (sources.empty()) return nullptr;
    }
    SEARCHRECORD* picked = nullptr;
    // Passes over locker records while there is another source to try. The bound ends the loop
    // when the list holds nothing but locker records; the last one reached is then used.
    for (int i = 0; i < kMaxLockerSkips; ++i) {
        std::rotate(sources.begin(), sources.begin() + 1, sources.end());
        picked = sources.back().get();
        if (sources.size() < 2 || !IsLockerRecord(*picked) || (stop && stop())) break;
    }
    return picked;
}

// ---- the thread ----------------------------------------------------------------------------

TDownload::TDownload(DownloadHost& host, DownloadSettings settings, platform::UiDispatcher* dispatcher)
    : platform::Thread(dispatcher), host_(host), settings_(std::move(settings)) {
    SetFreeOnTerminate(true);
}

TDownload::~TDownload() {
    if (file_ >= 0) ::close(file_);
}

bool TDownload::StartDownload(ResultList sources, TransferRow* row, PlaylistEntry* entry, int mode) {
    // A download object serves once: a thread that has been started is refused even after its run
    // is over.
    if (running_.load() || Started() || sources.empty()) return false;
    sources_ = std::move(sources);
    row_ = row;
    entry_ = entry;
    mode_.store(mode);
    running_.store(true);  // counted as running from here, so a slot is never handed out twice
    return Start();
}

// Does not wait for the thread. It sets the flag first and then breaks whatever the thread may be
// blocked in, a socket call or a pause.
void TDownload::StopDownload() {
    Terminate();
    {
        // A socket made after this sees Terminated() and is never opened.
        std::lock_guard lock(socketMutex_);
        socket_.Abort();
    }
    {
        // The empty lock has a purpose: a thread in Pause has either seen the flag or is already
        // waiting when the notify comes, so the wake-up is not lost.
        std::lock_guard lock(pauseMutex_);
    }
    pauseCv_.notify_all();
    row_ = nullptr;
    entry_ = nullptr;
}

void TDownload::Execute() {
    running_.store(true);
    if (!Terminated() && (mode_.load() & kDownloadTransfer)) RunTransfers();
    running_.store(false);
    // The host is told first, while the sources still exist, and they are cleared in the same step
    // on the UI thread.
    Synchronize([this] {
        host_.downloadEnded(*this);
        sources_.clear();
        current_ = nullptr;
    });
}

void TDownload::Pause(int ms) {
    std::unique_lock lock(pauseMutex_);
    pauseCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
}

void TDownload::CloseSocket() { socket_.Close(); }

void TDownload::RunTransfers() {
    SEARCHRECORD* first = nullptr;
    Synchronize([&] { first = sources_.front().get(); });
    // The first source sets the digest and the name for the whole download; a file from a later
    // source must match the same digest.
    fileId_ = first->FileId;
    const std::string name = SafeDownloadName(first->Path, first->FileId);
    bool good = false;

    for (;;) {
        if (Terminated()) break;
        SEARCHRECORD* next = nullptr;
        // current_ is replaced in the same step that may destroy its old record, so the UI thread
        // does not see a dangling pointer.
        Synchronize([&] { next = current_ = PickNextSource(sources_, current_, [this] { return Terminated(); }); });
        if (!next || Terminated()) break;

        expected_ = next->Size;
        position_ = 0;
        // Each attempt takes its own temporary name; a failed one leaves nothing behind.
        std::string reserved;
        file_ = ReserveUniqueFile(settings_.cacheFolder + name, ".tave", &reserved);
        int result = 0;
        // When no file could be reserved, result stays 0 and the source counts as failed.
        if (file_ >= 0) {
            Synchronize([&] { target_ = reserved; });
            result = ReceiveFile();
        }
        // The mark makes the next PickNextSource erase this source, so the loop ends once every
        // source has failed.
        if (result == 0) next->Taken = 1;
        if (result < 0) {
            int sources = 1;
            Synchronize([&] { sources = std::max<int>(1, static_cast<int>(sources_.size())); });
            // More sources mean a shorter wait before the next one is asked. With a back-off of
            // 10000 ms and 5 sources, ten slices of 200 ms make 2 seconds; between slices the stop
            // flag is tested.
            const int slice = settings_.busyBackoffMs / sources / 10;
            for (int i = 0; i < 10 && !Terminated(); ++i) Pause(slice);
        }
        if (result <= 0) {
            Pause(settings_.retryPauseMs);
            continue;
        }
        if (Verify()) {
            good = true;
            break;
        }
        SetRowStatus(Ansi("불량"), "", "");
        Synchronize([this] { DeletePartialFile(); });
        ++bad_;
        // A whole file with the wrong content will not get better, so its source is dropped like a
        // failed one.
        next->Taken = 1;
    }

    if (!good) {
        // One file that arrived but failed its check is enough to report the download as bad
        // instead of failed.
        SetRowStatus(bad_ > 0 ? Ansi("불량") : Ansi("실패"), "", "");
        Synchronize([this] { DeletePartialFile(); });
        return;
    }
    if (mode_.load() & kDownloadToFolder) {
        // A failed move does not fail the download: the file stays in the cache folder, and the
        // cleared bit records that.
        if (!MoveToDownloadFolder()) mode_.fetch_and(~kDownloadToFolder);
    }
    Synchronize([this] { OnFinished(); });
}

bool TDownload::Verify() {
    CMP3Tag tag;
    if (!tag.Open(target_)) return false;
    tag.ReadStreamInfo();
    tag.Close();
    if (!tag.ComputeAudioMd5()) return false;
    // Without a searched digest, any file whose audio digest can be computed passes.
    return fileId_.empty() || equalsIgnoreAsciiCase(tag.GetAudioMd5().hex, fileId_);
}

bool TDownload::MoveToDownloadFolder() {
    std::string final;
    const int fd = ReserveUniqueFile(settings_.downloadFolder + fileNameOf(target_), ".mp3", &final);
    if (fd < 0) return false;
    const auto from = ToDiskPath(target_), to = ToDiskPath(final);
    bool moved = false;
    // The host is asked to let go of the file before its name changes.
    Synchronize([&] { host_.releaseFile(*this, target_); });
    // The reserved name is ours, so renaming over it replaces nobody's file.
    if (from && to && ::rename(from->c_str(), to->c_str()) == 0) {
        ::close(fd);
        Synchronize([&] { target_ = final; });
        return true;
    }
    // rename does not work across file systems. The copy goes through the descriptor already held
    // on the reserved name.
    if (from) {
        // Another file system: copy into the reserved file.
        const int in = ::open(from->c_str(), O_RDONLY | O_CLOEXEC);
        moved = in >= 0;
        char buf[65536];
        while (moved) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0 || !writeAll(fd, buf, static_cast<size_t>(n))) moved = false;
        }
        if (in >= 0) ::close(in);
        // The copy must be on the disk before the cache file, the only other one, is deleted
        // below.
        if (moved) moved = ::fsync(fd) == 0;
    }
    ::close(fd);
    if (!moved) {
        removeFile(final);
        return false;
    }
    Synchronize([&] {
        // Deletes the cache copy by its old name and empties target_, so the new name has to be
        // set afterwards.
        DeletePartialFile();
        target_ = final;
    });
    return true;
}

// Returns 1 for a whole file, 0 for a failure and the fetch's negative code for a busy peer. On
// each of these ways file_ is closed, and unless the file is whole it is deleted too.
int TDownload::ReceiveFile() {
    SetRowStatus(Ansi("연결중"), "???", FileBaseName(target_));
    const bool locker = current_->Address == kLockerSourceAddress || current_->Address == kLockerResultAddress;
    const int fetched = locker ? FetchFromLocker() : FetchFromPeer();
    if (fetched <= 0) {
        ::close(file_);
        file_ = -1;
        Synchronize([this] { DeletePartialFile(); });
        return fetched;
    }
    long long remaining = expected_ - position_;
    // Room for the whole file first, so that a full disk fails the attempt instead of the body.
    if (!roomFor(remaining)) {
        CloseSocket();
        ::close(file_);
        file_ = -1;
        Synchronize([this] { DeletePartialFile(); });
        return 0;
    }
    startTick_ = platform::tickMs();
    uint32_t lastReport = startTick_;
    // The receive that ended the header may have brought the start of the file with it; those
    // bytes are written before the socket is read again.
    const char* block = buffer_.data() + headerLength_;
    size_t length = buffer_.size() - headerLength_;
    std::string chunk(kBufferSize, '\0');
    while (!Terminated()) {
        // Bytes past the announced size are not part of the file.
        const size_t take = static_cast<size_t>(std::min<long long>(static_cast<long long>(length), std::max(remaining, 0LL)));
        // A failed write leaves remaining above zero, so it ends below as an incomplete file. With
        // 1000 bytes remaining and 4096 received, 1000 are written and the loop ends.
        if (!writeAll(file_, block, take)) break;
        position_ += static_cast<long long>(take);
        remaining -= static_cast<long long>(take);
        if (remaining <= 0) break;
        const long n = socket_.Recv(chunk.data(), chunk.size());
        if (n <= 0) break;
        block = chunk.data();
        length = static_cast<size_t>(n);
        // Each report is a round trip to the UI thread, so they are kept at least half a second
        // apart.
        if (platform::tickMs() - lastReport > 500) {
            ReportProgress();
            lastReport = platform::tickMs();
        }
    }
    ReportProgress();
    CloseSocket();
    ::close(file_);
    file_ = -1;
    // A stop, a closed connection and a failed write all end here, and the part received is thrown
    // away.
    if (remaining != 0) {
        Synchronize([this] { DeletePartialFile(); });
        return 0;
    }
    return 1;
}

bool TDownload::ReadReplyHeader() {
    buffer_.clear();
    headerLength_ = 0;
    // The whole header must come within one receive time-out, so a peer that drips it a byte
    // at a time cannot hold the download; the file's receives get the full time-out again.
    const int timeout = settings_.receiveTimeoutMs;
    const uint32_t start = platform::tickMs();
    // Puts the full time-out back on every way out, including the early returns.
    struct Restore {
        CSocket& socket;
        int timeout;
        ~Restore() { socket.SetReceiveTimeout(timeout); }
    } restore{socket_, timeout};
    char buf[kBufferSize];
    // Header and early file bytes together stay within kBufferSize; a header that does not end
    // within it fails.
    while (buffer_.size() < kBufferSize && !Terminated()) {
        if (timeout >= 0) {
            const uint32_t spent = platform::tickMs() - start;
            if (spent >= static_cast<uint32_t>(timeout)) return false;
            socket_.SetReceiveTimeout(timeout - static_cast<int>(spent));
        }
        const long n = socket_.Recv(buf, kBufferSize - buffer_.size());
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<size_t>(n));
        const size_t end = buffer_.find("\r\n\r\n");
        if (end != std::string::npos) {
            headerLength_ = end + 4;
            return true;
        }
    }
    return false;
}

// Returns 1 with the socket open and the header in buffer_, 0 for a failure, or a negative value
// for a busy peer, which RunTransfers tries again later.
int TDownload::FetchFromPeer() {
    const auto addr = peerAddress(current_->Address);
    {
        std::lock_guard lock(socketMutex_);
        // Tested under the lock StopDownload aborts with, so a stop either finds this socket or
        // keeps it from being made.
        if (Terminated()) return 0;
        socket_.Create(true);
        socket_.SetReceiveTimeout(settings_.receiveTimeoutMs);
        socket_.remote.SetNetworkOrder(addr ? *addr : 0, settings_.peerPort);
    }
    if (!addr || !socket_.Connect(settings_.connectTimeoutMs) || Terminated()) {
        CloseSocket();
        return 0;
    }
    const std::string request = MtpFileRequest(current_->Path, 0, settings_.nick);
    if (socket_.Send(request.data(), request.size()) < 0 || !ReadReplyHeader()) {
        CloseSocket();
        return 0;
    }
    const std::string_view header(buffer_.data(), headerLength_);
    const size_t eol = header.find("\r\n");
    const std::string_view status = header.substr(0, eol);
    // A line that is not an MTP status counts as "file not found".
    std::string code = "102";
    if (status.size() >= 11 && status.substr(0, 8) == "MTP 1.0 ") code = std::string(status.substr(8, 3));
    if (code == "000") {
        MtpConnection reply;
        mtp_parse_header(reply, header);
        // The size must be a file size we can hold, near the searched one; we always ask from
        // the start.
        if (reply.fileSize < 1 || reply.fileSize > INT32_MAX || reply.position != 0 || !plausibleSize(reply.fileSize))
            code = "102";
        // Replaces the searched size, so the receive loop counts down what this peer really
        // announced.
        expected_ = reply.fileSize;
        position_ = 0;
    }
    if (code == "000") return 1;
    CloseSocket();
    if (code == "100" || code == "101") {
        SetRowStatus(Ansi("서버바쁨"), "", "");
        return code == "100" ? -1 : -2;
    }
    SetRowStatus(Ansi("파일없음"), "", "");
    return 0;
}

// Asks for the file by its digest, not by a path. The results mean the same as in FetchFromPeer,
// but there is no busy answer.
int TDownload::FetchFromLocker() {
    // The id goes into a request line: letters and digits only.
    if (fileId_.empty() || fileId_.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return 0;
    const auto endpoints = service::ServiceEndpoints::Current();
    const std::string path = service::ServiceEndpoints::LockerDownloadPath(fileId_);
    {
        std::lock_guard lock(socketMutex_);
        if (Terminated()) return 0;
        socket_.Create(true);
        socket_.SetRemoteHost(endpoints.lockerDownloadHost, endpoints.httpPort);
    }
    if (!socket_.Connect(settings_.connectTimeoutMs) || Terminated()) {
        CloseSocket();
        return 0;
    }
    socket_.SetReceiveTimeout(settings_.receiveTimeoutMs);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + endpoints.lockerDownloadHost + "\r\n\r\n";
    if (socket_.Send(request.data(), request.size()) < 0 || !ReadReplyHeader()) {
        CloseSocket();
        return 0;
    }
    const long long length = ParseContentLength(std::string_view(buffer_.data(), headerLength_), INT32_MAX);
    if (length <= 0 || !plausibleSize(length)) {
        CloseSocket();
        return 0;
    }
    expected_ = length;
    position_ = 0;
    return 1;
}

// Only growth is limited: a file smaller than the searched size passes, as the digest decides in
// the end.
bool TDownload::plausibleSize(long long announced) const {
    // A source without a searched size (the locker's own) has nothing to hold it to.
    return current_->Size <= 0 || announced <= static_cast<long long>(current_->Size) + kMaxSizeGrowth;
}

bool TDownload::roomFor(long long bytes) const {
    const auto space = settings_.freeSpace ? settings_.freeSpace(settings_.cacheFolder) : [this] {
        // Used when the settings bring no function of their own for the free space.
        const auto disk = ToDiskPath(settings_.cacheFolder);
        return disk ? platform::freeSpace(*disk) : std::nullopt;
    }();
    // When the system cannot tell, the writes will.
    return !space || static_cast<long long>(std::min<uint64_t>(*space, INT64_MAX)) >= bytes;
}

void TDownload::ReportProgress() {
    const long long expected = expected_ > 0 ? expected_ : 12582912;
    long long percent = position_ * 100 / expected;
    if (percent > 100) percent = 99 + percent / 100;
    long long seconds = static_cast<long long>((platform::tickMs() - startTick_) / 1000);
    // Counts a transfer of under a second as one second, which avoids dividing by zero: 512000
    // bytes in 0.4 seconds show as 500.00.
    if (seconds < 1) seconds = 1;
    const double speed = static_cast<double>(position_) / 1024.0 / static_cast<double>(seconds);
    // With nothing received yet the row keeps the status it had.
    if (speed > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", speed);
        SetRowStatus(std::to_string(percent) + "%", text + Ansi(" KB/초"), "");
    }
}

void TDownload::SetRowStatus(const std::string& status, const std::string& speed, const std::string& name) {
    Synchronize([&] {
        // The flag is tested on the UI thread, right before the call, so an update still queued
        // when the stop came does not reach the host.
        if (!Terminated()) host_.downloadRowsUpdate(*this, status, speed, name);
    });
}

// Called inside Synchronize, since it uses the host and target_. An empty target_ means there is
// nothing to delete, so RunTransfers may call it again after ReceiveFile already has.
void TDownload::DeletePartialFile() {
    if (target_.empty()) return;
    host_.releaseFile(*this, target_);
    removeFile(target_);
    // Once deleted the name is free for others: never delete by it again.
    target_.clear();
}

void TDownload::OnFinished() {
    auto record = std::make_unique<CMP3Data>();
    record->LoadFromFile(folderOf(target_), fileNameOf(target_), false);
    record->SetFileID(fileId_);
    // Copied before the library takes the record over, because the host is still told about it
    // below, with or without a library.
    const CMP3Data copy = *record;
    if (CMP3Database* library = host_.library()) library->Add(std::move(record));
    host_.downloadFinished(*this, copy);
}

}  // namespace tn::sharing
