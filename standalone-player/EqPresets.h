#pragma once
// The 64 equaliser presets of lumeo's mixer and their file "EQ.SET": 64 names of 64 bytes
// (NUL-terminated), then 64 x 17 little-endian IEEE floats, preset after preset: 16 band gains,
// then the preamp. 1.0 is flat.
//
// Plain data and file functions; any thread.

#include <array>
#include <filesystem>
#include <string>

namespace tn::lumeo {

inline constexpr int kEqPresets = 64, kEqBands = 16, kEqGains = 17;
inline constexpr size_t kEqNameBytes = 64;
inline constexpr size_t kEqSetBytes = kEqPresets * kEqNameBytes + kEqPresets * kEqGains * 4;  // 8,448

struct EqPreset {
    std::array<char, kEqNameBytes> name{};
    std::array<float, kEqGains> gains{};
};

struct EqPresetSet {
    std::array<EqPreset, kEqPresets> presets;
    // Every name "User Preset", every gain 1.0.
    EqPresetSet();
    std::string Name(int preset) const;
    // Cut to 63 bytes, never inside a character.
    void SetName(int preset, const std::string& name);
};

// The defaults with the file read over them: a missing or short file leaves the rest at the
// defaults; a name ends at its 64th byte at the latest; a gain that is not a finite number
// reads as 1.0.
EqPresetSet LoadEqPresets(const std::filesystem::path& file);
std::string EqPresetBytes(const EqPresetSet& set);
// Written beside the file and renamed: the old presets or the new ones, never half.
bool SaveEqPresets(const std::filesystem::path& file, const EqPresetSet& set);

}  // namespace tn::lumeo
