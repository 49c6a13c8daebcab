#include "sharing/LibraryFile.h"

#include <fcntl.h>
#include <stdio.h>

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
        const std::string suffix = n == 1 ? ".bad" : ".bad." + std::to_string(n);
        if (::renameat2(AT_FDCWD, disk->c_str(), AT_FDCWD, (*disk + suffix).c_str(), RENAME_NOREPLACE) == 0)
            return path + suffix;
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

LibraryUpdate RebuildLibrary(CMP3Database& db, const std::string& folderText, const std::string& path) {
    db.Clear();
    LibraryUpdate update = LoadLibraryFile(db, path);
    db.SetFolders(folderText);
    db.PruneOutsideFolders();
    db.PruneMissingFiles();
    db.ScanFolders();
    const bool ours = update.loaded == CMP3Database::LoadResult::Read ||
                      update.loaded == CMP3Database::LoadResult::Created || !update.setAside.empty();
    if (ours) update.saved = db.Save(path);
    return update;
}

}  // namespace tn::sharing
