// "EQ.SET": the 8,448-byte layout read and written byte for byte, and what a short or crafted
// file gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "standalone-player/EqPresets.h"
#include "tools/testkit/TestKit.h"

namespace tn::lumeo {
namespace {

void PutFloat(std::string& bytes, size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int j = 0; j < 4; ++j) bytes[at + size_t(j)] = char(u >> (8 * j));
}

constexpr size_t GainAt(int preset, int gain) { return 64 * 64 + (size_t(preset) * 17 + size_t(gain)) * 4; }

TEST(EqPresets, TheLayoutRoundTripsByteForByte) {
    testkit::TempDir dir("eq-set");
    EXPECT_EQ(kEqSetBytes, 8448u);
    // Names with bytes after their terminator, and gains of every kind of finite value.
    std::string bytes(kEqSetBytes, '\0');
    for (int p = 0; p < 64; ++p) {
        const std::string name = "Preset " + std::to_string(p);
        bytes.replace(size_t(p) * 64, name.size(), name);
        bytes[size_t(p) * 64 + 40] = 'x';
        for (int g = 0; g < 17; ++g) PutFloat(bytes, GainAt(p, g), 0.5f + float(p * 17 + g) / 1088.0f);
    }
    PutFloat(bytes, GainAt(63, 16), -0.0f);
    testkit::writeFile(dir.path() / "EQ.SET", bytes);
    const EqPresetSet set = LoadEqPresets(dir.path() / "EQ.SET");
    EXPECT_EQ(set.Name(7), "Preset 7");
    EXPECT_FLOAT_EQ(set.presets[1].gains[0], 0.5f + 17.0f / 1088.0f);
    ASSERT_TRUE(SaveEqPresets(dir.path() / "OUT.SET", set));
    EXPECT_EQ(testkit::readFile(dir.path() / "OUT.SET"), bytes);
}

TEST(EqPresets, MissingShortAndCraftedFilesGiveDefaultsWhereTheyFail) {
    testkit::TempDir dir("eq-set");
    const EqPresetSet none = LoadEqPresets(dir.path() / "missing");
    EXPECT_EQ(none.Name(0), "User Preset");
    EXPECT_EQ(none.presets[63].gains[16], 1.0f);
    // Unterminated names end at their 64th byte; NaN and infinity read as 1.0; the file ends
    // inside preset 1's third gain, whose bytes are ignored.
    std::string bytes(kEqSetBytes, 'N');
    PutFloat(bytes, GainAt(0, 0), std::numeric_limits<float>::quiet_NaN());
    PutFloat(bytes, GainAt(0, 1), std::numeric_limits<float>::infinity());
    PutFloat(bytes, GainAt(0, 2), 1.25f);
    PutFloat(bytes, GainAt(1, 1), 0.75f);
    bytes.resize(GainAt(1, 2) + 2);
    testkit::writeFile(dir.path() / "EQ.SET", bytes);
    const EqPresetSet set = LoadEqPresets(dir.path() / "EQ.SET");
    EXPECT_EQ(set.Name(5), std::string(63, 'N'));
    EXPECT_EQ(set.presets[0].gains[0], 1.0f);
    EXPECT_EQ(set.presets[0].gains[1], 1.0f);
    EXPECT_EQ(set.presets[0].gains[2], 1.25f);
    EXPECT_EQ(set.presets[1].gains[1], 0.75f);
    EXPECT_EQ(set.presets[1].gains[2], 1.0f);
    EXPECT_EQ(set.presets[40].gains[5], 1.0f);
    // A name shorter than its field: the rest of the file's names stay.
    testkit::writeFile(dir.path() / "SHORT.SET", std::string("Rock\0", 5) + std::string(59, '\0') + "Po");
    const EqPresetSet shortSet = LoadEqPresets(dir.path() / "SHORT.SET");
    EXPECT_EQ(shortSet.Name(0), "Rock");
    EXPECT_EQ(shortSet.Name(1), "User Preset");
}

TEST(EqPresets, NamesAreCutAt63BytesOnACharacterBoundary) {
    EqPresetSet set;
    set.SetName(3, std::string(62, 'a') + "\xB0\xA1" + "tail");  // a CP949 character across byte 63
    EXPECT_EQ(set.Name(3), std::string(62, 'a'));
    set.SetName(3, std::string(300, 'b'));
    EXPECT_EQ(set.Name(3), std::string(63, 'b'));
    set.SetName(99, "ignored");
    EXPECT_EQ(set.Name(99), "");
}

}  // namespace
}  // namespace tn::lumeo
