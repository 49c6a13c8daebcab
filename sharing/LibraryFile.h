#pragma once
// The user's library file as the library update keeps it: loaded before every scan and saved
// after it, never replaced by a library that did not start from it. A file that holds no record
// (not one this format writes) is kept aside as NAME.bad for the user, and reported.
//
// Paths and folders are program texts (CP949). Any thread, one database at a time.

#include <string>

#include "sharing/CMP3Database.h"

namespace tn::sharing {

struct LibraryUpdate {
    CMP3Database::LoadResult loaded = CMP3Database::LoadResult::Unreadable;
    std::string setAside;  // where an unparsable file went ("NAME.bad", "NAME.bad.2", ...)
    bool saved = false;
};

// Loads the library file into db. An unparsable one is renamed to the first free of NAME.bad,
// NAME.bad.2, ... (never over another file) and db is left empty.
LibraryUpdate LoadLibraryFile(CMP3Database& db, const std::string& path);

// The disk work of a library update on db: load the file as above, take the folder list
// (CR LF separated), drop the records outside it and those of files that went away, scan the
// folders and save. Nothing is saved over a file that could not be read, or that could not be
// set aside.
LibraryUpdate RebuildLibrary(CMP3Database& db, const std::string& folderText, const std::string& path);

}  // namespace tn::sharing
