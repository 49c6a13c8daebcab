/*
 * Resolves paths, measures free space and reads small files through POSIX calls, turning failures
 * of those calls into an empty optional. The functions share no state. isBelow compares text only
 * and never touches the disk, so it relies on callers passing link-free paths such as realPath and
 * realPathOf return.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace tn::platform {

std::optional<std::string> realPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // Given a null buffer, realpath() allocates the result with malloc, so it must be released
    // with free.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<std::string> realPathOf(int fd) {
    if (fd < 0) return std::nullopt;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // readlink() does not report truncation, so a completely filled buffer counts as cut off.
    // Pipes and sockets yield names without a leading "/" and are refused.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    // A file deleted while open is reported with this mark: it lies nowhere any more.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() >= kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        return std::nullopt;
    return path;
}

bool isBelow(std::string_view file, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    // A matching prefix is not enough: "/a/bc" starts with "/a/b", but the next character is "c",
    // not "/".
    if (folder.empty() || file.size() <= folder.size() || file.substr(0, folder.size()) != folder) return false;
    // The root folder "/" holds everything else.
    return folder == "/" || file[folder.size()] == '/';
}

std::optional<uint64_t> freeSpace(const std::string& path) {
    struct statvfs st {};
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail counts in units of f_frsize, and both are widened before multiplying.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // The checks use the open descriptor, so they concern the very file that is read, even if the
    // path is renamed meanwhile.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxBytes)
        return std::nullopt;
    std::string bytes;
    try {
        bytes.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // read() may deliver less than asked, so it continues at the offset reached. Bytes appended
    // after fstat() are not included.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // shorter than it said
        done += size_t(n);
    }
    return bytes;
}

}  // namespace tn::platform
