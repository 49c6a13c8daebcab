#include "sharing/TSearchBrelio.h"

#include <gtest/gtest.h>

namespace tn::sharing {
namespace {

TEST(LockerReply, Lines) {
    const std::string id(32, 'a');
    const std::string reply =
        id + "\t5000000\t/store/a.mp3\tTitle\tArtist\tAlbum\t245\t192kbps stereo\n" +
        "short\t1\tp\tt\ta\tal\t10\t128\n" +                 // file id under 32 characters
        id + "b\t77\tp2\tT2\tA2\tAl2\t59\t 320 \n" +          // 33 characters are taken
        id + "\t1\tfew fields\n" +
        id + "\t9\tp3\tT3\tA3\tAl3\t61\tVBR\twith\ttabs\n" +  // the last field runs to the end
        id + "\t1\tlast\tt\ta\tal\t1\t128";                    // no "\n": not read
    const auto records = TSearchBrelio::ParseLockerReply(reply);
    ASSERT_EQ(records.size(), 4u);
    const auto& r = records[0];
    EXPECT_EQ(r.PeerId, "~TNC~");
    EXPECT_EQ(r.Address, "BRELIO");
    EXPECT_EQ(r.ResponseMs, 0);
    EXPECT_EQ(r.Quantity, 1);
    EXPECT_EQ(r.Query, "");
    EXPECT_EQ(r.FileId, id);
    EXPECT_EQ(r.Size, 5000000);
    EXPECT_EQ(r.Path, "/store/a.mp3");
    EXPECT_EQ(r.Title, "Title");
    EXPECT_EQ(r.Artist, "Artist");
    EXPECT_EQ(r.Album, "Album");
    EXPECT_EQ(r.LengthText, "04:05");
    EXPECT_EQ(r.BitrateText, "192");
    EXPECT_EQ(records[1].FileId, id + "b");
    EXPECT_EQ(records[1].BitrateText, "320");
    EXPECT_EQ(records[1].LengthText, "00:59");
    EXPECT_EQ(records[2].Path, "few fields");
    EXPECT_EQ(records[2].Title, "");
    EXPECT_EQ(records[3].BitrateText, "VBR\twith\ttabs");
}

TEST(LockerReply, RequestPathIsUrlSafeBase64) {
    // "a b?" in Base64 is "YSBiPw==": the "=" become "%3D".
    EXPECT_EQ(TSearchBrelio::RequestPath("a b?"), "/Gate/P2PBrelioSearch.php?SearchKeyWord=YSBiPw%3D%3D");
    // Bytes 0xFB 0xFF give "+/8=" style output: "+" and "/" are escaped too.
    EXPECT_EQ(TSearchBrelio::RequestPath("\xFB\xFF"), "/Gate/P2PBrelioSearch.php?SearchKeyWord=%2B%2F8%3D");
}

}  // namespace
}  // namespace tn::sharing
