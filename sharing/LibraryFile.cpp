/*
 * Loads, prunes, scans and saves the library so that a file which could not be read is not
 * overwritten. RebuildLibrary picks the legacy file or the user's own, and the load result then
 * decides whether saving is allowed.
 */
#include "sharing/LibraryFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sharing/DiskText.h"

namespace tn::sharing {

namespace {

constexpr int kMaxAsideNames = 100;

// Renames the file to the first free NAME.bad name; the name taken, or empty.
std::string setAside(const std::string& path) {
    const auto disk = ToDiskPath(path);
    if (!disk) return {};
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        // The names run .bad, .bad.2 and so on up to .bad.100.
        const std::string suffix = n == 1 ? ".bad" : ".bad." + std::to_string(n);
        // The kernel checks for the name and renames in one step, so a file created in between is
        // not overwritten.
        if (::renameat2(AT_FDCWD, disk->c_str(), AT_FDCWD, (*disk + suffix).c_str(), RENAME_NOREPLACE) == 0)
            return path + suffix;
        // Only a taken name is worth another try; other errors would come back for the next name
        // too.
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace

LibraryUpdate LoadLibraryFile(CMP3Database& db, const std::string& path) {
    LibraryUpdate update;
    update.loaded = db.LoadFile(path);
    if (update.loaded == CMP3Database::LoadResult::Unparsable) update.setAside = setAside(path);
    return update;
}

LibraryUpdate RebuildLibrary(CMP3Database& db, const std::string& folderText, const std::string& path,
                             const RebuildOptions& options) {
    db.Clear();
    LibraryUpdate update;
    const auto legacy = options.legacyPath.empty() ? std::nullopt : ToDiskPath(options.legacyPath);
    struct stat st;
    if (legacy && ::stat(legacy->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        update = LoadLibraryFile(db, options.legacyPath);
        update.fromLegacy = update.loaded == CMP3Database::LoadResult::Read;
    }
    // No legacy file, or one that held no library: the user's own file, as always.
    if (!update.fromLegacy) update = LoadLibraryFile(db, path);
    if (db.SetFolders(folderText)) {
        db.PruneOutsideFolders();
        db.PruneMissingFiles();
        if (!options.stopRequested || !options.stopRequested()) db.ScanFolders();
    }
    // An unparsable file counts only once it has been moved away, since the save would otherwise
    // replace it.
    const bool ours = update.loaded == CMP3Database::LoadResult::Read ||
                      update.loaded == CMP3Database::LoadResult::Created || !update.setAside.empty();
    if (ours) update.saved = db.Save(path);
    // The legacy file goes last, when its records are already in the new one. fromLegacy also
    // implies that legacy holds a path.
    if (update.fromLegacy && update.saved) ::unlink(legacy->c_str());
    return update;
}

}  // namespace tn::sharing
