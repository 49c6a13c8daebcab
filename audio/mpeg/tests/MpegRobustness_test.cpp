// Truncated and corrupted copies of every conformance stream decode to the end without a fault,
// and every sample they give is a finite number.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/tests/MpegTestUtil.h"

using namespace tn::mpegtest;
using tn::testkit::TempDir;
using tn::testkit::writeFile;

namespace {

// Damages conformance streams and checks that each copy still decodes to an end with finite
// samples. Each name here becomes one parameterised test, which loads the stream, builds eight
// damaged variants in memory, writes them to a temporary directory and passes each path to the
// decoding helper. One generator per stream draws all the damage in sequence, so adding or
// reordering a variant changes those after it.
const char* const kStreams[] = {
    "M2L3_bitrate_22_all", "M2L3_compl24", "l1-fl1", "l1-fl2", "l1-fl3", "l1-fl4", "l1-fl5",
    "l1-fl6", "l1-fl7", "l1-fl8", "l2-fl10", "l2-fl11", "l2-fl12", "l2-fl13", "l2-fl14",
    "l2-fl15", "l2-fl16", "l3-compl", "l3-he_32khz", "l3-he_44khz", "l3-he_48khz", "l3-he_free",
    "l3-he_mode", "l3-hecommon", "l3-si", "l3-si_block", "l3-si_huff", "l3-sin1k0db",
};

// Reads the whole file the way a deck does, with a seek in the middle; returns the floats read.
size_t DecodeDamaged(const std::string& path) {
    auto dec = std::make_unique<CDecMP3>();
    // A damaged copy may be refused at Open; that counts as zero floats, not as a failure.
    if (!dec->Open(path.c_str())) return 0;
    std::vector<float> buf(6464);
    size_t total = 0;
    // The first pass stops after its third read, then seeks to just past the middle; the second
    // reads on until nothing comes back, with the read cap ending a decoder that never finishes.
    for (int pass = 0; pass < 2; ++pass) {
        for (int reads = 0; reads < 100000; ++reads) {
            const int got = dec->Read(buf.data(), int(buf.size() * 4));
            EXPECT_GE(got, 0);
            if (got <= 0) break;
            for (int i = 0; i < got / 4; ++i) {
                if (!std::isfinite(buf[size_t(i)])) {
                    ADD_FAILURE() << "sample " << total + size_t(i) << " is not finite";
                    return total;
                }
            }
            total += size_t(got / 4);
            if (pass == 0 && reads == 2) break;
        }
        if (pass == 0) dec->Seek(float(dec->Length()) * 0.5f + 0.2f);
    }
    return total;
}

class MpegDamage : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(MpegDamage, TruncatedAndCorruptedCopiesDecode) {
    const std::string name = GetParam();
    const std::string bytes = StreamBytes(name);
    ASSERT_FALSE(bytes.empty());
    std::mt19937 rng(uint32_t(std::hash<std::string>()(name)));
    TempDir dir;
    std::vector<std::string> variants;
    // The new length runs from 0 to one byte short of the original, so a variant can be an empty
    // file.
    for (int i = 0; i < 3; ++i) variants.push_back(bytes.substr(0, rng() % bytes.size()));
    for (size_t flips : {size_t(1), size_t(16), bytes.size() / 100, bytes.size() / 10}) {
        std::string v = bytes;
        // The XOR value is 1 to 255, never 0, so each flip changes the byte it hits.
        for (size_t i = 0; i < flips; ++i) v[rng() % v.size()] ^= char(1 + rng() % 255);
        variants.push_back(v);
    }
    {
        // Runs of random bytes over headers and side information alike.
        std::string v = bytes;
        for (int run = 0; run < 40; ++run) {
            const size_t at = rng() % v.size();
            for (size_t i = at; i < std::min(v.size(), at + 48); ++i) v[i] = char(rng());
        }
        variants.push_back(v);
    }
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string path = (dir / ("v" + std::to_string(i) + ".mp3")).string();
        writeFile(path, variants[i]);
        DecodeDamaged(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MpegDamage, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "l1-fl1" becomes "l1_fl1".
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
