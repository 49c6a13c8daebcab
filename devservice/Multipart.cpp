/*
 * Splits a form upload into its parts in two steps: the boundary is taken from the content type,
 * then the body is cut at the delimiters built from it. The parser keeps one position, which rests
 * just past a delimiter at the top of each round; the bytes there decide between finishing,
 * reading another part and rejecting the body. Nothing is shared between calls, and the returned
 * parts hold their own copies of the bytes.
 */
#include "devservice/Multipart.h"

#include <cctype>

namespace tn::devservice {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast is needed because tolower is undefined for negative values other than EOF, which
    // bytes above 127 can give where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// `key=value` of a header's ";"-separated parameters (the value unquoted).
std::string headerParam(std::string_view header, std::string_view key) {
    size_t pos = header.find(';');
    while (pos != std::string_view::npos) {
        const size_t next = header.find(';', pos + 1);
        const std::string_view item = trimView(header.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
        const size_t eq = item.find('=');
        // The name found is lowered but key is not, so callers must pass key in lower case.
        if (eq != std::string_view::npos && lower(trimView(item.substr(0, eq))) == key) {
            std::string_view value = trimView(item.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        pos = next;
    }
    return {};
}

}  // namespace

std::string MultipartBoundary(std::string_view contentType) {
    if (lower(trimView(contentType.substr(0, contentType.find(';')))) != "multipart/form-data") return {};
    return headerParam(contentType, "boundary");
}

std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body, std::string_view boundary) {
    if (boundary.empty()) return std::nullopt;
    const std::string delimiter = "--" + std::string(boundary);
    // The first delimiter opens the body (a preamble before it is ignored); each later one
    // follows a CRLF that belongs to it.
    size_t pos = body.rfind(delimiter, 0) == 0 ? 0 : body.find("\r\n" + delimiter);
    if (pos == std::string_view::npos) return std::nullopt;
    pos += pos == 0 ? delimiter.size() : delimiter.size() + 2;
    std::vector<FormPart> parts;
    for (;;) {
        if (body.substr(pos, 2) == "--") return parts;  // the closing delimiter
        // A last delimiter without its "--", alone or before one NUL: the error reports end so.
        if (pos == body.size() || body.substr(pos) == std::string_view("\0", 1)) return parts;
        // A line break must follow the delimiter before a part can start: with boundary X, a body
        // opening with "--XY" is rejected here.
        if (body.substr(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        const size_t headEnd = body.find("\r\n\r\n", pos);
        const size_t dataEnd = body.find("\r\n" + delimiter, pos);
        if (dataEnd == std::string_view::npos) return std::nullopt;
        FormPart part;
        size_t dataStart;
        // Example with boundary X and body "--X\r\n\r\nhi\r\n--X--": pos is 5 here, the data
        // starts at 7 and the next delimiter's CRLF is at 9, so the part is "hi"; pos then moves
        // to 14, where "--" ends the loop.
        if (body.substr(pos, 2) == "\r\n") {
            dataStart = pos + 2;  // no headers
        } else {
            // A blank line past the next delimiter belongs to a later part; accepting it would
            // read that delimiter as part of these headers.
            if (headEnd == std::string_view::npos || headEnd > dataEnd) return std::nullopt;
            for (size_t line = pos; line < headEnd;) {
                const size_t end = std::min(body.find("\r\n", line), headEnd);
                const std::string_view text = body.substr(line, end - line);
                const size_t colon = text.find(':');
                if (colon != std::string_view::npos) {
                    const std::string name = lower(trimView(text.substr(0, colon)));
                    const std::string_view value = trimView(text.substr(colon + 1));
                    if (name == "content-disposition") {
                        part.name = headerParam(value, "name");
                        part.fileName = headerParam(value, "filename");
                    } else if (name == "content-type") {
                        part.contentType = std::string(value);
                    }
                }
                line = end + 2;
            }
            dataStart = headEnd + 4;
        }
        part.data = std::string(body.substr(dataStart, dataEnd - dataStart));
        parts.push_back(std::move(part));
        pos = dataEnd + 2 + delimiter.size();
    }
}

}  // namespace tn::devservice
