#pragma once
// XML documents on libxml2: the stand-in for the MSXML DOM.
//
// A document is loaded from a file, an http(s) address, bytes in memory or a text, in its
// declared encoding ("euc-kr" and "ks_c_5601-1987" are read as code page 949, which they mean
// in practice), and then read: the document element, child nodes in order with their kind, tag names,
// attributes (an absent one told from an empty one) and text. A failed load gives the line and
// the reason.
//
// Documents are untrusted: nothing is fetched from the network while parsing (no external
// DTD or entity), and a document that declares entities is refused, so no entity is ever
// expanded. Elements nest at most kMaxDepth deep, so code walking the tree recursively is
// bounded too. Texts are UTF-8. A Document and its Nodes belong to one thread at a time.

#include "platform/http/Http.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tn::platform::xml {

enum class NodeKind { Element, Text, CData, Comment, ProcessingInstruction, Other };

// A node of a loaded document; valid while its Document lives and is not loaded again.
class Node {
public:
    Node() = default;
    explicit operator bool() const { return node_ != nullptr; }

    NodeKind kind() const;
    // The tag name as written (with its prefix) for an element; the target of a processing
    // instruction; empty otherwise.
    std::string name() const;
    // An attribute by its name as written; nullopt when the element has none of that name.
    std::optional<std::string> attribute(std::string_view name) const;
    // Every attribute in document order, namespace declarations included.
    std::vector<std::pair<std::string, std::string>> attributes() const;
    // Every child node in document order.
    std::vector<Node> children() const;
    // The text of the node and all below it.
    std::string text() const;
    // The line it starts on (1 for the first).
    int line() const;

private:
    friend class Document;
    explicit Node(void* node) : node_(node) {}
    void* node_ = nullptr;
};

struct ParseError {
    int line = 0;  // 0 when the document never got to be parsed (missing file, failed download)
    std::string reason;
};

class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    // Each load replaces what was loaded; false with error() set when it fails.
    bool loadText(std::string_view utf8);       // UTF-8 whatever the declaration says
    bool loadText(std::u16string_view text);
    // Bytes as a file or a download would hold them: in their declared (or detected) encoding.
    bool loadBytes(std::string_view bytes);
    bool loadFile(const std::filesystem::path& path);
    // GET with `base`'s agent, headers and time-outs; the response must be complete with a
    // status of 200.
    bool loadUrl(const std::string& url, const http::Request& base = {});
    // An "http://" or "https://" address, a "file://" address, or a path.
    bool load(const std::string& source);

    // The document element (an empty Node when nothing is loaded).
    Node root() const;
    const ParseError& error() const { return error_; }

    static constexpr size_t kMaxSize = 64u << 20;
    // Elements nested deeper refuse the document (libxml2 has a similar bound of its own).
    static constexpr int kMaxDepth = 256;

private:
    bool parse(std::string_view bytes, const char* encoding, const std::string& base);

    struct Doc;
    std::unique_ptr<Doc> doc_;
    ParseError error_;
};

}  // namespace tn::platform::xml
