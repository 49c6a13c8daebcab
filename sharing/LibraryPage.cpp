/*
 * Supplies the library list with its cell texts, filter, rows and file renames. LibraryRows keeps
 * pointers to records the library owns, so Sync compares the library's generation with the last
 * one seen before a pointer is used, and cuts the rows loose whose records are gone. TakeOrphans
 * then hands those row ids to the caller. For a rename, CheckRenameFormat judges the pattern,
 * RenamedFileName fills it in and RenameLibraryFile does the disk work.
 */
#include "sharing/LibraryPage.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "platform/Folders.h"
#include "platform/Text.h"
#include "shell/AnsiText.h"
#include "shell/Utility.h"
#include "sharing/DiskText.h"

namespace tn::sharing {

std::string GroupThousands(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Works from the right so that earlier commas do not shift later places: 1234567 becomes
    // 1234,567 and then 1,234,567. Stopping at 0 keeps a comma from the front of 123456.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), 1, ',');
    return n < 0 ? "-" + digits : digits;
}

std::string LibraryCellText(const CMP3Data& r, int column) {
    switch (column) {
        case kLibFileName: return r.GetFileName();
        case kLibTitle: return r.GetTitle();
        case kLibArtist: return r.GetArtist();
        case kLibAlbum: return r.GetAlbum();
        case kLibTrack: return r.GetTrackText();
        case kLibFileSize: return GroupThousands(r.GetFileSize());
        case kLibBitrate: return r.GetBitrateText();
        case kLibLength: return r.GetLengthText();
        case kLibFolder: return r.GetFolder();
        default: return {};
    }
}

std::string TrimBlanks(std::string_view text) {
    // Without the cast, CP949 bytes from 0x80 up could be negative and count as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool LibraryRowPasses(const CMP3Data& record, std::string_view folderPath, std::string_view searchText) {
    if (folderPath.empty()) return false;
    // "*" stands for all folders. Any other path is compared as a prefix, so "C:/Music/" also
    // passes records in "C:/Music/Live/".
    if (folderPath != "*" && !std::string_view(record.GetFolder()).starts_with(folderPath)) return false;
    return searchText.empty() || record.Matches(searchText);
}

// ---- rows ---------------------------------------------------------------------------------

void LibraryRows::Clear() {
    rows_.clear();
    count_ = 0;
    orphans_.clear();
}

// A row lies at index id - base_, so with base_ 100 the id 103 is slot 3. Slots of removed or
// skipped ids stay as unused holes and count as not found.
LibraryRows::Row* LibraryRows::find(RowId id) const {
    if (id < base_ || id - base_ >= rows_.size()) return nullptr;
    Row& row = rows_[static_cast<size_t>(id - base_)];
    return row.used ? &row : nullptr;
}

void LibraryRows::Add(RowId id, CMP3Data* record) {
    // The first row of an empty list sets the base. Lower ids have no slot and are ignored until
    // the list is empty again.
    if (rows_.empty()) base_ = id;
    if (id < base_) return;
    const size_t at = static_cast<size_t>(id - base_);
    if (at == rows_.size()) {  // a refill's rows come in order
        rows_.push_back(Row{record, nullptr, true});
        ++count_;
        return;
    }
    // Skipped ids become holes: with base 100 and two rows, adding id 105 grows the list to six
    // slots and leaves 2 to 4 unused.
    if (at > rows_.size()) rows_.resize(at + 1);
    if (!rows_[at].used) ++count_;
    rows_[at] = Row{record, nullptr, true};
}

void LibraryRows::Remove(RowId id) {
    // The slot is emptied rather than erased, because erasing it would shift the index of every
    // later id.
    if (Row* row = find(id)) {
        *row = Row{};
        --count_;
    }
    // Trailing holes go, so a list emptied row by row costs nothing afterwards.
    while (!rows_.empty() && !rows_.back().used) rows_.pop_back();
}

void LibraryRows::Sync() const {
    // An unchanged generation ends the call here, so asking before each cell costs one comparison.
    if (library_.Generation() == known_) return;
    known_ = library_.Generation();
    if (count_ == 0) return;
    // Row pointers are only compared with the live ones, never followed, since the records behind
    // them may already be destroyed.
    std::unordered_set<const CMP3Data*> live;
    live.reserve(static_cast<size_t>(library_.GetCount()));
    for (int i = 0; i < library_.GetCount(); ++i) live.insert(library_.GetRecord(i));
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        if (row.used && row.record && !live.count(row.record)) {
            // With the pointer cleared, the row fails the test above next time, so one loss is
            // noted once.
            row.record = nullptr;
            orphans_.push_back(base_ + i);
        }
    }
}

CMP3Data* LibraryRows::Record(RowId id) const {
    Sync();
    const Row* row = find(id);
    return row ? row->record : nullptr;
}

std::string LibraryRows::Text(RowId id, int column) const {
    if (column < 0 || column >= kLibColumnCount) return {};
    // Record runs the Sync, so it comes before the row is looked at. A text set by SetText wins
    // over the record's and stays readable after the record is gone.
    const CMP3Data* record = Record(id);
    const Row* row = find(id);
    if (!row) return {};
    if (row->overrides && (*row->overrides)[static_cast<size_t>(column)]) return *(*row->overrides)[static_cast<size_t>(column)];
    return record ? LibraryCellText(*record, column) : std::string();
}

void LibraryRows::SetText(RowId id, int column, std::string text) {
    Row* row = find(id);
    if (!row || column < 0 || column >= kLibColumnCount) return;
    // Made on the first change, so an unchanged row carries only a null pointer.
    if (!row->overrides) row->overrides = std::make_unique<Overrides>();
    (*row->overrides)[static_cast<size_t>(column)] = std::move(text);
}

std::vector<LibraryRows::RowId> LibraryRows::TakeOrphans() {
    Sync();
    std::vector<RowId> out;
    // A row removed since it was noted is left out.
    for (RowId id : orphans_)
        if (find(id)) out.push_back(id);
    orphans_.clear();
    return out;
}

// ---- file edits ---------------------------------------------------------------------------

namespace {

// Steps over a two-byte CP949 character as a whole. Going byte by byte, a search could match the
// second half of one character together with the first half of the next.
size_t charLength(std::string_view text, size_t at) {
    return at + 1 < text.size() &&
                   platform::isCp949Pair(static_cast<unsigned char>(text[at]), static_cast<unsigned char>(text[at + 1]))
               ? 2
               : 1;
}

// Whether the word (CP949) begins at a character of the text.
bool containsWord(std::string_view text, std::string_view word) {
    for (size_t at = 0; at < text.size(); at += charLength(text, at))
        if (text.substr(at).starts_with(word)) return true;
    return false;
}

}  // namespace

// Walks the pattern once and appends to a separate name, so a tag word inside a title is not
// replaced in turn. With artist "A" and title "B", "가수-제목" gives "A-B.mp3". A word whose field is
// empty gives no name at all.
std::optional<std::string> RenamedFileName(std::string_view format, const RenameFields& fields) {
    static const std::string words[] = {Ansi("제목"), Ansi("가수"), Ansi("앨범"), Ansi("트랙")};
    // A one-digit track gets a leading zero, "7" to "07", so names sort in track order.
    const std::string track = fields.track.size() == 1 ? "0" + fields.track : fields.track;
    const std::string* values[] = {&fields.title, &fields.artist, &fields.album, &track};
    bool done[4] = {};
    std::string name;
    for (size_t at = 0; at < format.size();) {
        bool replaced = false;
        for (size_t w = 0; w < 4 && !replaced; ++w) {
            // Each word is replaced once; a second occurrence is copied as plain text.
            if (done[w] || !format.substr(at).starts_with(words[w])) continue;
            if (values[w]->empty()) return std::nullopt;
            name += *values[w];
            done[w] = replaced = true;
            at += words[w].size();
        }
        if (replaced) continue;
        const size_t n = charLength(format, at);
        name.append(format.substr(at, n));
        at += n;
    }
    return StripFileNameChars(name + ".mp3");
}

RenameFormatProblem CheckRenameFormat(std::string_view format) {
    // The track word alone is not enough: one of title, artist or album must be present.
    if (!containsWord(format, Ansi("제목")) && !containsWord(format, Ansi("가수")) && !containsWord(format, Ansi("앨범")))
        return RenameFormatProblem::NoTagWord;
    // Stripping shortens the text exactly when it removed something, so comparing sizes finds a
    // forbidden character.
    if (StripFileNameChars(format).size() != format.size()) return RenameFormatProblem::ForbiddenCharacter;
    return RenameFormatProblem::Ok;
}

RenameResult RenameLibraryFile(const std::string& folder, const std::string& from, const std::string& to) {
    // A slash would move the file to another folder, and a NUL would cut the name short when it is
    // passed as a C string.
    if (to.empty() || to == "." || to == ".." || to.find('/') != std::string::npos || to.find('\0') != std::string::npos)
        return {false, EINVAL};
    // The limit is on the program text, folder and name together, not on the converted disk path.
    if (folder.size() + to.size() > CMP3Data::kPathMax) return {false, ENAMETOOLONG};
    if (to == from) return {true, 0};
    const auto diskFrom = ToDiskPath(folder + from), diskTo = ToDiskPath(folder + to);
    // Both names are converted before the disk is touched, so one that is not valid CP949 changes
    // nothing.
    if (!diskFrom || !diskTo) return {false, EILSEQ};
    const int error = platform::renameNoReplace(diskFrom->c_str(), diskTo->c_str());
    return {error == 0, error};
}

std::string RenameErrorText(int error) {
    switch (error) {
        case EEXIST: return Ansi("같은 이름의 파일이 이미 있습니다.");
        case ENAMETOOLONG: return Ansi("이름이 너무 깁니다.");
        case EINVAL: return Ansi("쓸 수 없는 이름입니다.");
        case ENOENT: return Ansi("파일이 없습니다.");
        case EILSEQ: return Ansi("이름에 쓸 수 없는 글자가 있습니다.");
        default: return std::strerror(error);
    }
}

}  // namespace tn::sharing
