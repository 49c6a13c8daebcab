// Peer-supplied transfer texts: MTP request and reply headers, song lists, peer file paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sharing/ImportSongList.h"
#include "sharing/MtpServer.h"
#include "sharing/TDownload.h"

namespace {

// Finds no song in the library and checks the path of each row it is given.
class NullSink : public tn::sharing::SongListSink {
public:
    const CMP3Data* findInLibrary(const std::string&) override { return nullptr; }
    void addSearchingRow(std::unique_ptr<SEARCHRECORD> r) override {
        // A name from a list never leaves its folder.
        if (r->Path.find_first_of("/\\") != std::string::npos) __builtin_trap();
    }
};

}  // namespace

// Gives the same bytes to three parsers; a broken rule traps, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tn::sharing::MtpConnection conn;
    // The position is checked only for an accepted file request without a reply code.
    if (tn::sharing::mtp_parse_header(conn, text) && conn.replyCode == 0 && conn.kind == tn::sharing::kMtpFile &&
        conn.position < 0)
        __builtin_trap();
    // Holds for refused headers too: the header can never be longer than its text.
    if (conn.headerLength > text.size()) __builtin_trap();

    NullSink sink;
    tn::sharing::ImportSongList(text, sink, [] { return 0; });

    const std::string name = tn::sharing::SafeDownloadName(text, "");
    // The result must work as one file name inside the download folder, so "." and ".." are ruled
    // out as well.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        __builtin_trap();
    return 0;
}
