#pragma once
// multipart/form-data bodies as the service's scripts receive them. Plain functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::devservice {

struct FormPart {
    std::string name;         // Content-Disposition's name (quoted or not)
    std::string fileName;     // its filename, when given
    std::string contentType;  // the part's Content-Type header, as written
    std::string data;
};

// The boundary of a Content-Type value ("multipart/form-data; boundary=X"); empty when none.
std::string MultipartBoundary(std::string_view contentType);

// The parts of a body with that boundary; nullopt when the body is not well formed (no
// closing delimiter, a part without its blank line). A last delimiter that ends the body
// without "--", or is followed by one NUL only, closes it as well, as the scripts take it.
std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace tn::devservice
