#pragma once
// The downloader's one setting: HKEY_CURRENT_USER "Software\TAVENORA\HttpDownloader"
// "DownloadFolder". Any thread (the registry store is).

#include "platform/com/Types.h"

namespace tn::webctl {

// The stored folder; without one (or an empty one) the user's music folder, created when
// missing and not stored.
com::BStr LoadDownloadFolder();
// Stores the folder; failures of the store are ignored.
void StoreDownloadFolder(const com::BStr& folder);

}  // namespace tn::webctl
