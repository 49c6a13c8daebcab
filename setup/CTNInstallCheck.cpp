// The installed-file check: which items of the description must be installed again.

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "setup/CFileDigest.h"
#include "setup/CFileVersion.h"
#include "setup/CTNInstall.h"
#include "setup/SetupPaths.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tn::setup {

namespace {

// The file's size when it is a regular file that opens for reading.
std::optional<uint64_t> fileSize(const std::string& native)
{
    // O_NONBLOCK keeps the open from waiting forever on a FIFO that has no writer. The type is
    // then checked on the open descriptor, so type and size belong to the same file.
    const platform::UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return uint64_t(st.st_size);
}

}  // namespace

// An empty text means the digest could not be computed. CheckFiles compares it only with a
// non-empty md5, so such a file counts as different and is queued.
std::string CTNInstall::GetFileDigestText(const std::string& path) const
{
    CFileDigest digest;
    return digest.Compute(path) ? digest.text() : std::string();
}

HRESULT CTNInstall::CheckFiles()
{
    auto check = [&](const InstallItemList& list, std::vector<InstallItem>& queue, BStr& package) {
        for (const InstallItem& item : list.items) {
            // Collected before the file is examined, so an item already up to date is in the
            // firewall list too.
            if (item.isFireWall)
                fireWallItems_.push_back(item);
            const std::string path = InstalledPath(item.name);
            const std::string native = NativePath(path);
            bool needed = false;
            struct stat st {};
            // A FIFO or device in a file's place is no installed file: it is replaced.
            if (native.empty() || ::stat(native.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
                needed = true;
            } else {
                // A stated size of 0 skips the size test. So does an empty result from fileSize,
                // as for a folder, and the version and md5 then decide; with neither stated, the
                // item counts as installed.
                const auto size = item.size != 0 ? fileSize(native) : std::nullopt;
                // Only the low 32 bits are compared: a file of 4294967396 bytes matches a stated
                // size of 100.
                if (size && uint32_t(*size) != uint32_t(item.size)) {
                    needed = true;
                } else if (!item.version.empty()) {
                    CFileVersion version;
                    needed = !version.Read(path) || version.text() != ToAnsi(item.version);
                }
                // The digest comes last because it is the costliest test, and a file already found
                // outdated skips it. Upper-casing both sides makes "ab12" equal to "AB12".
                if (!needed && !item.md5.empty())
                    needed = platform::asciiUpper(GetFileDigestText(path)) != platform::asciiUpper(ToAnsi(item.md5));
            }
            if (needed) {
                // The package name is set only along with a queued item. A list with nothing to
                // install leaves it untouched, and InstallPackages passes over an empty name.
                queue.push_back(item);
                package = list.installInfo;
            }
        }
    };
    check(description_.commonItems, commonToInstall_, commonPackage_);
    check(description_.anotherItems, anotherToInstall_, anotherPackage_);
    return com::S_OK;
}

}  // namespace tn::setup
