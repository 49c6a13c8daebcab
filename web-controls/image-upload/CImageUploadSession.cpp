/*
 * Runs an image upload from the open-file dialog to the last server reply. RunImageUpload checks
 * the id, takes a plan from RenditionsFor and loads the chosen picture, then for each plan entry
 * writes a JPEG into a temporary folder and hands it to uploadRendition. That sends one POST in
 * three steps that must run in order, SendUploadHead, SendUploadBody and SendUploadTail; they
 * share socket_ and connected_, which the first one sets up. The first failure ends the run, and
 * renditions already sent are not taken back.
 */
#include "web-controls/image-upload/CImageUploadSession.h"

#include "platform/Files.h"
#include "web-controls/image-upload/CTextBuffer.h"

#include <cmath>
#include <cstdlib>

namespace tn::webctl {

namespace {

constexpr size_t kMaxIdBytes = 259;  // the id lives in a 260-byte buffer with its zero

// A private folder made for one flow and removed with everything in it on every way out.
class PrivateFolder {
public:
    PrivateFolder()
    {
        std::error_code ec;
        // mkdtemp replaces the X's inside the string itself, so the pattern must be writable.
        // path_ stays empty when this fails, and RunImageUpload stops on that.
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "tn-upload-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The separator inside an id would shift the fields of FileInfoText, and CR or LF would break the
// line structure of the multipart body.
bool acceptableId(const std::string& id)
{
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it.
    return !id.empty() && id.size() <= kMaxIdBytes && id.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos &&
           id.find("|xoq|") == std::string::npos;
}

}  // namespace

std::vector<RenditionPlan> RenditionsFor(int mode, int32_t seq)
{
    if (mode == 1 && seq < 0)
        return {{"1.jpg", 0, 0, 1}, {"3.jpg", 100, 100, 4}, {"2.jpg", 80, 80, 2}};
    if (mode == 1 && seq == 0)
        return {{"1.jpg", 0, 0, 5}, {"3.jpg", 100, 100, 6}, {"2.jpg", 80, 80, 2}};
    if (mode == 1)
        return {{"1.jpg", 0, 0, 5}, {"3.jpg", 100, 100, 6}};
    if (mode == 2)
        return {{"1.jpg", 0, 0, 1}, {"2.jpg", 200, 150, 2}, {"3.jpg", 78, 58, 3}};
    return {};
}

// A 2000 x 1500 picture at 24 bits packs to 9000054 bytes, so 1800010 are expected: 1757 KB
// against 500. r is then about 0.5333 and the result 1066 x 799, both sides cut to whole pixels.
// The integer division lets an expected size just under 501 KB pass unscaled.
std::pair<int, int> FirstRenditionSize(int width, int height, uint32_t byteSize, int limitKb)
{
    const uint32_t expected = uint32_t(double(byteSize) * 0.2);
    if (expected / 1024 <= uint32_t(limitKb))
        return {width, height};
    const double r = std::sqrt(double(limitKb) * 1024.0 / double(expected));
    return {std::max(1, int(double(width) * r)), std::max(1, int(double(height) * r))};
}

CImageUploadSession::CImageUploadSession(platform::WindowHandle owner, UploadTarget target)
    : owner_(owner), target_(std::move(target))
{
}

std::string CImageUploadSession::FileInfoText(const std::string& id, int32_t seq, int mode, uint64_t size, int width,
                                              int height)
{
    std::string text = id + "|xoq|";
    // With id "abc", seq 7, size 1000 and 640 x 480 the text is
    // "abc|xoq|7|xoq|1000|xoq|640|xoq|480"; in mode 1 a negative seq drops the second field
    // altogether.
    if (!(mode == 1 && seq < 0))
        text += std::to_string(seq) + "|xoq|";
    text += std::to_string(size) + "|xoq|" + std::to_string(width) + "|xoq|" + std::to_string(height);
    return text.substr(0, 1023);
}

std::string CImageUploadSession::BodyHead(int kind, const std::string& fileInfo)
{
    const std::string delimiter = std::string("--") + kBoundary + "\r\n";
    CTextBuffer t;
    t.Set(delimiter);
    t.Append("Content-Disposition: form-data; name=query\r\n\r\n");
    t.Append(std::to_string(kind) + "\r\n");
    t.Append(delimiter);
    t.Append("Content-Disposition: form-data; name=FileInfo\r\n\r\n");
    t.Append(fileInfo + "\r\n");
    t.Append(delimiter);
    t.Append("Content-Disposition: form-data; name=FileName; filename=anything\r\n");
    // The blank line opens the picture's part, which stays unfinished here: the raw bytes follow,
    // and kBodyTail closes it.
    t.Append("Content-type: file\r\n\r\n");
    return t.Text();
}

std::string CImageUploadSession::RequestHead(const std::string& path, const std::string& host, uint64_t contentLength)
{
    CTextBuffer t;
    t.Set("POST " + path + " HTTP/1.1\r\n");
    t.Append("Host: " + host + "\r\n");
    t.Append(std::string("Content-Type: multipart/form-data; boundary=") + kBoundary + "\r\n");
    t.Append("Content-Length: " + std::to_string(contentLength) + "\r\n\r\n");
    return t.Text();
}

int CImageUploadSession::SendUploadHead(int kind, int width, int height, uint64_t size, int32_t seq, int mode)
{
    socket_ = std::make_unique<CUploadSocket>(owner_, target_);
    // Cleared before connecting, so that after a failed connect the body and tail steps refuse to
    // send.
    connected_ = false;
    const std::string bodyHead = BodyHead(kind, FileInfoText(id_, seq, mode, size, width, height));
    // Counts all that follows the request head's blank line, so the buffer later given to
    // SendUploadBody must hold exactly `size` bytes.
    const uint64_t length = bodyHead.size() + size + kBodyTail.size();
    const std::string text = RequestHead(mode == 2 ? kFilevaneScript : kLockerScript, target_.host, length) + bodyHead;
    if (socket_->ConnectAndSend(target_.host, text) != 0)
        return -1;
    connected_ = true;
    return 0;
}

int CImageUploadSession::SendUploadBody(std::string buffer)
{
    if (!connected_)
        return -1;
    return socket_->SendData(std::move(buffer));
}

int CImageUploadSession::SendUploadTail()
{
    if (!connected_)
        return -2;
    return socket_->SendTextAndDrain(kBodyTail);
}

int CImageUploadSession::uploadRendition(const std::filesystem::path& file, int kind, int32_t seq, int mode)
{
    auto bytes = platform::ReadWholeFile(file, UINT32_MAX);
    if (!bytes)
        return 0;
    // The size of the picture as loaded goes with every rendition.
    if (SendUploadHead(kind, picture_.Width(), picture_.Height(), bytes->size(), seq, mode) != 0)
        return 0;
    if (SendUploadBody(std::move(*bytes)) != 0)
        return 0;
    const int status = SendUploadTail();
    std::error_code ec;
    // Removed whatever the status was; on the earlier returns the file is left to PrivateFolder's
    // destructor.
    std::filesystem::remove(file, ec);
    return status >= 200 && status < 300 ? 1 : 0;
}

int CImageUploadSession::RunImageUpload(const std::string& id, int32_t seq, int mode)
{
    const auto plan = RenditionsFor(mode, seq);
    if (!acceptableId(id) || plan.empty())
        return 0;
    static const std::vector<platform::FileFilter> filters = {
        {"All(*.jpg;*.gif;*.bmp)", "*.jpg;*.gif;*.bmp"},
        {"JPG Files(*.jpg)", "*.jpg"},
        {"GIF Files(*.gif)", "*.gif"},
        {"BMP Files(*.bmp)", "*.bmp"},
    };
    const auto chosen = platform::PickOpenFile(owner_, filters, 0);
    if (!chosen)
        return 0;
    id_ = id;
    if (!picture_.Load(*chosen))
        return 0;
    const PrivateFolder folder;
    if (folder.path().empty())
        return 0;
    for (const RenditionPlan& r : plan) {
        int w = r.width, h = r.height;
        if (!w) {
            std::tie(w, h) = FirstRenditionSize(picture_.Width(), picture_.Height(), picture_.ByteSize(), kSizeLimitKb);
        } else if (mode == 1 && r.kind == 2) {
            // The plan's own 80 x 80 is not used for this entry; the members, which start at 80
            // each, decide the box.
            w = lastWidth_;
            h = lastHeight_;
        }
        picture_.SetOutput(w, h, 95);
        const auto file = folder.path() / r.file;
        if (!picture_.SaveJpeg(file) || !uploadRendition(file, r.kind, seq, mode))
            return 0;
    }
    return 1;
}

}  // namespace tn::webctl
