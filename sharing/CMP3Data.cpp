/*
 * Keeps one song's fields as fixed-size text and numbers, fills them from the audio file's tag,
 * and tests search terms against them. Loading sets the folder and name, opens the tag at the
 * joined path, digests the audio if a file id is wanted, and only then copies the tag's values in
 * through the setters. Changes to folder or name are bracketed by pathLeaving and pathArrived, so
 * a holding database can follow the path. Searching normalises both the record's text and the
 * term, then runs a byte-wise word-start match over the results.
 */
#include "sharing/CMP3Data.h"

#include "platform/Text.h"
#include "sharing/CMP3Database.h"
#include "sharing/CMP3Tag.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>
#include <memory>

namespace {

template <size_t N>
void storeText(char (&field)[N], std::string_view text) {
    // One byte is reserved for the terminator, so a 34-byte field takes at most 33 bytes of text.
    if (text.size() > N - 1) {
        field[0] = '\0';
        return;
    }
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

// A library load sets seven numbers per record: to_chars keeps that cheap.
template <size_t N>
void storeNumber(char (&field)[N], int32_t n) {
    static_assert(N >= 12, "room for any int32");
    *std::to_chars(field, field + N - 1, n).ptr = '\0';
}

// "%02d:%02d" of minutes and seconds.
template <size_t N>
void storeLength(char (&field)[N], int32_t seconds) {
    const int32_t minutes = seconds / 60, rest = seconds % 60;
    // A negative length has a negative quotient or remainder, which the digit arithmetic below
    // cannot write; -65 gives "-1:-5" here.
    if (minutes < 0 || rest < 0) {
        std::snprintf(field, N, "%02d:%02d", minutes, rest);
        return;
    }
    char* p = field;
    if (minutes < 10) *p++ = '0';
    // The limit of N - 4 leaves room for the colon, two digits of seconds and the terminator. 65
    // seconds becomes "01:05", and 6000 becomes "100:00".
    p = std::to_chars(p, field + N - 4, minutes).ptr;
    *p++ = ':';
    *p++ = static_cast<char>('0' + rest / 10);
    *p++ = static_cast<char>('0' + rest % 10);
    *p = '\0';
}

}  // namespace

// Only the fields are copied. The target stays with its own database, which is told before and
// after because its path may differ afterwards.
CMP3Data& CMP3Data::operator=(const CMP3Data& other) {
    if (this == &other) return *this;
    pathLeaving();
    f_ = other.f_;
    pathArrived();
    return *this;
}

// Must run while the fields still hold the old path, since the database gets only the record and
// has to find the old entry from it.
void CMP3Data::pathLeaving() const {
    if (holder_.database) holder_.database->unindexPath(this);
}

// Must run after the last change to folder or name, so that the entry is made under the final
// path.
void CMP3Data::pathArrived() {
    if (holder_.database) holder_.database->indexPath(this);
}

// Also run by the constructor, where the holder is still null, so neither path call reads the
// uninitialised fields. Track is reset to -1, the other numbers to 0.
void CMP3Data::Clear() {
    pathLeaving();
    f_.folder[0] = f_.fileName[0] = f_.fileTime[0] = f_.fileId[0] = '\0';
    f_.title[0] = f_.artist[0] = f_.album[0] = '\0';
    f_.track = -1;
    f_.kind = f_.genre = f_.bitrate = f_.length = f_.fileSize = f_.audioSize = f_.audioOffset = 0;
    f_.trackText[0] = f_.genreText[0] = f_.bitrateText[0] = f_.lengthText[0] = '\0';
    f_.fileSizeText[0] = f_.audioSizeText[0] = f_.audioOffsetText[0] = '\0';
    pathArrived();
}

void CMP3Data::SetFolder(std::string_view text) {
    pathLeaving();
    storeText(f_.folder, text);
    const size_t n = std::strlen(f_.folder);
    for (size_t i = 0; i < n; ++i)
        if (f_.folder[i] == '\\') f_.folder[i] = '/';
    // "C:/Music//" or "C:/a/b": not a folder this program wrote; every access to it will fail.
    if (n > 2 && f_.folder[n - 2] == '/') storeText(f_.folder, "[INVALID]");
    pathArrived();
}

void CMP3Data::SetFileName(std::string_view text) {
    pathLeaving();
    storeText(f_.fileName, text);
    // The kind is judged from the stored name, so a name too long for the field leaves an empty
    // name and kind 0.
    f_.kind = IsMp3Name(f_.fileName) ? 1 : 0;
    pathArrived();
}

bool CMP3Data::IsMp3Name(std::string_view name) {
    // The minimum of five characters rejects a bare ".mp3", which has no name before the
    // extension.
    return name.size() >= 5 && tn::platform::iequals(name.substr(name.size() - 4), ".mp3");
}

void CMP3Data::SetFileTime(std::string_view text) { storeText(f_.fileTime, text); }
void CMP3Data::SetFileID(std::string_view text) { storeText(f_.fileId, text); }
void CMP3Data::SetTitle(std::string_view text) { storeText(f_.title, text); }
void CMP3Data::SetArtist(std::string_view text) { storeText(f_.artist, text); }
void CMP3Data::SetAlbum(std::string_view text) { storeText(f_.album, text); }

void CMP3Data::SetTrack(int32_t n) {
    f_.track = n;
    // The number is kept as given, but zero and negative tracks show as empty text.
    if (n <= 0)
        f_.trackText[0] = '\0';
    else
        storeNumber(f_.trackText, n);
}

void CMP3Data::SetGenre(int32_t n) {
    f_.genre = n;
    storeNumber(f_.genreText, n);
}

void CMP3Data::SetBitrate(int32_t n) {
    f_.bitrate = n;
    if (n <= 0)
        storeText(f_.bitrateText, "VBR");
    else
        storeNumber(f_.bitrateText, n);
}

void CMP3Data::SetLength(int32_t seconds) {
    f_.length = seconds;
    storeLength(f_.lengthText, seconds);
}

void CMP3Data::SetFileSize(int32_t n) {
    f_.fileSize = n;
    storeNumber(f_.fileSizeText, n);
}

void CMP3Data::SetAudioSize(int32_t n) {
    f_.audioSize = n;
    storeNumber(f_.audioSizeText, n);
}

void CMP3Data::SetAudioOffset(int32_t n) {
    f_.audioOffset = n;
    storeNumber(f_.audioOffsetText, n);
}

// The two parts are joined without a separator, so the folder has to end in "/": "C:/Music/" and
// "a.mp3" give "C:/Music/a.mp3".
std::string CMP3Data::GetPath() const {
    const size_t folderLen = std::strlen(f_.folder), nameLen = std::strlen(f_.fileName);
    if (folderLen + nameLen > kPathMax) return {};
    std::string path;
    path.reserve(folderLen + nameLen);
    path.append(f_.folder, folderLen).append(f_.fileName, nameLen);
    return path;
}

// The new folder and name stay in the record even when reading the file then fails.
bool CMP3Data::LoadFromFile(std::string_view folder, std::string_view name, bool withDigest,
                            const std::atomic<int>* stop) {
    SetFolder(folder);
    SetFileName(name);
    return ReadFileInfo(withDigest, stop);
}

bool CMP3Data::openTag(CMP3Tag& tag) const {
    // A path that does not fit is not opened at all: a cut path would name another file.
    const std::string path = GetPath();
    if (path.empty() || !tag.Open(path, true)) return false;
    tag.ReadStreamInfo();
    tag.ReadFileTime();
    return true;
}

void CMP3Data::takeTag(const CMP3Tag& tag, bool withDigest) {
    // Without a digest the record's earlier file id is left alone, as the tag has no computed MD5
    // to give.
    if (withDigest) SetFileID(tag.GetAudioMd5().hex);
    SetFileTime(tag.GetFileTime());
    SetTitle(tag.GetTitle());
    SetArtist(tag.GetArtist());
    SetAlbum(tag.GetAlbum());
    SetTrack(tag.GetTrack());
    SetGenre(tag.GetGenre());
    SetBitrate(tag.GetBitrate());
    SetLength(tag.GetDuration());
    SetFileSize(tag.GetFileSize());
    SetAudioSize(tag.GetAudioSize());
    SetAudioOffset(tag.GetAudioOffset());
}

bool CMP3Data::ReadFileInfo(bool withDigest, const std::atomic<int>* stop) {
    CMP3Tag tag;
    if (!openTag(tag)) return false;
    // Digested while open, so a file removed meanwhile is still read whole; audio that cannot be
    // read (or a stop) leaves the record as it was: a file id of part of a file names no song.
    if (withDigest && !tag.ComputeAudioMd5(stop)) return false;
    takeTag(tag, withDigest);
    return true;
}

void CMP3Data::ReadFileInfos(CMP3Data* const* records, size_t count, const std::atomic<int>* stop, bool* read) {
    // Owns the tags until the function returns. Each is allocated separately, so the raw pointers
    // in `open` stay good while this vector grows.
    std::vector<std::unique_ptr<CMP3Tag>> tags;
    std::vector<CMP3Tag*> open;
    std::vector<size_t> of;  // the record of each open tag
    for (size_t i = 0; i < count; ++i) {
        read[i] = false;
        tags.push_back(std::make_unique<CMP3Tag>());
        if (!records[i]->openTag(*tags.back())) continue;
        open.push_back(tags.back().get());
        of.push_back(i);
    }
    // Starts out all false, and is indexed like `open`, not like `records`. If record 1 of three
    // fails to open, `of` is {0, 2} and digested[1] belongs to records[2].
    const auto digested = std::make_unique<bool[]>(open.size());
    CMP3Tag::ComputeAudioMd5s(open.data(), open.size(), stop, digested.get());
    for (size_t t = 0; t < open.size(); ++t) {
        if (!digested[t]) continue;
        records[of[t]]->takeTag(*open[t], true);
        read[of[t]] = true;
    }
}

bool CMP3Data::Matches(std::string_view term) const {
    if (!term.empty() && term.front() == '{') {
        // A term starting with "{" is decided here and does not fall through to the word match.
        // Requiring three characters keeps "{}" from matching a record whose file id is empty.
        return term.size() >= 3 && term.back() == '}' &&
               tn::platform::iequals(term.substr(1, term.size() - 2), f_.fileId);
    }
    std::string text;
    text.reserve(std::strlen(f_.fileName) + std::strlen(f_.title) + std::strlen(f_.artist) + 2);
    // The blanks make title and artist each begin a new word, so a term can match from their
    // start.
    text.append(f_.fileName).append(1, ' ').append(f_.title).append(1, ' ').append(f_.artist);
    return tn::sharing::SearchTextMatches(text, term);
}

namespace tn::sharing {
namespace {

// Whether a CP949 double-byte character is one the search keeps (Hangul syllable, CJK unified
// ideograph, kana). Learnt from the converter once per character and remembered.
enum : uint8_t { kUnknown = 0, kKeep = 1, kBlank = 2 };
// Indexed by the lead byte's low seven bits and the trail byte: 0xB0 0xA1 uses slot 0x30A1.
// Relaxed atomics are enough, because threads racing on a slot work out the same class and no
// other data depends on it.
std::array<std::atomic<uint8_t>, 0x8000> g_pairClass{};

bool keepsPair(unsigned char lead, unsigned char trail) {
    auto& slot = g_pairClass[static_cast<size_t>(lead & 0x7F) << 8 | trail];
    uint8_t cls = slot.load(std::memory_order_relaxed);
    if (cls == kUnknown) {
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        const auto wide = platform::cp949ToUtf16(std::string_view(bytes, 2));
        bool keep = false;
        // A failed conversion, or one giving anything but a single UTF-16 unit, is classed as a
        // blank.
        if (wide && wide->size() == 1) {
            const char16_t u = (*wide)[0];
            keep = (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x4E00 && u <= 0x9FA5) || (u >= 0x3041 && u <= 0x30F6);
        }
        cls = keep ? kKeep : kBlank;
        slot.store(cls, std::memory_order_relaxed);
    }
    return cls == kKeep;
}

}  // namespace

std::string NormalizeSearchText(std::string_view text, size_t maxBytes) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += NormalizedAscii(b);
            continue;
        }
        if (i + 1 < text.size() && platform::isCp949Pair(b, static_cast<unsigned char>(text[i + 1]))) {
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            if (keepsPair(b, trail)) {
                out += static_cast<char>(b);
                out += static_cast<char>(trail);
            } else {
                out += ' ';
            }
            // Steps over the trail byte, which in CP949 can have the value of an ASCII letter and
            // would otherwise be read as one.
            ++i;
            continue;
        }
        out += ' ';  // a byte that starts no character
    }
    // An overlong result is dropped whole; cutting it could split a double-byte character.
    if (out.size() > maxBytes) out.clear();
    return out;
}

// One pass without backtracking. Blanks in the text do not break a match under way, so "MP3PL" is
// found in "MP3 PLAYER". A character that breaks a match is not retried as a new start: in "A AB"
// the term "AB" takes the first A, fails on the second, and is not found. The Gap rule of
// LibraryQueryIndex depends on this behaviour.
bool WordStartMatch(std::string_view text, std::string_view term) {
    size_t t = 0;
    auto skipTermBlanks = [&] {
        while (t < term.size() && term[t] == ' ') ++t;
    };
    skipTermBlanks();
    if (t == term.size()) return false;
    const size_t start = t;
    bool mayStart = true;
    for (const char c : text) {
        if (c == ' ') {
            mayStart = true;
            continue;
        }
        // With no match under way, characters inside a word are passed over, so "VE" is not found
        // in "LOVE".
        if (t == start && !mayStart) continue;
        if (c == term[t]) {
            ++t;
            skipTermBlanks();
            if (t == term.size()) return true;
        } else {
            // The match is abandoned; the next chance is after the next blank of the text.
            t = start;
            mayStart = false;
        }
    }
    return false;
}

int32_t LeadingInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // Capping at one above INT32_MAX on each digit prevents overflow on long input, yet still lets
    // "-2147483648" through exactly. "99999999999" ends as 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A term that normalises to blanks only, such as "...", or that is emptied for exceeding 1025
// bytes, matches no text.
bool SearchTextMatches(std::string_view text, std::string_view term) {
    return WordStartMatch(NormalizeSearchText(text), NormalizeSearchText(term));
}

}  // namespace tn::sharing
