#pragma once
// File versions. A program or library carries its version resource in the ELF section
// ".tn_version" (written at build time by tn_embed_version): the system's VS_VERSIONINFO tree
// with the 52-byte fixed block and the translation table. The reader trusts nothing in the
// file: every size and offset is checked against what was read.
//
// Plain values; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tn::setup {

struct FixedFileInfo {
    static constexpr uint32_t kSignature = 0xFEEF04BD;
    uint32_t signature = 0, strucVersion = 0;
    uint32_t fileVersionMS = 0, fileVersionLS = 0, productVersionMS = 0, productVersionLS = 0;
    uint32_t fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
    uint32_t fileDateMS = 0, fileDateLS = 0;
};

// The bytes of a file's version resource; nullopt when the file is not a readable ELF image
// with a ".tn_version" section (at most 64 KiB).
std::optional<std::string> ReadVersionResource(const std::filesystem::path& path);
// The same from an ELF image in memory.
std::optional<std::string> VersionResourceOfImage(std::string_view image);

// VerQueryValue: the value of the block named by `subBlock` ("\" for the root,
// "\VarFileInfo\Translation"), keys compared without regard to ASCII case; nullopt when the
// tree has no such block or is malformed on the way to it.
std::optional<std::string_view> QueryVersionValue(std::string_view resource, std::string_view subBlock);

// The fixed block of a resource when it is whole and signed 0xFEEF04BD.
std::optional<FixedFileInfo> FixedInfoOf(std::string_view resource);

class CFileVersion {
public:
    static constexpr size_t kMaxText = 259;

    // Reads the version of the file at an ANSI path ("\" taken as "/"); false (and no text)
    // when it has none: no resource, a fixed block without the signature, or no translation.
    bool Read(std::string_view ansiPath);
    bool ReadNative(const std::filesystem::path& path);
    // The same over resource bytes already read.
    bool ReadResource(std::string_view resource);
    void Clear();

    bool valid() const { return valid_; }
    // The product version "a.b.c.d"; empty unless valid.
    const std::string& text() const { return text_; }
    const FixedFileInfo& fixed() const { return fixed_; }

private:
    std::string resource_;
    FixedFileInfo fixed_;
    bool valid_ = false;
    std::string text_;
};

// "a<sep>b<sep>c<sep>d" of a version's most and least significant parts.
std::string FormatVersion(uint32_t ms, uint32_t ls, char separator);

}  // namespace tn::setup
