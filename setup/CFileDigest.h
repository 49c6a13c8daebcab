#pragma once
// The MD5 (RFC 1321) of a whole file as 32 lower-case hexadecimal digits. A plain value; any
// thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace tn::setup {

class CFileDigest {
public:
    static constexpr size_t kPiece = 1 << 20;  // read 1 MiB at a time

    // Digests the file at an ANSI path ("\" taken as "/"). False when it is no regular file or
    // cannot be opened or read to its end. An empty file leaves the text empty and still
    // answers true.
    bool Compute(std::string_view ansiPath);
    bool ComputeNative(const std::filesystem::path& path);

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace tn::setup
