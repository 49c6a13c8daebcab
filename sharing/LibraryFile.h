#pragma once
// The user's library file as the library update keeps it: loaded before every scan and saved
// after it, never replaced by a library that did not start from it. A file that holds no record
// (not one this format writes) is kept aside as NAME.bad for the user, and reported.
//
// Paths and folders are program texts (CP949). Any thread, one database at a time.

#include <functional>
#include <string>

#include "sharing/CMP3Database.h"

namespace tn::sharing {

struct LibraryUpdate {
    CMP3Database::LoadResult loaded = CMP3Database::LoadResult::Unreadable;
    std::string setAside;  // where an unparsable file went ("NAME.bad", "NAME.bad.2", ...)
    bool saved = false;
    bool fromLegacy = false;  // the records came from the legacy file, deleted after the save
};

// Loads the library file into db. An unparsable one is renamed to the first free of NAME.bad,
// NAME.bad.2, ... (never over another file) and db is left empty.
LibraryUpdate LoadLibraryFile(CMP3Database& db, const std::string& path);

struct RebuildOptions {
    // An older library file read in place of `path` when it is there and holds records; it is
    // deleted once its records are saved to `path`, and kept when they could not be.
    std::string legacyPath;
    // Asked before the scan: true skips it (what was loaded and pruned is still saved).
    std::function<bool()> stopRequested;
};

// The disk work of a library update on db: load the file as above, take the folder list
// (CR LF separated), drop the records outside it and those of files that went away, scan the
// folders and save. Nothing is saved over a file that could not be read, or that could not be
// set aside. A folder list the library cannot take (over 4,096 bytes) prunes nothing and scans
// nothing: it never empties the library.
LibraryUpdate RebuildLibrary(CMP3Database& db, const std::string& folderText, const std::string& path,
                             const RebuildOptions& options = {});

}  // namespace tn::sharing
