#pragma once
// The setup program's zip packages, read with minizip. Entry names are taken as ANSI texts
// with every "/" turned into "\"; a name marked UTF-8 is converted. Targets are ANSI paths
// that become native at the file-system call.
//
// A reader belongs to one thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tn::setup {

struct ZipEntryInfo {
    static constexpr size_t kMaxName = 260;
    static constexpr size_t kMaxExtra = 255;

    std::string name;   // ANSI, "\" between folders
    std::string extra;  // the extra field, at most 255 bytes
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flag = 0;
    uint16_t compressionMethod = 0;
    uint32_t dosDate = 0;  // DOS date in the high word, time in the low word
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    bool folder = false;   // bit 4 of the external attributes
    bool symlink = false;  // made on Unix with a link's mode
    // The Unix permission bits the entry carries (0 when it was not made on Unix).
    uint32_t unixMode = 0;
};

class CZipReader {
public:
    // Bytes read and written at a time while unpacking.
    static constexpr size_t kBlockSize = 8192;
    // Called after each block written: bytes so far and the entry's size.
    using Notify = std::function<void(uint64_t written, uint64_t total)>;

    CZipReader();
    ~CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    // Opens an archive file (closing any open one); false when it is not a readable archive,
    // its end record included (minizip itself takes a cut end record for an empty archive, and
    // cannot open one that is empty).
    bool Open(const std::filesystem::path& path);
    // Opens an archive held in memory, which must outlive the reader's use of it.
    bool OpenMemory(std::string_view bytes);
    void Close();
    bool IsOpen() const;

    // Moves to the first or next entry; false at the end or when the directory is damaged
    // (Damaged() tells which).
    bool GoToFirstFile();
    bool GoToNextFile();
    bool Damaged() const { return damaged_; }

    // The current entry's information; false when it cannot be read (or its name is longer
    // than 260 bytes, holds a NUL, or has no ANSI form).
    bool GetCurrentFileInfo(ZipEntryInfo& info);

    // Unpacks the current entry into `target` (an ANSI path; created or replaced, never
    // through a link). False, with the file removed, when the file cannot be created, the entry
    // cannot be read to its end, a write falls short, or its CRC does not match. A whole entry
    // gets the entry's DOS time (local time) as its modification time, and its Unix permissions
    // when it carries them.
    bool ExtractCurrentTo(const Notify& notify, std::string_view target);
    // Finds the entry named `entryName` (ASCII case ignored) from the first one on and unpacks
    // it; false when there is none.
    bool ExtractFile(const Notify& notify, std::string_view entryName, std::string_view target);
    // Reads the current entry to its end, handing each block to `sink` (false stops it); false
    // on a read or CRC error or a stop.
    bool ReadCurrent(const std::function<bool(std::string_view block)>& sink);

    // Creates an ANSI folder path and its parents: true when it is a folder now. Empty: false.
    static bool CreatePath(std::string_view folder);
    // CreatePath of the text before a file path's last "\"; false when there is none.
    static bool CreateParentFolders(std::string_view filePath);

    // Whether an entry may be unpacked below a folder: a relative name without a ".."
    // component, and no link.
    static bool SafeEntry(const ZipEntryInfo& info);

    // The end of an archive, its last 64 KiB + 22 bytes: whether it holds a whole end record
    // and how many entries that names.
    static std::optional<uint64_t> EndRecordEntries(std::string_view tail);

private:
    struct Memory;
    void* zip_ = nullptr;
    bool empty_ = false;
    std::unique_ptr<Memory> memory_;
    bool damaged_ = false;
};

// A DOS date and time (date in the high word) as the local time's seconds since the epoch;
// -1 for a date that is not one.
int64_t DosTimeToUnix(uint32_t dosDate);

}  // namespace tn::setup
