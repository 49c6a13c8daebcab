/*
 * Collects text fields and writes them by hand as one multipart body. Both ways of adding a field
 * end in AddField, so Total and Body work from the same cut texts. The two must agree byte for
 * byte, because Headers announces Total while Send transmits Body. Until SetPost(true), Send makes
 * a GET and the fields stay unused.
 */
#include "setup/CMultipartPost.h"

#include "setup/SetupPaths.h"

namespace tn::setup {

namespace {

std::string cut(std::string_view text)
{
    return std::string(text.substr(0, CMultipartPost::kMaxFieldText));
}

}  // namespace

void CMultipartPost::AddField(int kind, std::string_view name, std::string_view value, std::string_view filePath)
{
    fields_.push_back({kind, cut(name), cut(value), std::string(filePath)});
}

void CMultipartPost::AddFieldW(int kind, const com::BStr& name, const com::BStr& value, const com::BStr& filePath)
{
    AddField(kind, ToAnsi(name), ToAnsi(value), ToAnsi(filePath));
}

uint64_t CMultipartPost::Total() const
{
    // 17 is the closing "--", the 14-digit boundary and the NUL; 61 is a field's fixed text: 16
    // for its boundary line, 39 up to "name=", 6 for the later line breaks. One field id=7 gives
    // 17 + 61 + 3 = 81. A change to Body's literals must change these too.
    uint64_t total = 17;
    for (const Field& f : fields_)
        total += 61 + f.name.size() + f.value.size();
    return total;
}

std::string CMultipartPost::Body() const
{
    std::string body;
    body.reserve(Total());
    for (const Field& f : fields_) {
        body += "--";
        body += kBoundary;
        body += "\r\nContent-Disposition: form-data; name=" + f.name + "\r\n\r\n" + f.value + "\r\n";
    }
    body += "--";
    body += kBoundary;
    // Appended as a char; the string literal "\0" would add nothing.
    body += '\0';
    return body;
}

std::vector<std::string> CMultipartPost::Headers() const
{
    return {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary,
            "Content-Length: " + std::to_string(Total())};
}

platform::http::Result CMultipartPost::Send(const std::string& url,
                                            const std::function<void(std::string_view)>& onData) const
{
    platform::http::Request request;
    request.url = url;
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.stallTimeoutMs = kStallTimeoutMs;
    request.maxRedirects = 0;
    platform::http::Result result;
    if (post_) {
        request.headers = Headers();
        std::string reply;
        result = platform::http::post(request, Body(), reply, kMaxReply);
        if (onData && !reply.empty())
            onData(reply);
    } else {
        size_t received = 0;
        // The piece that crosses kMaxReply has already gone to onData when this answers false.
        result = platform::http::get(request, [&](std::string_view piece) {
            received += piece.size();
            if (onData)
                onData(piece);
            return received <= kMaxReply;
        });
    }
    // Reached after a failed transfer too. An empty POST reply is skipped above, so the end mark
    // comes only once.
    if (onData)
        onData({});
    return result;
}

}  // namespace tn::setup
