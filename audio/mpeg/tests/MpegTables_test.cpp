/*
 * Checks the MPEG decoder's constant tables by the structure they must have, backed by a few known
 * entries. Bitrates, band edges and quantiser steps must rise, the synthesis window must be
 * smooth, and the Huffman codes must fill the code space exactly. The tests only read the tables
 * and share no state. The Huffman tests share one helper that proves a code complete and another
 * that spells a code as text.
 */
#include "audio/mpeg/MpegTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tn::mpeg {
namespace {

TEST(MpegTables, BitratesAndSampleRates)
{
    struct Case {
        int lsf, layer, index, kbps;
    };
    const Case cases[] = {
        {0, 1, 1, 32},  {0, 1, 14, 448}, {0, 2, 1, 32},  {0, 2, 14, 384}, {0, 3, 1, 32},
        {0, 3, 9, 128}, {0, 3, 14, 320}, {1, 1, 14, 256}, {1, 2, 1, 8},    {1, 3, 9, 80},
        {1, 3, 14, 160},
    };
    // Layers count from 1 in the cases but from 0 in the table, so {0, 3, 9, 128} reads
    // kBitrateKbps[0][2][9].
    for (const Case& c : cases)
        EXPECT_EQ(kBitrateKbps[c.lsf][c.layer - 1][c.index], c.kbps)
            << "lsf " << c.lsf << " layer " << c.layer << " index " << c.index;

    for (int lsf = 0; lsf < 2; ++lsf)
        for (int layer = 0; layer < 3; ++layer) {
            EXPECT_EQ(kBitrateKbps[lsf][layer][0], 0);   // free format
            EXPECT_EQ(kBitrateKbps[lsf][layer][15], 0);  // forbidden
            for (int i = 2; i < 15; ++i)
                EXPECT_GT(kBitrateKbps[lsf][layer][i], kBitrateKbps[lsf][layer][i - 1]);
        }

    // Three groups of three, each group half the rates of the one before: 44100, 22050 and 11025
    // stand at 0, 3 and 6.
    const uint32_t rates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(kSampleRateHz[i], rates[i]);
}

// The window, with the sign of every other block of 64 undone, is the smooth low-pass prototype.
// A wrong entry shows as a spike in its third difference, far above the rounding noise.
TEST(MpegTables, SynthesisWindowIsTheSmoothPrototype)
{
    EXPECT_EQ(kSynthesisWindow[0], 0);
    EXPECT_EQ(kSynthesisWindow[1], -1);
    EXPECT_EQ(kSynthesisWindow[64], 213);
    EXPECT_EQ(kSynthesisWindow[128], 2037);
    EXPECT_EQ(kSynthesisWindow[192], 6574);
    EXPECT_EQ(kSynthesisWindow[255], -74992);
    EXPECT_EQ(kSynthesisWindow[256], 75038);  // 1.144989014

    // The sign is undone by block: entry 255 lies in block 3, so -74992 becomes 74992 and sits
    // smoothly beside 75038 at 256.
    int64_t proto[512];
    for (int i = 0; i <= 256; ++i)
        proto[i] = ((i / 64) % 2 ? -1 : 1) * int64_t{kSynthesisWindow[i]};
    // The second half mirrors the first around 256, so proto[257] is proto[255]. Only entries 0 to
    // 256 of the table are read.
    for (int i = 257; i < 512; ++i)
        proto[i] = proto[512 - i];

    int64_t sum = 0;
    for (int64_t v : proto)
        sum += v;
    // Unity gain over the 32 bands: the prototype sums to 64 (in units of 1/65536).
    EXPECT_NEAR(static_cast<double>(sum) / 65536.0, 64.0, 0.01);

    // The bounds keep i - 1 and i + 2 inside the 512 entries. The weights 1, -3, 3, -1 magnify a
    // lone error: an entry wrong by 20 shifts two of the differences by 60, well past the limit of
    // 10.
    for (int i = 1; i + 2 < 512; ++i) {
        const int64_t d3 = proto[i + 2] - 3 * proto[i + 1] + 3 * proto[i] - proto[i - 1];
        EXPECT_LE(std::abs(d3), 10) << "around D[" << i << "]";
    }
}

TEST(MpegTables, Layer2ClassesMatchTheirCodeWidths)
{
    for (int c = 0; c < 17; ++c) {
        const Layer2Class& q = kLayer2Classes[c];
        // A grouped class packs three samples into one code, and its bits field is the width of
        // that whole code; for the others it is the width of one sample.
        const bool grouped = q.steps == 3 || q.steps == 5 || q.steps == 9;
        EXPECT_EQ(q.grouped, grouped ? 1 : 0) << q.steps;
        if (grouped) {
            // Three samples in base `steps` use the fewest bits that hold steps^3 values.
            const uint32_t cube = uint32_t{q.steps} * q.steps * q.steps;
            // For 3 steps the cube is 27, which needs 5 bits: below 32 but not below 16. Likewise
            // 125 needs 7 bits and 729 needs 10.
            EXPECT_LT(cube, 1u << q.bits) << q.steps;
            EXPECT_GE(cube, 1u << (q.bits - 1)) << q.steps;
        } else {
            // An ungrouped class has one step fewer than its width could number, so 3 bits give 7
            // steps and 16 bits give 65535.
            EXPECT_EQ(q.steps, (1u << q.bits) - 1);
        }
        if (c > 0) {
            EXPECT_GT(q.steps, kLayer2Classes[c - 1].steps);
        }
    }
    EXPECT_EQ(kLayer2Classes[0].steps, 3);
    EXPECT_EQ(kLayer2Classes[16].steps, 65535);
}

TEST(MpegTables, Layer2AllocationTables)
{
    struct Case {
        const Layer2AllocTable* table;
        int sblimit;
        int totalBits;  // sum of nbal over the coded subbands
        int firstSteps, lastSteps;  // steps of the highest code in subband 0 and sblimit - 1
    };
    const Case cases[] = {
        {&kLayer2TableA, 27, 88, 65535, 65535},
        {&kLayer2TableB, 30, 94, 65535, 65535},
        {&kLayer2TableC, 8, 26, 32767, 127},
        {&kLayer2TableD, 12, 38, 32767, 127},
        {&kLayer2TableLsf, 30, 75, 16383, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sblimit);
        const Layer2AllocTable& t = *c.table;
        EXPECT_EQ(t.sblimit, c.sblimit);
        int total = 0;
        for (int sb = 0; sb < 32; ++sb) {
            const Layer2SubbandAlloc& row = t.subband[sb];
            // Added before the limit check, but rows from sblimit on must have 0 bits, so the
            // total still covers just the coded subbands.
            total += row.bits;
            if (sb >= t.sblimit) {
                EXPECT_EQ(row.bits, 0);
                continue;
            }
            // A fatal check, because the width sets the number of codes: 4 bits give 16, the full
            // length of classOf that the loop below walks.
            ASSERT_TRUE(row.bits >= 2 && row.bits <= 4) << sb;
            // Code 0 selects no quantiser class, which the table marks with -1. Codes beyond the
            // row's width carry the same mark.
            EXPECT_EQ(row.classOf[0], -1);
            const int codes = 1 << row.bits;
            for (int code = 1; code < 16; ++code) {
                if (code >= codes) {
                    EXPECT_EQ(row.classOf[code], -1) << sb << "/" << code;
                    continue;
                }
                ASSERT_GE(row.classOf[code], 0) << sb << "/" << code;
                ASSERT_LT(row.classOf[code], 17) << sb << "/" << code;
                // A higher code always buys a finer quantiser.
                if (code > 1) {
                    EXPECT_GT(row.classOf[code], row.classOf[code - 1]) << sb << "/" << code;
                }
            }
            EXPECT_EQ(row.classOf[1], 0) << sb;  // the coarsest code is always 3 steps
        }
        EXPECT_EQ(total, c.totalBits);
        // The highest code of a row is all ones, such as 15 for 4 bits. Its class is safe to use
        // as an index only because the fatal checks above have already ruled out -1 there.
        const auto topSteps = [&](int sb) {
            const Layer2SubbandAlloc& row = t.subband[sb];
            return kLayer2Classes[row.classOf[(1 << row.bits) - 1]].steps;
        };
        EXPECT_EQ(topSteps(0), c.firstSteps);
        EXPECT_EQ(topSteps(c.sblimit - 1), c.lastSteps);
    }
    // The first three subbands of the high-rate tables skip 5 and 9 steps.
    EXPECT_EQ(kLayer2Classes[kLayer2TableA.subband[0].classOf[2]].steps, 7);
    // Subband 3 is the first with the other layout: its code 2 gives 5 steps, where subband 0 goes
    // straight from 3 to 7.
    EXPECT_EQ(kLayer2Classes[kLayer2TableA.subband[3].classOf[2]].steps, 5);
}

TEST(MpegTables, ScaleFactorBandsCoverTheGranule)
{
    for (int s = 0; s < 9; ++s) {
        SCOPED_TRACE(kSampleRateHz[s]);
        EXPECT_EQ(kSfbLong[s][0], 0);
        // The 23 edges bound 22 long bands. Starting at 0, ending at 576 and rising strictly, they
        // leave no band empty and no line uncovered.
        EXPECT_EQ(kSfbLong[s][22], 576);
        for (int b = 1; b < 23; ++b) {
            EXPECT_GT(kSfbLong[s][b], kSfbLong[s][b - 1]) << b;
            EXPECT_EQ(kSfbLong[s][b] % 2, 0) << b;  // values come in pairs
        }
        EXPECT_EQ(kSfbShort[s][0], 0);
        // Short blocks have 14 edges for 13 bands and stop at 192, since three windows of 192
        // lines make up the 576 of a granule.
        EXPECT_EQ(kSfbShort[s][13], 192);
        for (int b = 1; b < 14; ++b)
            EXPECT_GT(kSfbShort[s][b], kSfbShort[s][b - 1]) << b;
    }
    // Anchors from each family.
    EXPECT_EQ(kSfbLong[0][21], 418);
    EXPECT_EQ(kSfbLong[1][21], 384);
    EXPECT_EQ(kSfbLong[2][21], 550);
    EXPECT_EQ(kSfbLong[4][12], 114);
    EXPECT_EQ(kSfbLong[4][18], 332);
    EXPECT_EQ(kSfbShort[0][12], 136);
    EXPECT_EQ(kSfbShort[3][6], 32);
    EXPECT_EQ(kSfbShort[5][11], 134);
    EXPECT_EQ(kSfbLong[8][17], 566);
    EXPECT_EQ(kSfbShort[8][9], 160);
}

TEST(MpegTables, ScaleFactorLengths)
{
    // Every scalefac_compress value names a distinct (slen1, slen2) pair.
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < 16; ++i) {
        EXPECT_LE(kSlen[0][i], 4);
        EXPECT_LE(kSlen[1][i], 3);
        // The set drops duplicates, so a size of 16 after 16 inserts proves the pairs distinct.
        pairs.insert({kSlen[0][i], kSlen[1][i]});
    }
    EXPECT_EQ(pairs.size(), 16u);
    EXPECT_EQ(kSlen[0][4], 3);
    EXPECT_EQ(kSlen[1][4], 0);

    int pretabSum = 0;
    for (uint8_t p : kPretab)
        pretabSum += p;
    EXPECT_EQ(pretabSum, 19);
    EXPECT_EQ(kPretab[21], 0);

    // Whatever the split, long blocks carry 21 bands, short 12 x 3, mixed 6 long + 9 x 3.
    const int totals[3] = {21, 36, 33};
    for (int block = 0; block < 6; ++block)
        for (int type = 0; type < 3; ++type) {
            // Each entry splits the bands into four groups; the group sizes may differ between the
            // six splits, but their sum must match the block type, in the order long, short,
            // mixed.
            int sum = 0;
            for (int i = 0; i < 4; ++i)
                sum += kNrOfSfb[block][type][i];
            EXPECT_EQ(sum, totals[type]) << block << "/" << type;
        }
}

TEST(MpegTables, AliasCoefficients)
{
    // These are the raw coefficients, not the pairs of butterfly factors a decoder derives from
    // them.
    const double expected[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(kAliasCoef[i], expected[i]);
}

// A complete prefix code tiles the code space: once sorted, each code's range of 32-bit words
// starts where the previous one ends and the last ends at 2^32. That proves at once that no code
// is a prefix of another and that the Kraft sum is exactly 1 (no bit string is left undecodable).
void expectCompletePrefixCode(const HuffCode* codes, int count)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (int i = 0; i < count; ++i) {
        const HuffCode& c = codes[i];
        // Lengths of 1 to 19 keep the shifts below within 13 to 31. A fatal failure here returns
        // from this helper only, and the calling test carries on.
        ASSERT_TRUE(c.len >= 1 && c.len <= 19) << "entry " << i;
        ASSERT_LT(c.code, 1u << c.len) << "entry " << i;
        // Left-aligns the code in 32 bits, so a code covers all words that begin with it: "001"
        // starts at 2^29 and spans 2^29 words. The arithmetic is 64-bit because the last range
        // ends at 2^32, which 32 bits cannot hold.
        const uint64_t start = uint64_t{c.code} << (32 - c.len);
        ranges.push_back({start, start + (uint64_t{1} << (32 - c.len))});
    }
    std::sort(ranges.begin(), ranges.end());
    uint64_t next = 0;
    for (const auto& [start, end] : ranges) {
        // With the ranges sorted, a start below the previous end means one code is a prefix of
        // another, and a start above it means some bit strings match no code.
        EXPECT_EQ(start, next) << (start < next ? "overlapping codes" : "gap in the code space");
        next = end;
    }
    EXPECT_EQ(next, uint64_t{1} << 32);
}

// Writes a code as its len binary digits, highest first. Leading zeros are kept because they are
// part of the code: value 1 with length 3 gives "001".
std::string bits(const HuffCode& c)
{
    std::string s;
    for (int b = c.len - 1; b >= 0; --b)
        s += ((c.code >> b) & 1) ? '1' : '0';
    return s;
}

TEST(MpegTables, BigValueHuffmanTablesAreCompleteAndCoverEveryPair)
{
    // The side length of each table's square of pairs: x and y both run from 0 to xlen - 1. Table
    // 0 has side 1 yet no codes, while tables 4 and 14 have side 0.
    const int xlen[32] = {1, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 0, 16,
                          16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    // Extra bits that follow a value of 15 to extend it. With 13 of them the largest value is 15 +
    // 8191 = 8206.
    const int linbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (int t = 0; t < 32; ++t) {
        SCOPED_TRACE("table " + std::to_string(t));
        const HuffTable& h = kHuffTables[t];
        EXPECT_EQ(h.xlen, xlen[t]);
        EXPECT_EQ(h.linbits, linbits[t]);
        if (t == 0 || t == 4 || t == 14) {
            EXPECT_EQ(h.codes, nullptr);
            EXPECT_EQ(h.count, 0);
            continue;
        }
        ASSERT_NE(h.codes, nullptr);
        ASSERT_EQ(h.count, h.xlen * h.xlen);
        std::vector<int> seen(h.count, 0);
        for (int i = 0; i < h.count; ++i) {
            const HuffCode& c = h.codes[i];
            ASSERT_LT(c.x, h.xlen);
            ASSERT_LT(c.y, h.xlen);
            // Pairs are numbered row by row, so (1, 2) with side 3 is slot 5. The two fatal checks
            // above keep the index inside the vector.
            ++seen[c.x * h.xlen + c.y];
        }
        for (int i = 0; i < h.count; ++i)
            EXPECT_EQ(seen[i], 1) << "pair (" << i / h.xlen << ", " << i % h.xlen << ")";
        expectCompletePrefixCode(h.codes, h.count);
    }
    // Tables that differ only in linbits share their codes.
    for (int t = 17; t < 24; ++t)
        EXPECT_EQ(kHuffTables[t].codes, kHuffTables[16].codes) << t;
    for (int t = 25; t < 32; ++t)
        EXPECT_EQ(kHuffTables[t].codes, kHuffTables[24].codes) << t;
}

TEST(MpegTables, CountOneHuffmanTables)
{
    for (int t : {32, 33}) {
        SCOPED_TRACE("table " + std::to_string(t));
        const HuffTable& h = kHuffTables[t];
        ASSERT_NE(h.codes, nullptr);
        ASSERT_EQ(h.count, 16);
        EXPECT_EQ(h.linbits, 0);
        std::set<int> values;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(h.codes[i].y, 0);
            values.insert(h.codes[i].x);
        }
        // Here x holds a whole quadruple as one number. Sixteen distinct values with 15 as the
        // largest fill 0 to 15, given that none is negative.
        EXPECT_EQ(values.size(), 16u);
        EXPECT_EQ(*values.rbegin(), 15);
        expectCompletePrefixCode(h.codes, h.count);
    }
    // Table B spends four bits on every quadruple: the values, inverted.
    for (int i = 0; i < 16; ++i) {
        const HuffCode& c = kHuffTables[33].codes[i];
        EXPECT_EQ(c.len, 4);
        // Value 5, binary 0101, has the code 1010.
        EXPECT_EQ(c.code, 15u - c.x);
    }
}

TEST(MpegTables, HuffmanAnchorCodes)
{
    struct Case {
        int table, x, y;
        const char* code;
    };
    const Case cases[] = {
        {1, 0, 0, "1"},          {1, 0, 1, "001"},       {1, 1, 1, "000"},
        {6, 0, 0, "111"},        {13, 0, 0, "1"},        {13, 15, 12, "0000000000000000001"},
        {15, 0, 0, "111"},       {16, 0, 15, "000010001"}, {16, 15, 15, "00000011"},
        {24, 0, 0, "1111"},      {24, 15, 15, "0011"},   {32, 0, 0, "1"},
        {32, 11, 0, "000000"},   {32, 15, 0, "000001"},
    };
    for (const Case& c : cases) {
        const HuffTable& h = kHuffTables[c.table];
        // The pair is searched for, so the test assumes no order within the table. Without this
        // flag a missing pair would skip the comparison and pass unnoticed.
        bool found = false;
        for (int i = 0; i < h.count; ++i)
            if (h.codes[i].x == c.x && h.codes[i].y == c.y) {
                EXPECT_EQ(bits(h.codes[i]), c.code) << "table " << c.table << " (" << c.x << ", " << c.y << ")";
                found = true;
            }
        EXPECT_TRUE(found) << "table " << c.table << " (" << c.x << ", " << c.y << ")";
    }
}

}  // namespace
}  // namespace tn::mpeg
