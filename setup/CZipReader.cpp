/*
 * Reads zip archives from a file or from memory through minizip and unpacks entries to disk.
 * Opening first looks for the end record in the archive's tail; an archive that names no entries
 * counts as open but has no minizip handle, so moving to an entry fails there. The GoTo methods
 * choose minizip's current entry, and the information, read and extract methods act on that entry.
 * Extraction takes the entry's information, lets ReadCurrent feed the blocks to the new file, and
 * sets permissions and time only after a whole read.
 */
#include "setup/CZipReader.h"

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "setup/SetupPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace tn::setup {

namespace {

constexpr int kHostUnix = 3;
// The longest archive comment, 65535 bytes, plus the 22-byte end record before it: a tail of this
// length holds the record whatever the comment's size.
constexpr size_t kMaxTail = 65535 + 22;
// Bit 11 of an entry's flags marks its name as UTF-8.
constexpr uint16_t kUtf8NameFlag = 1 << 11;

unzFile zip(void* z)
{
    return static_cast<unzFile>(z);
}

}  // namespace

// An archive in memory, read through minizip's file functions.
struct CZipReader::Memory {
    std::string_view bytes;
    uint64_t position = 0;

    // The Memory passed as `opaque` becomes the stream that minizip hands to the other callbacks.
    static voidpf open(voidpf opaque, const void*, int) { return opaque; }
    static uLong read(voidpf, voidpf stream, void* buf, uLong size)
    {
        auto* m = static_cast<Memory*>(stream);
        // Near the end fewer bytes are given than asked for: with 100 bytes and position 90, a
        // request for 20 copies 10, and the next one 0.
        const uint64_t left = m->position < m->bytes.size() ? m->bytes.size() - m->position : 0;
        const uLong n = uLong(std::min<uint64_t>(left, size));
        std::memcpy(buf, m->bytes.data() + m->position, n);
        m->position += n;
        return n;
    }
    static uLong write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T tell(voidpf, voidpf stream) { return static_cast<Memory*>(stream)->position; }
    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto* m = static_cast<Memory*>(stream);
        uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            base = m->position;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            base = m->bytes.size();
        else if (origin != ZLIB_FILEFUNC_SEEK_SET)
            return -1;
        // Compared by subtraction because base + offset could wrap. The end itself is a valid
        // position: with 100 bytes, SEEK_END with offset 0 gives 100, while offset 1 fails since
        // 100 > 99. A negative offset arrives as a huge unsigned number and is refused.
        if (offset > m->bytes.size() || base > m->bytes.size() - offset)
            return -1;
        m->position = base + offset;
        return 0;
    }
    // Nothing to release: the reader owns the Memory and frees it after unzClose.
    static int close(voidpf, voidpf) { return 0; }
    static int error(voidpf, voidpf) { return 0; }
};

CZipReader::CZipReader() = default;

CZipReader::~CZipReader()
{
    Close();
}

std::optional<uint64_t> CZipReader::EndRecordEntries(std::string_view tail)
{
    // The record is 22 bytes and a comment, and ends the archive.
    for (size_t at = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; at-- > 0;) {
        // The scan runs backwards from the last place a record fits; a 27-byte tail is tried from
        // offset 5 down to 0, one under 22 bytes not at all.
        if (tail.compare(at, 4, "PK\x05\x06") != 0)
            continue;
        const auto u16 = [&](size_t o) { return uint16_t(uint8_t(tail[at + o]) | (uint8_t(tail[at + o + 1]) << 8)); };
        // The comment length at offset 20 must reach exactly to the end of the tail, so signature
        // bytes that merely occur inside a comment are normally passed over.
        if (at + 22 + u16(20) != tail.size())
            continue;
        // The total entry count, 16 bits wide. A Zip64 archive may hold 0xFFFF here instead of the
        // real number, which is enough for the callers, as they only ask whether it is 0.
        return u16(10);
    }
    return std::nullopt;
}

bool CZipReader::Open(const std::filesystem::path& path)
{
    Close();
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const size_t tailSize = size_t(std::min<off_t>(st.st_size, kMaxTail));
    std::string tail(tailSize, '\0');
    // An empty file passes this test with 0 of 0 bytes read and is turned down below for want of
    // an end record.
    if (::pread(fd.get(), tail.data(), tailSize, st.st_size - off_t(tailSize)) != ssize_t(tailSize))
        return false;
    const auto entries = EndRecordEntries(tail);
    if (!entries)
        return false;
    if (*entries == 0)
        return empty_ = true;
    zip_ = unzOpen64(path.c_str());
    return zip_ != nullptr;
}

bool CZipReader::OpenMemory(std::string_view bytes)
{
    Close();
    const auto entries = EndRecordEntries(bytes.substr(bytes.size() - std::min(bytes.size(), kMaxTail)));
    if (!entries)
        return false;
    if (*entries == 0)
        return empty_ = true;
    // On the heap because minizip keeps the pointer for as long as the archive is open.
    memory_ = std::make_unique<Memory>();
    memory_->bytes = bytes;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &Memory::open;
    functions.zread_file = &Memory::read;
    functions.zwrite_file = &Memory::write;
    functions.ztell64_file = &Memory::tell;
    functions.zseek64_file = &Memory::seek;
    functions.zclose_file = &Memory::close;
    functions.zerror_file = &Memory::error;
    functions.opaque = memory_.get();
    // The first argument stands where a path would; it only reaches Memory::open, which ignores
    // it.
    zip_ = unzOpen2_64(memory_.get(), &functions);
    if (!zip_)
        memory_.reset();
    return zip_ != nullptr;
}

void CZipReader::Close()
{
    // unzClose still calls back into Memory, so it must come before memory_ is released.
    if (zip_)
        unzClose(zip(zip_));
    zip_ = nullptr;
    memory_.reset();
    damaged_ = false;
    empty_ = false;
}

bool CZipReader::IsOpen() const
{
    return zip_ != nullptr || empty_;
}

bool CZipReader::GoToFirstFile()
{
    if (!zip_)
        return false;
    const int r = unzGoToFirstFile(zip(zip_));
    // Each move sets this anew: the end of the list is a normal end, any other failure means a
    // damaged directory.
    damaged_ = r != UNZ_OK && r != UNZ_END_OF_LIST_OF_FILE;
    return r == UNZ_OK;
}

bool CZipReader::GoToNextFile()
{
    if (!zip_)
        return false;
    const int r = unzGoToNextFile(zip(zip_));
    damaged_ = r != UNZ_OK && r != UNZ_END_OF_LIST_OF_FILE;
    return r == UNZ_OK;
}

bool CZipReader::GetCurrentFileInfo(ZipEntryInfo& info)
{
    if (!zip_)
        return false;
    unz_file_info64 fi{};
    // One byte more than the longest name, so a 260-byte name still ends in a NUL and the strlen
    // check below works.
    char name[ZipEntryInfo::kMaxName + 1] = {};
    char extra[ZipEntryInfo::kMaxExtra] = {};
    if (unzGetCurrentFileInfo64(zip(zip_), &fi, name, sizeof name, extra, sizeof extra, nullptr, 0) != UNZ_OK)
        return false;
    // minizip reports the full length even when it cut the name to fit. A shorter strlen means a
    // NUL inside the name, which would make the checked name and the used one differ.
    if (fi.size_filename > ZipEntryInfo::kMaxName || std::strlen(name) != fi.size_filename)
        return false;
    info = {};
    info.name.assign(name, fi.size_filename);
    if (fi.flag & kUtf8NameFlag) {
        const auto ansi = platform::utf8ToCp949(info.name);
        if (!ansi)
            return false;
        info.name = *ansi;
    }
    // Bytewise replacement is sound in CP949 text, since "/" is never the second byte of a
    // character there.
    for (char& c : info.name)
        if (c == '/')
            c = '\\';
    info.extra.assign(extra, std::min<size_t>(fi.size_file_extra, sizeof extra));
    info.versionMadeBy = uint16_t(fi.version);
    info.versionNeeded = uint16_t(fi.version_needed);
    info.flag = uint16_t(fi.flag);
    info.compressionMethod = uint16_t(fi.compression_method);
    info.dosDate = uint32_t(fi.dosDate);
    info.crc = uint32_t(fi.crc);
    info.compressedSize = fi.compressed_size;
    info.uncompressedSize = fi.uncompressed_size;
    info.internalAttributes = uint16_t(fi.internal_fa);
    info.externalAttributes = uint32_t(fi.external_fa);
    info.folder = (info.externalAttributes & 0x10) != 0;
    // The high byte of the made-by version names the host system, and on Unix the upper half of
    // the external attributes is the file mode: 0x81A40000 gives 0100644, a regular file with
    // permissions 0644.
    if ((info.versionMadeBy >> 8) == kHostUnix) {
        const uint32_t mode = info.externalAttributes >> 16;
        info.symlink = (mode & S_IFMT) == S_IFLNK;
        info.unixMode = mode & 07777;
    }
    return true;
}

// ExtractCurrentTo does not ask this itself; a caller that builds its target from an entry's name
// has to ask first.
bool CZipReader::SafeEntry(const ZipEntryInfo& info)
{
    return !info.name.empty() && !info.symlink && IsContainedPath(info.name);
}

bool CZipReader::ReadCurrent(const std::function<bool(std::string_view)>& sink)
{
    unz_file_info64 fi{};
    if (!zip_ || unzGetCurrentFileInfo64(zip(zip_), &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip(zip_)) != UNZ_OK)
        return false;
    std::vector<char> block(kBlockSize);
    uint64_t total = 0;
    // Set only when minizip reports the entry's end, so a read error or a stop by the sink leaves
    // it false. The close stands first in the final condition and thus runs in each of these
    // cases.
    bool whole = false;
    for (;;) {
        const int n = unzReadCurrentFile(zip(zip_), block.data(), unsigned(block.size()));
        if (n < 0)
            break;
        if (n == 0) {
            whole = true;
            break;
        }
        total += uint64_t(n);
        if (!sink(std::string_view(block.data(), size_t(n))))
            break;
    }
    // minizip checks the CRC only of an entry read to its declared size; a damaged stream that
    // ends early would pass, so the size is checked too.
    return unzCloseCurrentFile(zip(zip_)) == UNZ_OK && whole && total == fi.uncompressed_size;
}

bool CZipReader::ExtractCurrentTo(const Notify& notify, std::string_view target)
{
    // Read before the target is opened, so an entry without usable information leaves an existing
    // file untouched.
    ZipEntryInfo info;
    if (!GetCurrentFileInfo(info))
        return false;
    const std::string path = NativePath(target);
    if (path.empty())
        return false;
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
        return false;
    uint64_t written = 0;
    bool ok = ReadCurrent([&](std::string_view block) {
        if (!platform::WriteAll(fd.get(), block))
            return false;
        written += block.size();
        if (notify)
            notify(written, info.uncompressedSize);
        return true;
    });
    // Only the nine permission bits are kept, and the owner can read and write in any case: 04444
    // becomes 0444 | 0600 = 0644.
    if (ok && info.unixMode)
        ok = ::fchmod(fd.get(), (info.unixMode & 0777) | 0600) == 0;
    // close comes first in the condition so that it runs after a failure too; its own error
    // counts, as a write may be reported failed only here.
    ok = ::close(fd.release()) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return false;
    }
    // Set after the last write, which would otherwise renew the time. A failure here does not undo
    // the extraction.
    if (const int64_t when = DosTimeToUnix(info.dosDate); when >= 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(when), 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return true;
}

bool CZipReader::ExtractFile(const Notify& notify, std::string_view entryName, std::string_view target)
{
    for (bool more = GoToFirstFile(); more; more = GoToNextFile()) {
        ZipEntryInfo info;
        // An entry whose information cannot be read is passed over. The first match decides the
        // result, even when its extraction fails.
        if (GetCurrentFileInfo(info) && platform::iequals(info.name, entryName))
            return ExtractCurrentTo(notify, target);
    }
    return false;
}

bool CZipReader::CreatePath(std::string_view folder)
{
    if (folder.empty())
        return false;
    const std::string native = NativePath(folder);
    if (native.empty())
        return false;
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t sep = folder.find_last_of('\\');
    if (sep == std::string_view::npos)
        return true;
    if (sep > 0 && !CreatePath(folder.substr(0, sep)))
        return false;
    // The parents exist by now through the recursion above. EEXIST is accepted because the folder
    // may have appeared since the stat.
    return ::mkdir(native.c_str(), 0755) == 0 || errno == EEXIST;
}

bool CZipReader::CreateParentFolders(std::string_view filePath)
{
    const size_t sep = filePath.find_last_of('\\');
    return sep != std::string_view::npos && CreatePath(filePath.substr(0, sep));
}

// The date holds day (5 bits), month (4) and years since 1980 (7); the time holds two-second units
// (5), minutes (6) and hours (5). 0x58A16000 gives day 1, month 5, year 44 and hour 12: 1 May
// 2024, 12:00:00.
int64_t DosTimeToUnix(uint32_t dosDate)
{
    const uint32_t date = dosDate >> 16;
    const uint32_t time = dosDate & 0xFFFF;
    std::tm t{};
    t.tm_mday = int(date & 31);
    t.tm_mon = int((date >> 5) & 15) - 1;
    t.tm_year = int(date >> 9) + 80;
    t.tm_hour = int(time >> 11);
    t.tm_min = int((time >> 5) & 63);
    t.tm_sec = int(time & 31) * 2;
    // Lets mktime work out whether summer time applied on that date.
    t.tm_isdst = -1;
    // An all-zero date fails here with day 0, and the stored seconds 30 and 31 fail as 60 and 62.
    if (t.tm_mday < 1 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59)
        return -1;
    return int64_t(std::mktime(&t));
}

}  // namespace tn::setup
