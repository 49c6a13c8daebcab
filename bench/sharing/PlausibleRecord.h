#pragma once
// Library records that look like a real collection's, for the benchmarks: twelve songs an album,
// every field filled.

#include <cstdio>
#include <memory>
#include <string>

#include "sharing/CMP3Data.h"

namespace tn::bench {

// Record i of a large library whose albums lie below `root` (ending in "/").
inline std::unique_ptr<CMP3Data> PlausibleRecord(int i, const std::string& root = "/home/user/Music/") {
    auto r = std::make_unique<CMP3Data>();
    char id[33];
    const auto u = static_cast<uint32_t>(i);
    std::snprintf(id, sizeof id, "%08x%08x%08x%08x", u, u * 7919u, u * 104729u, ~u);
    r->SetFileID(id);
    r->SetFileTime("2007/05/14-13:05:09");
    r->SetFolder(root + "Artist " + std::to_string(i / 12) + "/Album " + std::to_string(i / 12) + "/");
    r->SetFileName(std::to_string(i % 12 + 1) + " - Some Song Title Number " + std::to_string(i) + ".mp3");
    r->SetTitle("Some Song Title Number " + std::to_string(i));
    r->SetArtist("Artist " + std::to_string(i / 12));
    r->SetAlbum("Album " + std::to_string(i / 12));
    r->SetTrack(i % 12 + 1);
    r->SetGenre(255);
    r->SetBitrate(i % 5 ? 192 : -1);
    r->SetLength(180 + i % 120);
    r->SetFileSize(4000000 + i);
    r->SetAudioSize(3999000 + i);
    r->SetAudioOffset(872);
    return r;
}

}  // namespace tn::bench
