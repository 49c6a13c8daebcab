/*
 * Turns a tagged song list into playlist entries and download rows. ImportSongList cuts one Song
 * element after another out of a copy of the text, and TakeElement then cuts the fields out of
 * that song. A song whose file id the library knows goes to the sink as a library entry; any other
 * is queued as a re-query and handed over as a row that owns its record.
 */
#include "sharing/ImportSongList.h"

#include <algorithm>
#include <cstdlib>

#include "shell/Utility.h"
#include "sharing/CMP3Data.h"

namespace tn::sharing {

namespace {

// A decimal number as C's atoi reads it, kept within int.
int parseSeconds(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    // Capping at each digit keeps v * 10 far from overflow however long the number is. Reading
    // stops at the first other character, so "3:45" gives 3.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), 1LL << 30);
    return static_cast<int>(negative ? -v : v);
}

// A name made only of dots and blanks would name a folder ("..") rather than a file.
bool unusableName(const std::string& name) { return name.find_first_not_of(". ") == std::string::npos; }

}  // namespace

std::string TakeElement(std::string& source, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const size_t a = source.find(open);
    const size_t b = source.find(close);
    // Comparing with the end of the opening tag also turns away a closing tag that stands before
    // it, which would make the length below wrap around.
    if (a == std::string::npos || b == std::string::npos || b < a + open.size()) return {};
    std::string inner = source.substr(a + open.size(), b - a - open.size());
    source.erase(a, b + close.size() - a);
    return inner;
}

void ImportSongList(const std::string& text, SongListSink& sink, const std::function<int()>& random) {
    std::string list = text;
    for (;;) {
        std::string song = TakeElement(list, "Song");
        if (song.empty()) break;

        auto record = std::make_unique<SEARCHRECORD>();
        record->PeerId = std::string(kLockerPeerId);
        record->Address = std::string(kLockerSourceAddress);
        record->ResponseMs = 0;
        record->Size = -1;
        record->Taken = 0;
        record->Quantity = 1;

        const std::string title = ReplaceFileNameChars(TakeElement(song, "Title"));
        const std::string length = TakeElement(song, "Length");
        const std::string artist = ReplaceFileNameChars(TakeElement(song, "Artist"));
        const std::string album = ReplaceFileNameChars(TakeElement(song, "Album"));
        const std::string track = TakeElement(song, "Track");
        const std::string fileName = ReplaceFileNameChars(TakeElement(song, "Filename"));
        const std::string fileId = TakeElement(song, "FileID");

        std::string path;
        // Only the part after the last separator is kept. When that leaves no usable name, one is
        // built from the tags: artist "A" and title "B" give "A - B.mp3", and a title alone gives
        // "B.mp3".
        if (!unusableName(fileName)) {
            const size_t cut = fileName.find_last_of("\\/");
            path = ReplaceFileNameChars(cut == std::string::npos ? fileName : fileName.substr(cut + 1));
        }
        if (unusableName(path)) {
            path = artist;
            if (!title.empty()) path += (artist.empty() ? "" : " - ") + title;
            path = ReplaceFileNameChars(path + ".mp3");
        }
        record->Title = title;
        record->Artist = artist;
        record->Album = album;
        record->Track = track;
        record->Path = path;

        int seconds = parseSeconds(length);
        if (seconds < 1) seconds = 240 - (random ? random() : std::rand()) % 10;
        record->LengthText = FormatPlayLength(seconds);

        record->FileId = fileId;
        // Only the query carries the upper-case form; FileId keeps the spelling of the list.
        std::string upper = fileId;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        record->Query = "+{" + upper + "}\n";
        // Without a file id the song can be neither looked up nor asked for, so its record is
        // dropped.
        if (fileId.empty()) continue;

        if (const CMP3Data* known = sink.findInLibrary(fileId)) {
            sink.addLibraryEntry(*known);
            continue;
        }
        // The query must be read before the next call, which moves the record away.
        sink.queueRequery(record->Query);
        sink.addSearchingRow(std::move(record));
    }
}

}  // namespace tn::sharing
