/*
 * Checks how a query's "+" and "-" lines select library records and how the answer is written, one
 * "\r\n" per record. The fixture answers each query by scanning the records and again through
 * LibraryQueryIndex, and expects equal text. Randomized tests repeat that comparison on larger
 * libraries, and another follows the index through library changes. The last table covers
 * ResultMatchesQuery, which tests a single result against the query stored in it.
 */
#include "sharing/AnswerPeerQuery.h"

#include "sharing/CMP3Database.h"
#include "sharing/PeerSearch.h"
#include "sharing/PopularQueryChart.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tn::sharing {
namespace {

// The fixed values show up in the exact answer below: a length of 225 seconds is written as
// "03:45", beside bitrate 192 and track 7.
std::unique_ptr<CMP3Data> song(const std::string& folder, const std::string& name, const std::string& title,
                               const std::string& artist, const std::string& id, int size = 4000000) {
    auto r = std::make_unique<CMP3Data>();
    r->SetFolder(folder);
    r->SetFileName(name);
    r->SetTitle(title);
    r->SetArtist(artist);
    r->SetAlbum("Album");
    r->SetFileID(id);
    r->SetFileSize(size);
    r->SetLength(225);
    r->SetBitrate(192);
    r->SetTrack(7);
    return r;
}

// Pads to 32 hex digits, so id(2) is 31 zeros and a "2"; the 33rd byte holds the terminator.
std::string id(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", n);
    return text;
}

// Counts only "\r\n" pairs, because the fields within a record each end in a plain "\n".
int lineCount(const std::string& answer) {
    int n = 0;
    for (size_t p = answer.find("\r\n"); p != std::string::npos; p = answer.find("\r\n", p + 2)) ++n;
    return n;
}

class AnswerTest : public ::testing::Test {
protected:
    // "love" starts a word in the first record but sits inside "glove" in the third, whose title
    // and artist are empty. "band" occurs only in the artists of the first two.
    void SetUp() override {
        db.Add(song("/music/pop/", "I Love You.mp3", "I Love You", "Band One", "0123456789abcdef0123456789abcdef"));
        db.Add(song("/music/rock/", "Highway.mp3", "Highway", "Loud Band", id(2)));
        db.Add(song("/music/", "glove.mp3", "", "", id(3)));
    }
    // Every answer is computed with and without the index; both must agree.
    std::string answer(const std::string& q, bool chart = false) {
        const std::string direct = AnswerPeerQuery(db, q, chart, "127.0.0.9", &charts);
        // The second call passes no chart, so a query is counted at most once per answer().
        EXPECT_EQ(AnswerPeerQuery(db, q, false, "127.0.0.9", nullptr, &index), direct) << q;
        return direct;
    }
    LibraryQueryIndex index;
    CMP3Database db;
    PopularQueryChart charts;
};

// Fixes the field order: path with backslashes, size, length, bitrate, artist, title, album,
// track, file id. The last field has its own "\n" before the closing "\r\n".
TEST_F(AnswerTest, ResultLineIsByteExact) {
    EXPECT_EQ(answer("+love\n"),
              "\\music\\pop\\I Love You.mp3\n4000000\n03:45\n192\nBand One\nI Love You\nAlbum\n7\n"
              "0123456789abcdef0123456789abcdef\n\r\n");
}

TEST_F(AnswerTest, TermsAndLimits) {
    const std::string eightPlus = "+a\n+a\n+a\n+a\n+a\n+a\n+a\n+mp3\n";
    const struct {
        std::string query;
        int lines;
    } cases[] = {
        {"+love\n", 1},
        {"+ove\n", 0},             // not at a word start
        {"+band\n", 2},
        {"+band\n-loud\n", 1},
        {"-love\n", 2},            // only a negative term: everything else
        {"+{0123456789ABCDEF0123456789ABCDEF}\n", 1},  // file id in either case
        {"+{}\n", 0},
        {"+mp3\n", 3},
        {"+love", 3},              // text after the last line break is not read: no term at all
        {"*love\n+highway\n", 1},  // other signs are skipped
        {"+\n", 0},                // an empty term matches nothing
        {"+mp3\n+" + std::string(74, 'x') + "\n", 0},
    };
    // In the last row 5 + 1 + 74 + 1 makes 81 characters, one over the limit, so the query is
    // refused whatever its terms are.
    for (const auto& c : cases) EXPECT_EQ(lineCount(answer(c.query)), c.lines) << c.query;

    // 80 characters are examined, 81 are not.
    const std::string q80 = "-" + std::string(73, 'Z') + "\n+mp3\n";
    // 1 + 73 + 1 characters for the negative line and 5 for "+mp3\n" make 80.
    ASSERT_EQ(q80.size(), 80u);
    EXPECT_EQ(lineCount(answer(q80)), 3);
    EXPECT_EQ(answer("-" + std::string(74, 'Z') + "\n+mp3\n"), "");

    ASSERT_EQ(eightPlus.size(), 26u);
    EXPECT_EQ(lineCount(answer(eightPlus)), 0);  // "A" matches nothing here, but the query was read
    // Eight terms are still answered. Nine are refused as a whole, positive or negative, although
    // these queries of 45 and 27 characters are well within the length limit.
    EXPECT_EQ(lineCount(answer("+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n")), 3);
    EXPECT_EQ(answer("+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n+mp3\n"), "");
    EXPECT_EQ(answer("-x\n-x\n-x\n-x\n-x\n-x\n-x\n-x\n-x\n"), "");
}

TEST_F(AnswerTest, ChartCountingHappensBeforeMatching) {
    answer("+Love\n+{" + id(2) + "}\n-x\n", true);
    EXPECT_EQ(charts.CountOf("Love"), 1);
    answer("+nothing here\n", true);  // counted though it finds nothing
    EXPECT_EQ(charts.CountOf("nothing here"), 1);
    answer("-x\n", true);
    EXPECT_EQ(charts.CountOf(""), 1);
    answer("+a\n+a\n+a\n+a\n+a\n+a\n+a\n+a\n+Nine\n", true);  // refused: not counted
    // The three texts are "Love", "nothing here" and the empty text, under which a query with only
    // a negative term is counted.
    EXPECT_EQ(charts.TextCount(), 3);
    answer("+Uncounted\n", false);
    EXPECT_EQ(charts.CountOf("Uncounted"), 0);
    CMP3Database empty;
    AnswerPeerQuery(empty, "+Love\n", true, "127.0.0.8", &charts);
    EXPECT_EQ(charts.CountOf("Love"), 1);  // an empty library counts nothing
}

TEST(AnswerPeerQuery, StopsAtFiftyLines) {
    CMP3Database db;
    // Records song0 to song50 all match, so the limit leaves out exactly the last one added.
    for (int i = 0; i < 51; ++i) db.Add(song("/m/", "song" + std::to_string(i) + ".mp3", "t", "a", id(i)));
    const std::string all = AnswerPeerQuery(db, "+song\n", false, "", nullptr);
    EXPECT_EQ(lineCount(all), 50);
    EXPECT_EQ(all.find("song50.mp3"), std::string::npos);
}

TEST(AnswerPeerQuery, LineBreaksInsideFieldsDoNotSplitTheLine) {
    CMP3Database db;
    // Copied unchanged, the artist "x\r" and its field's "\n" would form a "\r\n" and end the
    // record early.
    db.Add(song("/m/", "a.mp3", "two\nlines", "x\r", id(1)));
    const std::string line = AnswerPeerQuery(db, "+a\n", false, "", nullptr);
    EXPECT_EQ(lineCount(line), 1);
    EXPECT_NE(line.find("two lines\n"), std::string::npos);
}

// The index must decide exactly as the scanning matcher does.
TEST(LibraryQueryIndex, AgreesWithTheScanningMatcher) {
    // The fixed seed makes a failure repeatable in the same build. Three letters and a space give
    // many short words, so matches and near misses are both frequent.
    std::mt19937 random(7);
    const std::string alphabet = "AB C";
    auto text = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    CMP3Database db;
    for (int i = 0; i < 400; ++i) db.Add(song("/m/", text(1 + random() % 10) + ".mp3", text(random() % 8), text(random() % 8), id(i)));
    LibraryQueryIndex index;
    // Matches is called directly here, so the index has to be filled by hand first.
    index.Sync(db);
    ASSERT_EQ(index.Size(), 400u);
    for (int t = 0; t < 300; ++t) {
        std::string term = text(1 + random() % 5);
        std::string compact;
        // The index takes the term without spaces and the scanning matcher takes it as typed: "B
        // C" is passed as "BC". A term of spaces alone becomes empty, and the two must agree on
        // that too.
        for (char c : term)
            if (c != ' ') compact += c;
        for (int i = 0; i < db.GetCount(); ++i) {
            const CMP3Data& r = *db.GetRecord(i);
            // The searched text is file name, title and artist joined by spaces; the album takes
            // no part.
            const std::string all = std::string(r.GetFileName()) + " " + r.GetTitle() + " " + r.GetArtist();
            ASSERT_EQ(index.Matches(static_cast<size_t>(i), compact), SearchTextMatches(all, term))
                << "[" << all << "] term [" << term << "]";
        }
    }
}

// Answers through the index are the answers of the records themselves, whatever the terms:
// short and long, positive and negative, on texts where the scanning matcher passes over word
// starts that would match.
TEST(LibraryQueryIndex, AnswersAsTheRecordsThemselvesDo) {
    std::mt19937 random(11);
    auto text = [&](const std::string& alphabet, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    // "ABAB " favours words that repeat their own beginning, where a match can start inside a
    // failed one.
    for (const std::string alphabet : {"AB C", "ABAB ", "XYZ AB"}) {
        CMP3Database db;
        for (int i = 0; i < 300; ++i)
            db.Add(song("/m/", text(alphabet, 1 + random() % 12) + ".mp3", text(alphabet, random() % 10),
                        text(alphabet, random() % 10), id(i)));
        LibraryQueryIndex index;
        for (int q = 0; q < 400; ++q) {
            std::string query;
            // Zero to three terms of each sign, at most seven with the id line, stay under the
            // limit of eight, so no query is refused for its number of terms.
            const int positives = static_cast<int>(random() % 4), negatives = static_cast<int>(random() % 4);
            for (int k = 0; k < positives; ++k) query += "+" + text(alphabet, 1 + random() % 7) + "\n";
            for (int k = 0; k < negatives; ++k) query += "-" + text(alphabet, 1 + random() % 7) + "\n";
            // Every 50th query also excludes one existing record by id; q = 350 wraps round to
            // id(50).
            if (q % 50 == 0) query += "-{" + id(q % 300) + "}\n";
            EXPECT_EQ(AnswerPeerQuery(db, query, false, "", nullptr, &index), AnswerPeerQuery(db, query, false, "", nullptr))
                << alphabet << " [" << query << "]";
        }
    }
}

// One index serves all the queries while the library grows, changes and shrinks under it.
TEST(LibraryQueryIndex, FollowsTheLibrary) {
    CMP3Database db;
    db.Add(song("/m/", "apple.mp3", "", "", id(1)));
    LibraryQueryIndex index;
    EXPECT_EQ(AnswerPeerQuery(db, "+pear\n", false, "", nullptr, &index), "");
    // Added records are seen at once.
    db.Add(song("/m/", "pear.mp3", "", "", id(2)));
    EXPECT_NE(AnswerPeerQuery(db, "+pear\n", false, "", nullptr, &index), "");
    // A record changed in place is never answered with its old words.
    db.GetRecord(1)->SetFileName("plum.mp3");
    // The index may still hold "pear" for this record, yet the answer must not contain it. The new
    // word is asked for only after Invalidate, which a caller needs after editing a record in
    // place.
    EXPECT_EQ(AnswerPeerQuery(db, "+pear\n", false, "", nullptr, &index), "");
    index.Invalidate();
    EXPECT_NE(AnswerPeerQuery(db, "+plum\n", false, "", nullptr, &index), "");
    // Removal moves the remaining record to position 0; the index must notice this without another
    // Invalidate.
    db.RemoveAt(0);
    EXPECT_EQ(AnswerPeerQuery(db, "+apple\n", false, "", nullptr, &index), "");
}

TEST(ResultMatchesQuery, Table) {
    const struct {
        const char* query;
        const char* path;
        const char* title;
        const char* album;
        bool passes;
    } cases[] = {
        {"+love\n", "C:\\m\\I Love You.mp3", "", "", true},
        {"+ove\n", "C:\\m\\I Love You.mp3", "", "", false},          // inside a word
        {"+best\n", "C:\\m\\x.mp3", "", "Best Of", true},             // the album takes part
        {"+music\n", "C:\\music\\x.mp3", "", "", false},              // the folder does not
        {"+x\n", "D:x.mp3", "", "", true},                             // name after ":"
        {"+love\n-you\n", "C:\\m\\I Love You.mp3", "", "", false},
        {"+{ABCDEF}\n", "C:\\m\\other.mp3", "", "", true},             // a file id query is not re-checked
        {"+[zzz]\n", "C:\\m\\other.mp3", "", "", true},
        {"+a\n+a\n+a\n+a\n+a\n+a\n+a\n+a\n+a\n", "C:\\a.mp3", "", "", false},
        {"+a\n+a\n+a\n+a\n+a\n+a\n+a\n+a\n", "C:\\a.mp3", "", "", true},
        {"+title\n", "C:\\a.mp3", "Title", "", true},
        {"", "C:\\a.mp3", "", "", true},
    };
    // The query travels inside the result itself. Nine terms fail even though "a" matches the
    // name, eight pass, and an empty query lets the result through.
    for (const auto& c : cases) {
        SEARCHRECORD r;
        r.Query = c.query;
        r.Path = c.path;
        r.Title = c.title;
        r.Album = c.album;
        EXPECT_EQ(ResultMatchesQuery(r), c.passes) << c.query << " / " << c.path;
    }
}

}  // namespace
}  // namespace tn::sharing
