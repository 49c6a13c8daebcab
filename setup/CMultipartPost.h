#pragma once
// A form of text fields sent as one multipart POST, in the error-log service's own wire form:
// the boundary "18364918273913", field names unquoted, and a closing boundary without "--"
// that ends in a NUL byte, which Content-Length counts. A plain value; any thread (Send blocks
// its thread for at most the time-outs below).

#include "platform/com/Types.h"
#include "platform/http/Http.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::setup {

class CMultipartPost {
public:
    static constexpr char kBoundary[] = "18364918273913";
    static constexpr size_t kMaxFieldText = 4095;
    static constexpr uint32_t kConnectTimeoutMs = 10000;
    static constexpr uint32_t kStallTimeoutMs = 20000;
    static constexpr size_t kMaxReply = 64 * 1024;

    // Off: Send makes a plain GET without a body or headers.
    void SetPost(bool post) { post_ = post; }
    // A field (kind 0 = text; others are kept but sent the same way); name and value are
    // ANSI texts cut to 4095 bytes. The file path is kept, never read.
    void AddField(int kind, std::string_view name, std::string_view value, std::string_view filePath = {});
    void AddFieldW(int kind, const com::BStr& name, const com::BStr& value, const com::BStr& filePath = {});
    void ClearFields() { fields_.clear(); }

    // The body's length: the sum of 61 + name + value over the fields, + 17.
    uint64_t Total() const;
    std::string Body() const;
    // The request headers a POST adds.
    std::vector<std::string> Headers() const;

    // Sends the form to `url`; the reply goes to onData piece by piece, then once more, empty,
    // at the end. What came back is returned and otherwise ignored.
    platform::http::Result Send(const std::string& url,
                                const std::function<void(std::string_view piece)>& onData = {}) const;

private:
    struct Field {
        int kind;
        std::string name, value, filePath;
    };
    bool post_ = false;
    std::vector<Field> fields_;
};

}  // namespace tn::setup
