#pragma once
// Constant tables of ISO/IEC 11172-3 and 13818-3 (plus the MPEG-2.5 extension) used by the
// MPEG audio decoder. Pure data: no code depends on anything but these definitions.

#include <cstdint>

namespace tn::mpeg {

// Bitrates in kbit/s by [lsf][layer - 1][bitrate index]; lsf 0 = MPEG-1, 1 = MPEG-2 and 2.5.
// Index 0 (free format) and 15 (invalid) hold 0.
extern const uint16_t kBitrateKbps[2][3][16];

// Sampling frequencies in Hz by sampling index 0..8: MPEG-1 0-2, MPEG-2 3-5, MPEG-2.5 6-8.
extern const uint32_t kSampleRateHz[9];

// The 257 coefficients D[0..256] of the synthesis window (Table 3-B.3), in their 16-bit integer
// form: D[i] * 65536, exact integers.
extern const int32_t kSynthesisWindow[257];

// ---- Layer II ----
// One row of an allocation table: the number of allocation bits and, for each allocation code,
// the quantisation class (index into kLayer2Classes), -1 for "not allocated" (code 0).
struct Layer2SubbandAlloc {
    uint8_t bits;         // nbal: 2, 3 or 4; 0 for subbands past the table's sblimit
    int8_t classOf[16];   // class index per allocation code; classOf[0] == -1
};
struct Layer2AllocTable {
    uint8_t sblimit;                  // number of subbands coded
    Layer2SubbandAlloc subband[32];
};
// Tables 3-B.2a, b, c, d of 11172-3 and the lower-sampling-frequency table of 13818-3 (B.1).
extern const Layer2AllocTable kLayer2TableA, kLayer2TableB, kLayer2TableC, kLayer2TableD, kLayer2TableLsf;

// Quantisation classes of Table 3-B.4: steps (number of levels), whether three samples are grouped
// in one code, and the bits per code (per sample when not grouped; per triplet when grouped).
struct Layer2Class {
    uint16_t steps;     // 3, 5, 7, 9, 15, 31, ... 65535
    uint8_t grouped;    // 1 for 3, 5 and 9 steps
    uint8_t bits;       // 5, 7, 3, 10, 4, 5, ... 16
};
extern const Layer2Class kLayer2Classes[17];

// ---- Layer III ----
// Scale-factor band boundaries by sampling index 0..8 (MPEG-2.5 bands as used by common practice
// for 11.025/12/8 kHz): long blocks 23 boundaries (22 bands + end = 576), short blocks 14
// boundaries (13 bands + end = 192).
extern const uint16_t kSfbLong[9][23];
extern const uint16_t kSfbShort[9][14];

// pretab (Table 3-B.6) for the 22 long bands.
extern const uint8_t kPretab[22];

// scalefac_compress of MPEG-1 -> (slen1, slen2).
extern const uint8_t kSlen[2][16];

// MPEG-2 nr_of_sfb_block[6][3][4] of 13818-3 Table B.2 ([blocknumber][blocktypenumber][i]).
extern const uint8_t kNrOfSfb[6][3][4];

// Alias-reduction coefficients c[i] of Table 3-B.9.
extern const double kAliasCoef[8];

// Huffman code tables 0..33 of Table 3-B.7. Big-value tables hold one entry per (x, y) pair,
// count-1 tables 32 and 33 one entry per (v, w, x, y) packed as x = v*8+w*4+x*2+y, y = 0.
struct HuffCode {
    uint8_t x, y;
    uint8_t len;      // code length in bits
    uint32_t code;    // the code's bits, right-aligned
};
struct HuffTable {
    const HuffCode* codes;  // nullptr for tables 0, 4 and 14 (table 0 reads no bits, yields 0, 0)
    uint16_t count;
    uint8_t xlen;           // values per dimension (16 for tables 16..31; 1 for table 0; 2 for the
                            // count-1 tables), 0 for the unused tables 4 and 14
    uint8_t linbits;
};
extern const HuffTable kHuffTables[34];

}  // namespace tn::mpeg
