/*
 * Constant tables for decoding MPEG audio: bit rates, sampling rates and the synthesis window,
 * then the bit allocation of Layer II and the band limits and scale factor layouts of Layer III.
 * Most are written out as plain arrays. The Layer II allocation tables are instead put together at
 * compile time, from rows that alloc builds and allocTable repeats over runs of subbands. An
 * allocation code read from the stream leads through such a row to a class number, which in turn
 * indexes kLayer2Classes.
 */
#include "player/MpegTables.h"

#include <initializer_list>

namespace tn::mpeg {

const uint16_t kBitrateKbps[2][3][16] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
};

// Three groups of three: the MPEG-1 rates, then their halves, then their quarters. The rows of the
// scale factor band tables below follow the same order, so one index serves all of them; index 8
// is 8000 Hz.
const uint32_t kSampleRateHz[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// The other half follows from D[512 - i] = -D[i], except that the sign is kept where i is a
// multiple of 64.
const int32_t kSynthesisWindow[257] = {
         0,     -1,     -1,     -1,     -1,     -1,     -1,     -2,
        -2,     -2,     -2,     -3,     -3,     -4,     -4,     -5,
        -5,     -6,     -7,     -7,     -8,     -9,    -10,    -11,
       -13,    -14,    -16,    -17,    -19,    -21,    -24,    -26,
       -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,
       -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,
      -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,
      -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,
       213,    218,    222,    225,    227,    228,    228,    227,
       224,    221,    215,    208,    200,    189,    177,    163,
       146,    127,    106,     83,     57,     29,     -2,    -36,
       -72,   -111,   -153,   -197,   -244,   -294,   -347,   -401,
      -459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,
      -991,  -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,
     -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,
     -2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,
      2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,
      1414,   1280,   1131,    970,    794,    605,    402,    185,
       -45,   -288,   -545,   -814,  -1095,  -1388,  -1692,  -2006,
     -2330,  -2663,  -3004,  -3351,  -3705,  -4063,  -4425,  -4788,
     -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
     -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,
     -9727,  -9838,  -9916,  -9959,  -9966,  -9935,  -9863,  -9750,
     -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,
      6574,   5959,   5288,   4561,   3776,   2935,   2037,   1082,
        70,   -998,  -2122,  -3300,  -4533,  -5818,  -7154,  -8540,
     -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189,
    -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137,
    -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420,
    -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992,
     75038,
};

// ---- Layer II ----

namespace {

// One allocation row: allocation code k (k >= 1) selects classes[k - 1]; unused codes stay -1.
constexpr Layer2SubbandAlloc alloc(uint8_t bits, std::initializer_list<int> classes)
{
    // The row starts zeroed, but 0 is a valid class, so every slot is set to -1 before the listed
    // ones are filled in.
    Layer2SubbandAlloc row{bits, {}};
    for (int8_t& c : row.classOf)
        c = -1;
    // Code 0 means that the subband gets no bits, so it keeps -1 and the list starts at code 1. A
    // row of b bits lists at most 2^b - 1 classes: 15 for 4 bits, 7 for 3 and 3 for 2.
    int code = 1;
    for (int c : classes)
        row.classOf[code++] = static_cast<int8_t>(c);
    return row;
}

// A number of neighbouring subbands that share one allocation row.
struct Run {
    int subbands;
    Layer2SubbandAlloc row;
};

// Tables are written as runs of subbands sharing a row; subbands past the last run are not coded.
constexpr Layer2AllocTable allocTable(std::initializer_list<Run> runs)
{
    Layer2AllocTable table{};
    // Runs on across all runs, so their order is the order of the subbands. A total beyond the
    // array would be an out-of-bounds write, which does not compile in a constant expression.
    int sb = 0;
    for (const Run& run : runs)
        for (int i = 0; i < run.subbands; ++i)
            table.subband[sb++] = run.row;
    // Has to be taken before the padding loop moves sb on to 32.
    table.sblimit = static_cast<uint8_t>(sb);
    // The remaining subbands get a row of 0 bits whose codes are all -1, so every entry is
    // defined.
    for (; sb < 32; ++sb)
        table.subband[sb] = alloc(0, {});
    return table;
}

// Rows of the high-rate tables (a, b).
constexpr Layer2SubbandAlloc kHighLow = alloc(4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
// Codes 1 to 14 give classes 0 to 13, but code 15 jumps to class 16, the finest one. The shorter
// high-rate rows end the same way, so their highest code also means 65535 steps.
constexpr Layer2SubbandAlloc kHighMid = alloc(4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16});
constexpr Layer2SubbandAlloc kHighUpper = alloc(3, {0, 1, 2, 3, 4, 5, 16});
constexpr Layer2SubbandAlloc kHighTop = alloc(2, {0, 1, 16});
// Rows of the low-rate tables (c, d).
constexpr Layer2SubbandAlloc kLowLow = alloc(4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
constexpr Layer2SubbandAlloc kLowHigh = alloc(3, {0, 1, 3, 4, 5, 6, 7});
// Rows of the lower-sampling-frequency table.
constexpr Layer2SubbandAlloc kLsfLow = alloc(4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
constexpr Layer2SubbandAlloc kLsfMid = alloc(3, {0, 1, 3, 4, 5, 6, 7});
// With 2 bits, code 3 selects class 3, which has 9 steps; class 2 is skipped.
constexpr Layer2SubbandAlloc kLsfHigh = alloc(2, {0, 1, 3});

}  // namespace

// The runs add up to the coded subbands: 3 + 8 + 12 + 4 = 27 here. The next table differs only in
// its last run and reaches 30.
constexpr Layer2AllocTable kLayer2TableA = allocTable({{3, kHighLow}, {8, kHighMid}, {12, kHighUpper}, {4, kHighTop}});
constexpr Layer2AllocTable kLayer2TableB = allocTable({{3, kHighLow}, {8, kHighMid}, {12, kHighUpper}, {7, kHighTop}});
// The two low-rate tables code just 8 and 12 subbands.
constexpr Layer2AllocTable kLayer2TableC = allocTable({{2, kLowLow}, {6, kLowHigh}});
constexpr Layer2AllocTable kLayer2TableD = allocTable({{2, kLowLow}, {10, kLowHigh}});
// 4 + 7 + 19 = 30 coded subbands.
constexpr Layer2AllocTable kLayer2TableLsf = allocTable({{4, kLsfLow}, {7, kLsfMid}, {19, kLsfHigh}});

// Each entry holds the number of steps, whether three samples share one code, and the bits of that
// code. Grouping pays where the steps are far from a power of two: three samples of 3 steps have
// 27 combinations and fit in 5 bits, where 2 bits each would take 6. Likewise 125 fit in 7 bits
// and 729 in 10. Ungrouped classes have 2^n - 1 steps in n bits per sample.
const Layer2Class kLayer2Classes[17] = {
    {3, 1, 5},      {5, 1, 7},      {7, 0, 3},      {9, 1, 10},     {15, 0, 4},    {31, 0, 5},
    {63, 0, 6},     {127, 0, 7},    {255, 0, 8},    {511, 0, 9},    {1023, 0, 10}, {2047, 0, 11},
    {4095, 0, 12},  {8191, 0, 13},  {16383, 0, 14}, {32767, 0, 15}, {65535, 0, 16},
};

// ---- Layer III ----

const uint16_t kSfbLong[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 330, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    // 8 kHz: twice the 16 kHz widths, which runs out before 576; the last bands are 2 lines wide.
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};

// Band limits within one of the three short windows, so each row ends at 192 = 576 / 3; band b
// covers the lines from entry b up to, but not including, entry b + 1. The last row doubles the 16
// kHz limits up to 160. The next would be 208, past the end, so three bands of 2 lines follow and
// the last band takes 166 to 191.
const uint16_t kSfbShort[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

// Amounts added to the scale factors of long blocks when the stream sets the preflag, one per
// band; only the upper bands are raised.
const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// Bit widths of the scale factors in MPEG-1, both rows indexed by the same 4-bit value: the first
// row serves the lower bands and the second the upper ones. A value of 14 gives 4 and 2 bits.
const uint8_t kSlen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

// Splits the scale factors at the lower sampling rates into four groups, each with its own bit
// width. The middle index is the block kind: long rows add up to 21, short rows to 36 (12 bands in
// 3 windows) and mixed rows to 33 (6 long bands and 9 short ones in 3 windows). An edit must keep
// these sums.
const uint8_t kNrOfSfb[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// The standard's alias reduction turns each c into the butterfly factors 1 / sqrt(1 + c^2) and c /
// sqrt(1 + c^2); -0.6 gives about 0.857 and -0.514.
const double kAliasCoef[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

}  // namespace tn::mpeg
