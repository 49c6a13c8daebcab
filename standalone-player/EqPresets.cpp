/*
 * Turns the equaliser presets into the fixed byte layout of their file and back. Loading starts
 * from a default set and lays the file's complete fields over it, so callers get a full set even
 * without a file. Saving builds the whole image in memory, then hands it to the playlist's
 * file-replacing helper. Reader and writer share the same offsets, so the layout has to change in
 * both together.
 */
#include "standalone-player/EqPresets.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/Files.h"
#include "standalone-player/CPlaylist.h"

namespace tn::lumeo {

namespace {

constexpr size_t kGainsAt = kEqPresets * kEqNameBytes;

uint32_t BitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float FloatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

EqPresetSet::EqPresetSet() {
    for (EqPreset& p : presets) {
        // The 12 bytes include the terminator; the rest of the field is already zero.
        std::memcpy(p.name.data(), "User Preset", 12);
        p.gains.fill(1.0f);
    }
}

std::string EqPresetSet::Name(int preset) const {
    if (preset < 0 || preset >= kEqPresets) return {};
    const auto& name = presets[size_t(preset)].name;
    return std::string(name.data(), strnlen(name.data(), kEqNameBytes));
}

void EqPresetSet::SetName(int preset, const std::string& name) {
    if (preset < 0 || preset >= kEqPresets) return;
    auto& field = presets[size_t(preset)].name;
    // Wipes the old name's tail, which EqPresetBytes would otherwise copy into the file with the
    // new name.
    field.fill('\0');
    SetField(field.data(), field.size(), name);
}

EqPresetSet LoadEqPresets(const std::filesystem::path& file) {
    EqPresetSet set;
    std::ifstream in(file, std::ios::binary);
    if (!in) return set;
    std::string bytes(kEqSetBytes, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // A short file fails the read, but gcount still tells how many bytes arrived.
    const size_t got = size_t(in.gcount());
    // Whole fields only: a file that ends inside one leaves it at its default.
    for (size_t i = 0; i < size_t(kEqPresets) && (i + 1) * kEqNameBytes <= got; ++i) {
        auto& name = set.presets[i].name;
        std::memcpy(name.data(), bytes.data() + i * kEqNameBytes, kEqNameBytes);
        name[kEqNameBytes - 1] = '\0';
    }
    for (size_t k = 0; k < size_t(kEqPresets * kEqGains); ++k) {
        // For k = 18 this is preset 1, gain 1, at 4096 + 72 = 4168.
        const size_t at = kGainsAt + k * 4;
        if (at + 4 > got) break;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const float g = FloatOf(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        set.presets[k / kEqGains].gains[k % kEqGains] = std::isfinite(g) ? g : 1.0f;
    }
    return set;
}

std::string EqPresetBytes(const EqPresetSet& set) {
    std::string bytes(kEqSetBytes, '\0');
    for (size_t i = 0; i < size_t(kEqPresets); ++i)
        std::memcpy(bytes.data() + i * kEqNameBytes, set.presets[i].name.data(), kEqNameBytes);
    for (size_t k = 0; k < size_t(kEqPresets * kEqGains); ++k) {
        const uint32_t u = BitsOf(set.presets[k / kEqGains].gains[k % kEqGains]);
        // Lowest byte first on every host: 1.0 is 0x3F800000 and becomes 00 00 80 3F.
        for (int j = 0; j < 4; ++j) bytes[kGainsAt + k * 4 + size_t(j)] = char(u >> (8 * j));
    }
    return bytes;
}

bool SaveEqPresets(const std::filesystem::path& file, const EqPresetSet& set) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return ReplaceFileContents(file.string(), EqPresetBytes(set));
}

}  // namespace tn::lumeo
