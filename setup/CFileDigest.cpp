/*
 * Hashes a regular file with MD5, one piece at a time, and keeps the digest as text. Compute turns
 * the ANSI path into a native one and hands it to ComputeNative, which does the reading. Both
 * clear the text first, so a failed call leaves none from an earlier file.
 */
#include "setup/CFileDigest.h"

#include "platform/Md5.h"
#include "platform/UniqueFd.h"
#include "setup/SetupPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tn::setup {

bool CFileDigest::Compute(std::string_view ansiPath)
{
    text_.clear();
    const std::string native = NativePath(ansiPath);
    return !native.empty() && ComputeNative(native);
}

bool CFileDigest::ComputeNative(const std::filesystem::path& path)
{
    text_.clear();
    // Never blocking on a FIFO or reading a device without end: only a regular file is read.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Left uninitialised, since only the n bytes that read filled are hashed.
    auto piece = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    platform::Md5 md5;
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), piece.get(), kPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        md5.Update(piece.get(), size_t(n));
        total += uint64_t(n);
    }
    uint8_t digest[16];
    md5.Final(digest);
    // No bytes at all still have an MD5, so the count is what tells an empty file apart.
    if (total == 0)
        return true;
    static constexpr char kHex[] = "0123456789abcdef";
    text_.resize(2 * sizeof digest);
    for (size_t i = 0; i < sizeof digest; ++i) {
        // High half first: byte 0x3F becomes "3f".
        text_[2 * i] = kHex[digest[i] >> 4];
        text_[2 * i + 1] = kHex[digest[i] & 15];
    }
    return true;
}

}  // namespace tn::setup
