#pragma once
// The library page without its window: the texts of the song list's columns, the list's
// filters, which record each row shows (and what a tag edit wrote over it), and the file edits
// the page makes (renames from tags and by hand).
//
// Texts are program texts (CP949). UI thread, with the library it was given.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sharing/CMP3Database.h"

namespace tn::sharing {

// The song list's columns.
enum LibraryColumn {
    kLibFileName = 0,
    kLibTitle,
    kLibArtist,
    kLibAlbum,
    kLibTrack,
    kLibFileSize,
    kLibBitrate,
    kLibLength,
    kLibFolder,  // hidden: the record's folder
    kLibColumnCount,
};

// Decimal digits with a "," before each group of three from the right: 1234 gives "1,234".
std::string GroupThousands(long long n);

// What a column shows for a record: the file size grouped by thousands, every other column the
// record's own text.
std::string LibraryCellText(const CMP3Data& record, int column);

// The search box's text as the filters take it: without leading and trailing blanks.
std::string TrimBlanks(std::string_view text);

// Whether the list shows a record under the selected folder's path ("*" every record, empty
// none, else the folders that begin with it) and a search text (empty, or the record matches
// it as one term).
bool LibraryRowPasses(const CMP3Data& record, std::string_view folderPath, std::string_view searchText);

// The song list's rows: the view names them by ids it never reuses, given in increasing order;
// each shows a record of the library, unless a tag edit wrote a column over it.
//
// The page removes a row before it removes its record. Another page may remove records
// without telling (a transfer's deletion, the player's missing file): whenever the library's
// records changed behind the page's back, the rows of records that left it show no record any
// more and are reported by TakeOrphans.
class LibraryRows {
public:
    using RowId = unsigned long long;  // as the view names rows

    explicit LibraryRows(const CMP3Database& library) : library_(library) {}

    void Clear();
    void Add(RowId id, CMP3Data* record);
    void Remove(RowId id);
    size_t Count() const { return count_; }

    // The row's record; null for an unknown row or a record no longer in the library.
    CMP3Data* Record(RowId id) const;
    // The column's text: what a tag edit wrote, else the record's.
    std::string Text(RowId id, int column) const;
    // A tag edit's text for the column (plain digits for the size after a tag write).
    void SetText(RowId id, int column, std::string text);

    // Before the page changes the library itself: rows of records that left it meanwhile are
    // found now. After the change: Acknowledge, since the page kept its rows in step.
    void Sync() const;
    void Acknowledge() { known_ = library_.Generation(); }
    // Rows whose records left the library behind the page's back; each is reported once.
    std::vector<RowId> TakeOrphans();

private:
    using Overrides = std::array<std::optional<std::string>, kLibColumnCount>;
    struct Row {
        CMP3Data* record = nullptr;
        std::unique_ptr<Overrides> overrides;
        bool used = false;
    };
    Row* find(RowId id) const;

    const CMP3Database& library_;
    // Rows by id - base_: the view's ids come in increasing order.
    mutable std::vector<Row> rows_;
    RowId base_ = 0;
    size_t count_ = 0;
    mutable uint64_t known_ = 0;
    mutable std::vector<RowId> orphans_;
};

// ---- file edits ---------------------------------------------------------------------------

// The rename formats' words: "제목" title, "가수" artist, "앨범" album, "트랙" track (CP949).
struct RenameFields {
    std::string title, artist, album, track;
};

// The file name a rename format gives a song: the first "제목", "가수", "앨범" and "트랙" of
// the format each replaced by its field (a one-character track gets a "0" in front), in one pass
// over the format, so a field's text is never searched for words; then ".mp3", and every
// character a file name may not hold removed. nullopt when the format holds a word whose field
// is empty: that song keeps its name.
std::optional<std::string> RenamedFileName(std::string_view format, const RenameFields& fields);

// Why a rename format cannot be used, or Ok.
enum class RenameFormatProblem { Ok, NoTagWord, ForbiddenCharacter };
RenameFormatProblem CheckRenameFormat(std::string_view format);

// How a file rename ended.
struct RenameResult {
    bool ok = false;
    int error = 0;  // errno when not ok
    explicit operator bool() const { return ok; }
};

// Renames folder + from to folder + to inside the folder, never over another file. The new
// name must be a plain name (not empty, ".", "..", no "/") whose path fits a record (255
// bytes); renaming to the same name succeeds at once.
RenameResult RenameLibraryFile(const std::string& folder, const std::string& from, const std::string& to);

// The reason a rename failed, for the user (CP949).
std::string RenameErrorText(int error);

}  // namespace tn::sharing
