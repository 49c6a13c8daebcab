#pragma once
// One picture upload as a page asks for it, from start to end on the calling thread: the
// open-file dialog, the picture loaded, two or three JPEG renditions in a private temporary
// folder, and one multipart POST per rendition to the service's upload host.
//
// Made for one call and dropped at its end; blocking; one thread.

#include "web-controls/image-upload/CJpegImage.h"
#include "web-controls/image-upload/CUploadSocket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tn::webctl {

inline constexpr char kBoundary[] = "18364918273913";
inline constexpr char kLockerScript[] = "/brelio/CFileIO.cgi";       // mode 1
inline constexpr char kFilevaneScript[] = "/brelio/CFilevaneIO.cgi"; // mode 2

// One rendition of an upload: its file name, box (0 x 0: the first rendition's size rule) and
// the kind sent with it.
struct RenditionPlan {
    const char* file;
    int width;
    int height;
    int kind;
};
// The renditions of mode 1 (the locker; seq below 0, 0, above 0) and mode 2 (the file-hosting
// service); empty for another mode.
std::vector<RenditionPlan> RenditionsFor(int mode, int32_t seq);

// The first rendition's size: the picture's own, unless its expected JPEG (a fifth of the
// packed byte size) is over `limitKb` kilobytes; then both sides scale by
// sqrt(limit x 1024 / expected).
std::pair<int, int> FirstRenditionSize(int width, int height, uint32_t byteSize, int limitKb = 500);

class CImageUploadSession {
public:
    CImageUploadSession(platform::WindowHandle owner, UploadTarget target);

    // The whole flow for a user or club id (CP949). 1 when every rendition was uploaded and
    // answered with a 2xx reply; 0 for an id that is empty, 260 bytes or longer or holds CR,
    // LF, NUL or "|xoq|", a cancelled dialog, a file that is no picture, and any failure to
    // make, send or get an answer for a rendition (the rest is then not sent).
    int RunImageUpload(const std::string& id, int32_t seq, int mode);

    // The parts of one request. SendUploadHead connects anew and sends the request head with
    // the body's first part; 0 or -1. SendUploadBody sends the picture; 0 or -1 (also when
    // not connected). SendUploadTail ends the body and waits for the reply: its status, -1
    // without a whole reply, -2 when not connected.
    int SendUploadHead(int kind, int width, int height, uint64_t size, int32_t seq, int mode);
    int SendUploadBody(std::string buffer);
    int SendUploadTail();

    // For the tests: the texts as built for a request.
    static std::string FileInfoText(const std::string& id, int32_t seq, int mode, uint64_t size, int width, int height);
    static std::string BodyHead(int kind, const std::string& fileInfo);
    static std::string RequestHead(const std::string& path, const std::string& host, uint64_t contentLength);
    static constexpr std::string_view kBodyTail = "\r\n--18364918273913--";

private:
    int uploadRendition(const std::filesystem::path& file, int kind, int32_t seq, int mode);

    platform::WindowHandle owner_;
    UploadTarget target_;
    CJpegImage picture_;
    std::unique_ptr<CUploadSocket> socket_;
    bool connected_ = false;
    std::string id_;
    int lastWidth_ = 80;   // the last rendition's box of mode 1
    int lastHeight_ = 80;
    static constexpr int kSizeLimitKb = 500;
};

}  // namespace tn::webctl
