/*
 * Feeds song lists in a simple tagged text to the importer and records what it hands to its sink.
 * A song whose id the library knows goes to the playlist; one with an unknown id becomes a search
 * row plus a requery; one without an id gives nothing. TakeElement, which cuts one element out of
 * a text, is tested on its own first.
 */
#include "sharing/ImportSongList.h"

#include <gtest/gtest.h>

#include <map>

#include "sharing/CMP3Data.h"

using namespace tn::sharing;

namespace {

TEST(TakeElement, TakesTheFirstElementAndLeavesTheRest) {
    struct Case {
        std::string source, name, inner, rest;
    } cases[] = {
        {"a<T>x</T>b<T>y</T>", "T", "x", "ab<T>y</T>"},
        {"<T></T>rest", "T", "", "rest"},
        {"<T>open only", "T", "", "<T>open only"},
        {"close only</T>", "T", "", "close only</T>"},
        {"</T>wrong<T>order", "T", "", "</T>wrong<T>order"},
        {"<t>case</t>", "T", "", "<t>case</t>"},
        {"<Title>a</Title>", "T", "", "<Title>a</Title>"},
    };
    // Copied on purpose, since TakeElement edits the source it is given. On success the element
    // goes together with its markers; otherwise the source stays untouched.
    for (auto c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(TakeElement(c.source, c.name), c.inner);
        EXPECT_EQ(c.source, c.rest);
    }
}

// Stands in for the program's library, playlist and search list, and keeps each call for the
// assertions.
class Sink : public SongListSink {
public:
    std::map<std::string, CMP3Data> library;
    std::vector<std::string> playlist, requeries;
    std::vector<std::unique_ptr<SEARCHRECORD>> rows;
    // The pointer leads into the map and stays valid while the entry exists, because std::map does
    // not move its nodes.
    const CMP3Data* findInLibrary(const std::string& id) override {
        auto it = library.find(id);
        return it == library.end() ? nullptr : &it->second;
    }
    void addLibraryEntry(const CMP3Data& r) override { playlist.push_back(r.GetFileName()); }
    void queueRequery(const std::string& q) override { requeries.push_back(q); }
    // Takes over ownership, so the rows can be examined after the import has returned.
    void addSearchingRow(std::unique_ptr<SEARCHRECORD> r) override { rows.push_back(std::move(r)); }
};

std::string song(const std::string& inner) { return "<Song>" + inner + "</Song>"; }

TEST(ImportSongList, BuildsLockerSourcesAndRowsForSongsNotInTheLibrary) {
    Sink sink;
    CMP3Data known;
    known.SetFileName("known.mp3");
    sink.library["11111111111111111111111111111111"] = known;
    const std::string list =
        "<List>" +
        song("<Title>Rain</Title><Artist>Kim</Artist><Album>A/B</Album><Track>3</Track><Length>185</Length>"
             "<FileID>abcdef0123456789abcdef0123456789</FileID>") +
        song("<Title>Only title</Title><FileID>22222222222222222222222222222222</FileID>") +
        song("<Filename>..\\..\\evil:name?.mp3</Filename><FileID>33333333333333333333333333333333</FileID>") +
        song("<Filename>..</Filename><Artist>Lee</Artist><FileID>44444444444444444444444444444444</FileID>") +
        song("<Title>No id</Title>") +
        song("<FileID>11111111111111111111111111111111</FileID>") + "</List>trailing text";
    // The callback supplies the number used when a song gives no length: 240 - 13 % 10 = 237
    // seconds, or 03:57.
    ImportSongList(list, sink, [] { return 13; });

    // Six songs give four rows: the one without an id is dropped and the known one goes to the
    // playlist.
    ASSERT_EQ(sink.rows.size(), 4u);
    const SEARCHRECORD& a = *sink.rows[0];
    EXPECT_EQ(a.PeerId, "~TNC~");
    EXPECT_EQ(a.Address, "LK");
    EXPECT_EQ(a.Size, -1);
    EXPECT_EQ(a.Quantity, 1);
    EXPECT_EQ(a.Path, "Kim - Rain.mp3");
    EXPECT_EQ(a.Album, "AB");
    EXPECT_EQ(a.Track, "3");
    EXPECT_EQ(a.LengthText, "03:05");
    // The id is turned to upper case for the query, and the same text is queued as the requery.
    EXPECT_EQ(a.Query, "+{ABCDEF0123456789ABCDEF0123456789}\n");
    EXPECT_EQ(sink.rows[1]->Path, "Only title.mp3");
    EXPECT_EQ(sink.rows[1]->LengthText, "03:57");  // 240 - 13 % 10
    // Backslashes, the colon and the question mark are dropped, so the name cannot lead into
    // another folder; the dots stay.
    EXPECT_EQ(sink.rows[2]->Path, "....evilname.mp3");
    EXPECT_EQ(sink.rows[3]->Path, "Lee.mp3");  // ".." is no file name
    EXPECT_EQ(sink.requeries.size(), 4u);
    EXPECT_EQ(sink.requeries[0], a.Query);
    EXPECT_EQ(sink.playlist, std::vector<std::string>{"known.mp3"});
}

TEST(ImportSongList, AnUnclosedOrEmptySongEndsTheList) {
    Sink sink;
    const std::string id = "<FileID>abcdef0123456789abcdef0123456789</FileID>";
    ImportSongList(song("<Title>x</Title>" + id) + "<Song><Title>y</Title>" + id, sink, [] { return 0; });
    // Only the closed first song counts; the second has a title and an id but no end marker.
    EXPECT_EQ(sink.rows.size(), 1u);
    // An empty song yields the same empty text as a missing one, so the import stops there and the
    // valid song behind it adds no row.
    ImportSongList("<Song></Song>" + song("<Title>z</Title>" + id), sink, [] { return 0; });
    EXPECT_EQ(sink.rows.size(), 1u);
    ImportSongList("", sink, [] { return 0; });
    EXPECT_EQ(sink.rows.size(), 1u);
}

}  // namespace
