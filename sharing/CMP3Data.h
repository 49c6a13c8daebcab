#pragma once
// One song of the library: where the file lies, what its ID3v1 tag and MPEG stream say, and the
// 32-digit file id peers ask for it by. A plain value: texts live in fixed arrays inside the
// record, so copying a record copies every field.
//
// Texts are program texts (CP949). A text longer than its field is not stored: the field
// becomes empty rather than holding a cut-off text.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CMP3Database;
class CMP3Tag;

class CMP3Data {
public:
    static constexpr size_t kPathMax = 255;      // folder, file name, and folder + name
    static constexpr size_t kFileTimeMax = 24;
    static constexpr size_t kFileIdMax = 32;
    static constexpr size_t kTagTextMax = 33;    // title, artist, album
    static constexpr size_t kNumberTextMax = 15;

    CMP3Data() { Clear(); }
    CMP3Data(const CMP3Data& other) = default;
    // A record held by a database stays findable by its new path.
    CMP3Data& operator=(const CMP3Data& other);

    void Clear();

    // Turns "\" into "/"; a folder whose next-to-last character is "/" becomes "[INVALID]".
    void SetFolder(std::string_view text);
    // Also sets the kind: 1 for a name of at least 5 characters ending in ".mp3" in any case.
    void SetFileName(std::string_view text);
    void SetFileTime(std::string_view text);
    void SetFileID(std::string_view text);
    void SetTitle(std::string_view text);
    void SetArtist(std::string_view text);
    void SetAlbum(std::string_view text);
    void SetTrack(int32_t n);
    void SetGenre(int32_t n);
    void SetBitrate(int32_t n);
    void SetLength(int32_t seconds);
    void SetFileSize(int32_t n);
    void SetAudioSize(int32_t n);
    void SetAudioOffset(int32_t n);

    const char* GetFolder() const { return f_.folder; }
    const char* GetFileName() const { return f_.fileName; }
    const char* GetFileTime() const { return f_.fileTime; }
    const char* GetFileID() const { return f_.fileId; }
    int32_t GetKind() const { return f_.kind; }
    const char* GetTitle() const { return f_.title; }
    const char* GetArtist() const { return f_.artist; }
    const char* GetAlbum() const { return f_.album; }
    int32_t GetTrack() const { return f_.track; }
    const char* GetTrackText() const { return f_.trackText; }
    int32_t GetGenre() const { return f_.genre; }
    const char* GetGenreText() const { return f_.genreText; }
    int32_t GetBitrate() const { return f_.bitrate; }
    const char* GetBitrateText() const { return f_.bitrateText; }
    int32_t GetLengthSeconds() const { return f_.length; }
    const char* GetLengthText() const { return f_.lengthText; }
    int32_t GetFileSize() const { return f_.fileSize; }
    const char* GetFileSizeText() const { return f_.fileSizeText; }
    int32_t GetAudioSize() const { return f_.audioSize; }
    const char* GetAudioSizeText() const { return f_.audioSizeText; }
    int32_t GetAudioOffset() const { return f_.audioOffset; }
    const char* GetAudioOffsetText() const { return f_.audioOffsetText; }

    // folder + name; empty when the two do not fit 255 bytes together.
    std::string GetPath() const;

    // Sets folder and name, then ReadFileInfo.
    bool LoadFromFile(std::string_view folder, std::string_view name, bool withDigest,
                      const std::atomic<int>* stop = nullptr);
    // Reads tag, stream information and file time of folder + name (and the file id when
    // withDigest). False, with the other fields unchanged, when the file cannot be opened, or its
    // audio cannot be read for the digest, or a non-zero `stop` cut the digest short (a file id
    // of part of the audio would name no song).
    bool ReadFileInfo(bool withDigest, const std::atomic<int>* stop = nullptr);
    // ReadFileInfo with the digest for several distinct records at once (their files' audio is
    // digested side by side); read[i] is records[i]'s result.
    static void ReadFileInfos(CMP3Data* const* records, size_t count, const std::atomic<int>* stop, bool* read);

    // A name of at least 5 characters ending in ".mp3" in any case.
    static bool IsMp3Name(std::string_view name);

    // Whether the record answers one search term: "{" file id "}" or a word-start match of the
    // term against name, title and artist.
    bool Matches(std::string_view term) const;

private:
    friend class CMP3Database;

    bool openTag(CMP3Tag& tag) const;
    void takeTag(const CMP3Tag& tag, bool withDigest);

    // Every value of the record; a copy of a record copies these.
    struct Fields {
        char folder[kPathMax + 1];
        char fileName[kPathMax + 1];
        char fileTime[kFileTimeMax + 1];
        char fileId[kFileIdMax + 1];
        int32_t kind;
        char title[kTagTextMax + 1];
        char artist[kTagTextMax + 1];
        char album[kTagTextMax + 1];
        int32_t track;
        int32_t genre;
        int32_t bitrate;
        int32_t length;
        int32_t fileSize;
        int32_t audioSize;
        int32_t audioOffset;
        char trackText[kNumberTextMax + 1];
        char genreText[kNumberTextMax + 1];
        char bitrateText[kNumberTextMax + 1];
        char lengthText[kNumberTextMax + 1];
        char fileSizeText[kNumberTextMax + 1];
        char audioSizeText[kNumberTextMax + 1];
        char audioOffsetText[kNumberTextMax + 1];
    };
    // The database whose path index holds the record; a copy is in none until added to one.
    struct Holder {
        CMP3Database* database = nullptr;
        Holder() = default;
        Holder(const Holder&) noexcept {}
        Holder& operator=(const Holder&) noexcept { return *this; }
    };
    // A held record's path is about to change, or just changed: its database's index follows.
    void pathLeaving() const;
    void pathArrived();

    Fields f_;
    Holder holder_;
};

namespace tn::sharing {

// Search-text normalisation: ASCII digits and upper-case letters stay, a-z become upper case,
// Hangul syllables, CJK unified ideographs and kana stay, every other character becomes one
// blank. Never lengthens the text; a result longer than maxBytes gives an empty text.
std::string NormalizeSearchText(std::string_view cp949, size_t maxBytes = 1025);
// The same rule for one ASCII byte (below 0x80).
constexpr char NormalizedAscii(unsigned char b) {
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z')) return static_cast<char>(b);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
    return ' ';
}

// Word-start match of already normalised texts: the term's non-blank characters must appear in
// order from the start of a word of the text, blanks of the text being skipped. An empty or
// all-blank term matches nothing.
bool WordStartMatch(std::string_view normalizedText, std::string_view normalizedTerm);

// atoi: leading white space, one sign, the digits up to the first other character (clamped to
// 32 bits); 0 without digits. How the library file and the texts from peers read numbers.
int32_t LeadingInt(std::string_view text);

// Both steps: normalise the text and the term, then match.
bool SearchTextMatches(std::string_view text, std::string_view term);

}  // namespace tn::sharing
