/*
 * Checks the MD5 digest against known vectors, against the md5sum command, and along its different
 * paths against each other. Digest is the yardstick: it feeds a fresh stream in pieces of a chosen
 * size, and the first two tests tie it to outside answers. The later tests then use it as the
 * reference for streams advanced side by side and for the vector lanes. Final does the padding
 * everywhere but in the lane test, which pads by hand because the lanes work on a bare state and
 * whole 64-byte blocks.
 */
#include "platform/Md5.h"
#include "platform/Md5Rounds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/testkit/TestKit.h"

namespace {

// Each snprintf writes two digits and a terminator, and the next one overwrites that terminator.
// The last lands in out[32], hence 33 chars for 16 bytes.
std::string Hex(const uint8_t (&d)[16]) {
    char out[33];
    for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

// The piece must be above zero, or the loop would never advance. Ten bytes in pieces of 7 make
// updates of 7 and 3; an empty text makes none and goes straight to Final.
std::string Digest(const std::string& bytes, size_t piece) {
    tn::platform::Md5 md5;
    for (size_t at = 0; at < bytes.size(); at += piece) md5.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    uint8_t d[16];
    md5.Final(d);
    return Hex(d);
}

// The first 32 characters of md5sum's output line are the digest, and the file name follows. Any
// failure gives an empty string, which the caller catches by checking the length.
std::string Md5sum(const std::string& bytes) {
    tn::testkit::TempDir dir("md5");
    tn::testkit::writeFile(dir / "x", bytes);
    FILE* pipe = popen(("md5sum '" + (dir / "x").string() + "'").c_str(), "r");
    char line[128] = {};
    const bool ok = pipe && std::fgets(line, sizeof line, pipe);
    if (pipe) pclose(pipe);
    return ok ? std::string(line, 32) : std::string();
}

TEST(Md5, TheStandardsVectors) {
    // The last two texts, of 62 and 80 bytes, need a second block once the padding byte and the
    // 8-byte length are added: 62 + 9 = 71.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Digest(text, 1 << 20), digest) << text;
}

// Lengths about the padding's edges, given whole and in pieces that cut blocks anywhere; the
// stream starts afresh after each digest.
TEST(Md5, EveryLengthAboutABlockEdgeInAnyPieces) {
    // The bytes depend on their position, so a block skipped, repeated or taken out of order would
    // change the digest.
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 37 + (i >> 3));
    tn::platform::Md5 reused;
    // Padding adds at least 9 bytes: 55 + 9 = 64 just fills one block, while 56 spills into a
    // second. 119 and 120 are the same edge one block later.
    for (const size_t length : {55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 300}) {
        const std::string data = bytes.substr(0, length);
        const std::string expected = Md5sum(data);
        ASSERT_EQ(expected.size(), 32u);
        // Pieces of 63 and 65 shift the cut by one byte with every block, and 1000 gives even the
        // longest text whole.
        for (const size_t piece : {1, 7, 63, 64, 65, 1000}) EXPECT_EQ(Digest(data, piece), expected) << length << " " << piece;
        reused.Update(data.data(), data.size());
        uint8_t d[16];
        reused.Final(d);
        EXPECT_EQ(Hex(d), expected) << length;
    }
}

// Streams advanced side by side give the digests of streams fed one by one: every count of
// streams across a group of eight, some not at a block edge (they take the plain path), each
// with bytes of its own.
TEST(Md5, StreamsSideBySideDigestAsOneByOne) {
    constexpr size_t kBlocks = 5;
    // Up to 19 covers a group that is not full, exactly one and two groups of eight, and two
    // groups with three left over.
    for (size_t count = 1; count <= 19; ++count) {
        // Holding the streams by pointer keeps their addresses fixed while this vector grows, so
        // those gathered in streams stay valid.
        std::vector<std::unique_ptr<tn::platform::Md5>> sideBySide;
        std::vector<std::string> lead(count), body(count);
        std::vector<tn::platform::Md5*> streams;
        std::vector<const uint8_t*> data;
        for (size_t i = 0; i < count; ++i) {
            // The lead lengths for i = 0 to 7 are 0, 64, 128, 10, 64, 128, 0 and 10, so streams on
            // and off a block edge share one call.
            lead[i].assign(i % 4 == 3 ? 10 : 64 * (i % 3), char('a' + i));  // some off the edge
            body[i].resize(64 * kBlocks);
            for (size_t b = 0; b < body[i].size(); ++b) body[i][b] = char(b * 131 + i * 7 + (b >> 5));
            sideBySide.push_back(std::make_unique<tn::platform::Md5>());
            sideBySide.back()->Update(lead[i].data(), lead[i].size());
            streams.push_back(sideBySide.back().get());
            data.push_back(reinterpret_cast<const uint8_t*>(body[i].data()));
        }
        tn::platform::Md5::UpdateBlocks(streams.data(), data.data(), count, kBlocks);
        for (size_t i = 0; i < count; ++i) {
            // The tail proves that a stream goes on normally after the joint update, with its
            // length counted right: a stream with a lead of 10 ends at 10 + 320 + 4 = 334 bytes.
            sideBySide[i]->Update("tail", 4);
            uint8_t d[16];
            sideBySide[i]->Final(d);
            EXPECT_EQ(Hex(d), Digest(lead[i] + body[i] + "tail", 1 << 20)) << count << " streams, stream " << i;
        }
    }
}

// Each lane width this processor runs (the side-by-side digest takes only the widest): eight
// padded messages of their own bytes and lengths end in the digests of the plain path.
TEST(Md5, EveryLaneWidthThisProcessorRuns) {
#ifdef __x86_64__
    using Lanes = void (*)(uint32_t (*)[4], const uint8_t* const*, size_t);
    std::vector<Lanes> widths;
    // The processor is asked at run time, because calling a lane function it does not support
    // would stop the test with an illegal instruction.
    if (__builtin_cpu_supports("avx2")) widths.push_back(tn::platform::detail::Md5Blocks8);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        widths.push_back(tn::platform::detail::Md5Blocks8Avx512);
    if (widths.empty()) GTEST_SKIP() << "no vector lanes on this processor";
    std::string message[8], padded[8];
    const uint8_t* data[8];
    for (size_t l = 0; l < 8; ++l) {
        // Lengths run from 100 to 114, so the 0x80 byte still fits before offset 120 and the
        // 8-byte length then ends each message at exactly 128.
        message[l].resize(100 + l * 2);  // two blocks once padded
        for (size_t b = 0; b < message[l].size(); ++b) message[l][b] = char(b * 29 + l * 101 + (b >> 3));
        padded[l] = message[l] + '\x80';
        padded[l].resize(120, '\0');
        // The length goes in as bits, lowest byte first: 100 bytes are 800 bits, 0x320, stored as
        // 20 03 and six zeros.
        for (int i = 0; i < 8; ++i) padded[l] += char(uint64_t(message[l].size()) * 8 >> (8 * i));
        data[l] = reinterpret_cast<const uint8_t*>(padded[l].data());
    }
    for (const Lanes lanes : widths) {
        uint32_t state[8][4];
        for (auto& st : state) {
            // These are MD5's standard starting words; the lanes only advance a state, so it has
            // to be set up here.
            st[0] = 0x67452301u;
            st[1] = 0xefcdab89u;
            st[2] = 0x98badcfeu;
            st[3] = 0x10325476u;
        }
        lanes(state, data, 2);
        for (size_t l = 0; l < 8; ++l) {
            uint8_t digest[16];
            // Each word is written lowest byte first, so 0x67452301 would come out as 01 23 45 67.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(state[l][i] >> (8 * j));
            EXPECT_EQ(Hex(digest), Digest(message[l], 1 << 20)) << "lane " << l;
        }
    }
#else
    GTEST_SKIP() << "vector lanes are built for x86-64 only";
#endif
}

}  // namespace
