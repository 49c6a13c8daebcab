// CPlaylist: adding songs, folders and lists, reading tags, writing ".PLA" lists.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "sharing/DiskText.h"
#include "standalone-player/CPlaylist.h"

namespace tn::lumeo {

namespace {

// A list longer than this is no list of 8,192 songs.
constexpr size_t kMaxListBytes = size_t(32) << 20;
// Folders deeper than this below the one added are passed over.
constexpr int kMaxDepth = 64;
constexpr size_t kTagBytes = 128;

// The whole file when it is a regular one (a FIFO or device never blocks the program).
std::optional<std::string> ReadListFile(const std::string& disk) {
    platform::UniqueFd fd(::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text(std::min<size_t>(size_t(st.st_size), kMaxListBytes), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    text.resize(got);
    return text;
}

// Calls fn with each line, without its "\n" or "\r\n"; stops when fn returns false.
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!fn(line)) return;
        from = end + 1;
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view FileNamePart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A tag text: its 30 bytes up to a NUL, at most 29 of them, without trailing blanks.
void TagText(char (&field)[32], const uint8_t* bytes) {
    size_t n = 0;
    while (n < 30 && bytes[n] != 0) ++n;
    std::string text = platform::CutAnsiText(std::string_view(reinterpret_cast<const char*>(bytes), n), 29);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    SetField(field, text);
}

}  // namespace

// What one add collects before it joins the list.
struct CPlaylist::Pending {
    std::vector<std::unique_ptr<PlaylistEntry>> entries;
    std::set<FileId> visited;  // folders and ".M3U" lists being read: no loops
    bool full = false;         // an add found no room: scans stop
};

std::unique_ptr<PlaylistEntry> CPlaylist::NewEntry() {
    if (spare_.empty()) return std::make_unique<PlaylistEntry>();
    std::unique_ptr<PlaylistEntry> e = std::move(spare_.back());
    spare_.pop_back();
    // Texts end at their first NUL: emptying them is enough.
    e->title[0] = e->artist[0] = e->album[0] = e->display[0] = e->path[0] = e->name[0] = '\0';
    e->track = -1;
    e->length = 0;
    e->selected = false;
    return e;
}

void CPlaylist::ReadTag(PlaylistEntry& e) {
    e.title[0] = e.artist[0] = e.album[0] = e.display[0] = '\0';
    e.track = -1;
    e.length = 0;
    const auto disk = sharing::ToDiskPath(e.path);
    if (!disk) return;
    platform::UniqueFd fd(::open(disk->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(kTagBytes)) return;
    uint8_t tag[kTagBytes];
    if (::pread(fd.get(), tag, kTagBytes, st.st_size - off_t(kTagBytes)) != ssize_t(kTagBytes)) return;
    if (std::memcmp(tag, "TAG", 3) != 0) return;
    TagText(e.title, tag + 3);
    TagText(e.artist, tag + 33);
    TagText(e.album, tag + 63);
    e.track = int8_t(tag[126]);
}

void CPlaylist::ReadEntryTag(int index) {
    // Tag fields are this thread's alone: the file is read without the mutex.
    if (index >= 0 && index < Count()) ReadTag(*entries_[size_t(index)]);
}

void CPlaylist::ReadAllTags() {
    for (auto& e : entries_) ReadTag(*e);
}

int CPlaylist::AddFileTo(Pending& batch, std::string_view path, bool readTag) {
    if (path.empty() || path.size() >= sizeof(PlaylistEntry::path) || path.find('\0') != std::string_view::npos)
        return 0;  // a path cut to fit would name another file
    if (Count() + int(batch.entries.size()) >= kMaxEntries) {
        batch.full = true;
        return 0;
    }
    std::unique_ptr<PlaylistEntry> e = NewEntry();
    SetField(e->path, path);
    SetField(e->name, FileNamePart(path));
    if (readTag) ReadTag(*e);
    batch.entries.push_back(std::move(e));
    return 1;
}

int CPlaylist::AddPathTo(Pending& batch, std::string_view path, int depth) {
    if (batch.full) return 0;
    const auto disk = sharing::ToDiskPath(path);
    if (!disk) return 0;
    struct stat st {};
    if (::stat(disk->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return AddFolderTo(batch, path, depth);
    const std::string ext = path.size() >= 4 ? platform::asciiUpper(path.substr(path.size() - 4)) : std::string();
    if (ext == ".MP3" || ext == ".MP2") return AddFileTo(batch, path, true);
    if (ext == ".PLA") return LoadPlaylistTo(batch, path);
    if (ext == ".M3U") return LoadM3UTo(batch, path, depth);
    return 0;
}

int CPlaylist::AddFolderTo(Pending& batch, std::string_view folder, int depth) {
    const auto disk = sharing::ToDiskPath(folder);
    struct stat st {};
    if (!disk || depth > kMaxDepth || ::stat(disk->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    if (!batch.visited.insert({st.st_dev, st.st_ino}).second) return 0;  // a link back up the tree
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(disk->c_str())) {
        while (const dirent* d = ::readdir(dir)) {
            const std::string_view name = d->d_name;
            if (name == "." || name == "..") continue;
            if (auto ansi = sharing::FromDiskName(name))
                names.push_back(std::move(*ansi));
            else
                std::fprintf(stderr, "lumeo: %s/%s: the name has no form in the program's code page; passed over\n",
                             disk->c_str(), d->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    const std::string base = std::string(folder) + (folder.ends_with('/') ? "" : "/");
    int added = 0;
    for (const std::string& name : names) {
        if (batch.full) break;
        added += AddPathTo(batch, base + name, depth + 1);
    }
    return added;
}

int CPlaylist::LoadPlaylistTo(Pending& batch, std::string_view path) {
    const auto disk = sharing::ToDiskPath(path);
    const auto text = disk ? ReadListFile(*disk) : std::nullopt;
    if (!text) return 0;
    int added = 0;
    // Where "SELECTED" and the tag lines go: before any entry of this list, the last entry the
    // list already had (none when it was empty); after an "ADD" the added entry, none when the
    // add was refused.
    PlaylistEntry* last = !batch.entries.empty() ? batch.entries.back().get() : entries_.empty() ? nullptr : entries_.back().get();
    batch.entries.reserve(batch.entries.size() + std::min(size_t(kMaxEntries), text->size() / 8));
    ForEachLine(*text, [&](std::string_view line) {
        const size_t keyEnd = size_t(std::find_if(line.begin(), line.end(), IsBlank) - line.begin());
        const std::string_view key = line.substr(0, keyEnd);
        std::string_view value = line.substr(keyEnd);
        while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
        // The key words are ASCII: a byte-wise comparison ignoring ASCII case is exact.
        auto is = [&](std::string_view word) {
            if (key.size() != word.size()) return false;
            for (size_t i = 0; i < word.size(); ++i)
                if ((key[i] & ~0x20) != word[i]) return false;  // the key words hold letters only
            return true;
        };
        if (is("ADD") || is("PLAY")) {
            if (batch.full) return false;  // nothing more can join
            const int ok = AddFileTo(batch, value, false);
            added += ok;
            last = ok ? batch.entries.back().get() : nullptr;
        } else if (last && is("SELECTED")) {
            Lock lock(mutex_);  // it may be an entry of the list already
            last->selected = true;
        } else if (last && is("TITLE")) {
            SetField(last->title, value);
        } else if (last && is("ARTIST")) {
            SetField(last->artist, value);
        } else if (last && is("ALBUM")) {
            SetField(last->album, value);
        }
        return true;
    });
    return added;
}

int CPlaylist::LoadM3UTo(Pending& batch, std::string_view path, int depth) {
    const auto disk = sharing::ToDiskPath(path);
    struct stat st {};
    if (!disk || depth > kMaxDepth || ::stat(disk->c_str(), &st) != 0) return 0;
    if (!batch.visited.insert({st.st_dev, st.st_ino}).second) return 0;  // a list that names itself
    const auto text = ReadListFile(*disk);
    if (!text) return 0;
    const std::filesystem::path folder = std::filesystem::path(std::string(path)).parent_path();
    int added = 0;
    ForEachLine(*text, [&](std::string_view line) {
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') return true;  // "#EXTINF" and other comments
        // Lists made on the other system separate with "\"; no CP949 character holds that byte.
        std::string item(line);
        std::replace(item.begin(), item.end(), '\\', '/');
        std::filesystem::path full = item.front() == '/' ? std::filesystem::path(item) : folder / item;
        added += AddPathTo(batch, full.lexically_normal().string(), depth + 1);
        return !batch.full;
    });
    return added;
}

int CPlaylist::Commit(Pending& batch) {
    Lock lock(mutex_);
    const int added = int(batch.entries.size());
    for (auto& e : batch.entries) entries_.push_back(std::move(e));
    batch.entries.clear();
    return added;
}

int CPlaylist::AddFile(std::string_view path, bool readTag) {
    Pending batch;
    AddFileTo(batch, path, readTag);
    return Commit(batch);
}

int CPlaylist::AddPath(std::string_view path) {
    Pending batch;
    AddPathTo(batch, path, 0);
    return Commit(batch);
}

int CPlaylist::AddFolder(std::string_view folder) {
    Pending batch;
    AddFolderTo(batch, folder, 0);
    return Commit(batch);
}

int CPlaylist::LoadPlaylistFile(std::string_view path) {
    Pending batch;
    LoadPlaylistTo(batch, path);
    return Commit(batch);
}

int CPlaylist::LoadM3U(std::string_view path) {
    Pending batch;
    LoadM3UTo(batch, path, 0);
    return Commit(batch);
}

bool ReplaceFileContents(const std::string& diskPath, std::string_view bytes) {
    static std::atomic<unsigned> serial{0};
    const std::string temp = diskPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    platform::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return false;
    bool ok = platform::WriteAll(fd.get(), bytes) && ::fdatasync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), diskPath.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool CPlaylist::SavePlaylistFile(std::string_view path, bool withMarks, bool withTags) const {
    const auto disk = sharing::ToDiskPath(path);
    if (!disk) return false;
    std::string text;
    text.reserve(entries_.size() * 80 + 16);
    text += "VERSION 10\r\n";
    for (const auto& e : entries_) {
        text.append("ADD ").append(e->path).append("\r\n");
        if (withMarks && e->selected) text += "SELECTED\r\n";
        if (!withTags) continue;
        if (e->title[0]) text.append("TITLE ").append(e->title).append("\r\n");
        if (e->artist[0]) text.append("ARTIST ").append(e->artist).append("\r\n");
        if (e->album[0]) text.append("ALBUM ").append(e->album).append("\r\n");
    }
    return ReplaceFileContents(*disk, text);
}

}  // namespace tn::lumeo
