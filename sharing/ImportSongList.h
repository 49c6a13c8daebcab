#pragma once
// Song lists the service hands the program (the "xdown" command, song and album lists): text
// with tagged elements, <Song> elements each holding <Title>, <Length>, <Artist>, <Album>,
// <Track>, <Filename> and <FileID>. A song already in the library goes to the playlist; any
// other becomes a download row that waits for peers to answer a re-query by its file id, with
// the music locker as its first source.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sharing/SearchRecord.h"

class CMP3Data;

namespace tn::sharing {

// The text between the first "<name>" and the first "</name>" of source; the element, tags
// included, is removed from source. "" and source unchanged when a tag is missing or the
// closing tag comes first.
std::string TakeElement(std::string& source, std::string_view name);

// What an import asks of the transfer window, the search window, the player and the library.
// Every call comes on the UI thread.
class SongListSink {
public:
    virtual ~SongListSink() = default;
    // The library's record with this file id, or null.
    virtual const CMP3Data* findInLibrary(const std::string& fileId) = 0;
    // A playlist entry for a library record (image 4, or 3 for a record of the cache kind).
    virtual void addLibraryEntry(const CMP3Data& record) { (void)record; }
    // Queues the re-query text as a background re-query of the search window.
    virtual void queueRequery(const std::string& query) { (void)query; }
    // A download row in the state "검색중" whose source list starts with this locker source,
    // and its playlist entry (cache folder + Path, "검색중", image 14).
    virtual void addSearchingRow(std::unique_ptr<SEARCHRECORD> lockerSource) { (void)lockerSource; }
};

// Reads a song list. `random` stands for the C library's rand() (a song without a length
// gets 240 - random() % 10 seconds).
void ImportSongList(const std::string& text, SongListSink& sink, const std::function<int()>& random = {});

}  // namespace tn::sharing
