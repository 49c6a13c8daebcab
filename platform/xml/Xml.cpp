/*
 * Loads XML from text, bytes, a file or a URL into a libxml2 tree and lets callers read it through
 * light node handles. The load functions first check and fetch their input, then hand the bytes to
 * parse(), which wraps libxml2's tree-building callbacks with hooks for nesting depth, entity
 * declarations and the first error. The hooks share one Guard per parse, reached through the
 * parser context. A load drops the previous tree first, so after a failure there is no document,
 * just the error. Nodes borrow pointers into the tree and must not be used once their document is
 * reloaded or destroyed.
 */
#include "platform/xml/Xml.h"

#include "platform/Text.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace tn::platform::xml {

namespace {

// Makes libxml2's global set-up happen once, even when several threads parse their first document
// together.
void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

xmlNode* raw(void* n) { return static_cast<xmlNode*>(n); }

std::string str(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Gives the name as written in the source: prefix "a" and name "b" become "a:b". An element in a
// default namespace has no prefix and keeps its bare name.
std::string qualified(const xmlChar* name, const xmlNs* ns)
{
    std::string n = str(name);
    if (ns && ns->prefix)
        return str(ns->prefix) + ":" + n;
    return n;
}

std::string attributeValue(const xmlAttr* a)
{
    // Returns a newly allocated string that has to be released with xmlFree. It can be null for an
    // empty value, which str() turns into an empty string.
    xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
    std::string s = str(v);
    xmlFree(v);
    return s;
}

// What the parse of one document noticed: its first error (as MSXML reports it, not the
// last), and whether it declared an entity.
struct Guard {
    // Either flag rejects the document whatever libxml2 says about it, and line then holds the
    // place where the parse was stopped.
    bool refused = false;
    bool tooDeep = false;
    int line = 0;
    int depth = 0;
    // The tree builders that libxml2 had installed. The hooks below forward to them, or no nodes
    // would be created.
    startElementNsSAX2Func startElement = nullptr;
    endElementNsSAX2Func endElement = nullptr;
    // Marks that an error was recorded, not that the document is rejected: parse() decides by
    // wellFormed and uses these fields for the message.
    bool failed = false;
    int errorLine = 0;
    std::string reason;
};

std::string trimmed(std::string s);

// The Guard lives on the stack of parse(), so the pointer is valid only while that call runs.
Guard& guardOf(void* ctx) { return *static_cast<Guard*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// Our own bound on nesting, below libxml2's, so the limit and its message do not depend on
// the library's version.
void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNamespaces,
                  const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes)
{
    Guard& guard = guardOf(ctx);
    // Counts before checking, so an element at exactly kMaxDepth is still built and the next level
    // down is refused.
    if (++guard.depth > Document::kMaxDepth) {
        auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
        if (!guard.tooDeep) {
            guard.tooDeep = true;
            guard.line = parser->input ? parser->input->line : 0;
        }
        xmlStopParser(parser);
        return;
    }
    guard.startElement(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
}

// Mirrors the check in startElement. The element past the limit was never passed to the builder,
// so its end must not be either, or the builder would close the parent instead. The depth is
// compared before it is lowered: kMaxDepth + 1 is skipped, kMaxDepth is forwarded.
void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri)
{
    Guard& guard = guardOf(ctx);
    if (guard.depth-- > Document::kMaxDepth)
        return;
    guard.endElement(ctx, localname, prefix, uri);
}

void firstError(void* ctx, xmlErrorPtr error)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    auto* guard = static_cast<Guard*>(parser->_private);
    // Warnings are ignored, and later errors are often just consequences of the first one.
    if (!error || error->level < XML_ERR_ERROR || guard->failed)
        return;
    guard->failed = true;
    guard->errorLine = error->line;
    guard->reason = error->message ? trimmed(error->message) : "not well-formed";
}

// An entity declaration ends the parse: no document may define what it later expands.
void refuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    // Installed in place of the default handler, so the declaration is not stored either.
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    auto* guard = static_cast<Guard*>(parser->_private);
    if (!guard->refused) {
        guard->refused = true;
        guard->line = parser->input ? parser->input->line : 0;
    }
    xmlStopParser(parser);
}

// The encoding an XML declaration at the start of `bytes` names, or empty.
std::string declaredEncoding(std::string_view bytes)
{
    // Declared encodings are compared as text, so the result is just what stands between the
    // quotes.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return {};  // a byte order mark decides
    if (bytes.substr(0, 5) != "<?xml")
        return {};
    // Stays inside the declaration, so the word "encoding" further down in the document is not
    // picked up.
    const std::string_view decl = bytes.substr(0, bytes.find("?>"));
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos)
        return {};
    // Skips the 8 letters of "encoding". In <?xml version="1.0" encoding="euc-kr"?> the word
    // starts at 20, the equals sign is at 28 and the quote at 29. The closing quote at 36 then
    // gives 36 - 29 - 1 = 6 characters.
    at += 8;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
        ++at;
    if (at >= decl.size() || decl[at] != '=')
        return {};
    ++at;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
        ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
        return {};
    // The closing quote must be of the same kind as the opening one. Without it the declaration
    // counts as naming nothing.
    const size_t end = decl.find(decl[at], at + 1);
    return end == std::string_view::npos ? std::string() : std::string(decl.substr(at + 1, end - at - 1));
}

// Korean documents name EUC-KR (or its registered alias) but are written with the Windows
// code page, whose extra syllables EUC-KR proper lacks.
const char* readAs(std::string_view bytes)
{
    const std::string declared = declaredEncoding(bytes);
    if (iequals(declared, "euc-kr", Charset::Utf8) || iequals(declared, "ks_c_5601-1987", Charset::Utf8))
        return "CP949";
    // Null leaves the choice to libxml2, which goes by the byte order mark or the declaration. A
    // name returned above overrides the declaration.
    return nullptr;
}

// Cuts line ends and spaces off the end only; libxml2 finishes its messages with a newline.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

// Owns the tree. Freeing it frees every node in it, which is what ends the life of the Node
// handles.
struct Document::Doc {
    xmlDoc* doc = nullptr;
    ~Doc()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
};

// ---- Node ----------------------------------------------------------------------------------

NodeKind Node::kind() const
{
    // The node is read without a null check, here and in the accessors below, so the handle must
    // not be the empty one that root() returns when nothing is loaded.
    switch (raw(node_)->type) {
    case XML_ELEMENT_NODE: return NodeKind::Element;
    case XML_TEXT_NODE: return NodeKind::Text;
    case XML_CDATA_SECTION_NODE: return NodeKind::CData;
    case XML_COMMENT_NODE: return NodeKind::Comment;
    case XML_PI_NODE: return NodeKind::ProcessingInstruction;
    default: return NodeKind::Other;
    }
}

std::string Node::name() const
{
    const xmlNode* n = raw(node_);
    if (n->type == XML_ELEMENT_NODE)
        return qualified(n->name, n->ns);
    if (n->type == XML_PI_NODE)
        return str(n->name);
    return {};
}

std::optional<std::string> Node::attribute(std::string_view name) const
{
    const xmlNode* n = raw(node_);
    if (n->type != XML_ELEMENT_NODE)
        return std::nullopt;
    // Compares the name with its prefix as written, not the namespace address. A missing attribute
    // gives nullopt, an empty one an empty string.
    for (const xmlAttr* a = n->properties; a; a = a->next)
        if (qualified(a->name, a->ns) == name)
            return attributeValue(a);
    // libxml2 keeps namespace declarations apart from ordinary attributes, so "xmlns" and
    // "xmlns:a" have to be looked up in their own list.
    for (const xmlNs* ns = n->nsDef; ns; ns = ns->next)
        if ((ns->prefix ? "xmlns:" + str(ns->prefix) : std::string("xmlns")) == name)
            return str(ns->href);
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Node::attributes() const
{
    std::vector<std::pair<std::string, std::string>> all;
    const xmlNode* n = raw(node_);
    if (n->type != XML_ELEMENT_NODE)
        return all;
    // Namespace declarations come first, then the attributes, so the order can differ from the
    // source when the two are mixed there.
    for (const xmlNs* ns = n->nsDef; ns; ns = ns->next)
        all.emplace_back(ns->prefix ? "xmlns:" + str(ns->prefix) : std::string("xmlns"), str(ns->href));
    for (const xmlAttr* a = n->properties; a; a = a->next)
        all.emplace_back(qualified(a->name, a->ns), attributeValue(a));
    return all;
}

std::vector<Node> Node::children() const
{
    std::vector<Node> all;
    // Includes comments and the whitespace between elements, since the parse options do not drop
    // blank text.
    for (xmlNode* c = raw(node_)->children; c; c = c->next)
        all.push_back(Node(c));
    return all;
}

std::string Node::text() const
{
    // Collects the text of all descendants: <a>x<b>y</b></a> gives "xy". The returned copy belongs
    // to the caller and must be freed.
    xmlChar* content = xmlNodeGetContent(raw(node_));
    std::string s = str(content);
    xmlFree(content);
    return s;
}

// The big-lines parse option is what lets numbers above 65535 be reported.
int Node::line() const { return int(xmlGetLineNo(raw(node_))); }

// ---- Document ------------------------------------------------------------------------------

Document::Document() = default;
// Defined here and not in the header because destroying or replacing doc_ needs the complete Doc
// type.
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

bool Document::parse(std::string_view bytes, const char* encoding, const std::string& base)
{
    initOnce();
    // Done before any check, so that no early return can leave the old tree or an old error
    // behind.
    doc_.reset();
    error_ = {};
    if (bytes.size() > kMaxSize) {
        error_.reason = "document too large";
        return false;
    }
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser) {
        error_.reason = "out of memory";
        return false;
    }
    Guard guard;
    parser->_private = &guard;
    parser->sax->entityDecl = &refuseEntity;
    parser->sax->serror = &firstError;
    // The original builders must be saved before the hooks replace them. In the opposite order
    // startElement would call itself without end.
    guard.startElement = parser->sax->startElementNs;
    guard.endElement = parser->sax->endElementNs;
    parser->sax->startElementNs = &startElement;
    parser->sax->endElementNs = &endElement;
    // No network, no external DTD, no substitution: entity references stay unexpanded (and
    // none can be declared). Messages stay in the parser instead of going to stderr.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
    // The size has to fit an int, which the kMaxSize check above ensures as long as that limit
    // does.
    xmlDoc* doc = xmlCtxtReadMemory(parser, bytes.data(), int(bytes.size()), base.empty() ? nullptr : base.c_str(),
                                    encoding, options);
    const bool wellFormed = parser->wellFormed && !guard.refused && !guard.tooDeep;
    // Our own refusals are reported ahead of libxml2's errors, because stopping the parser can
    // leave a less helpful error of its own. The fallback line comes from parser->input, so all
    // this must happen before the context is freed.
    if (guard.refused) {
        error_.line = guard.line;
        error_.reason = "entity declarations are not allowed";
    } else if (guard.tooDeep) {
        error_.line = guard.line;
        error_.reason = "elements nested deeper than " + std::to_string(kMaxDepth);
    } else if (!doc || !wellFormed) {
        error_.line = guard.failed ? guard.errorLine : (parser->input ? parser->input->line : 0);
        error_.reason = guard.failed ? guard.reason : "not well-formed";
    }
    xmlFreeParserCtxt(parser);
    // Freeing the context does not free the tree, so a rejected one has to be released here.
    if (!doc || !wellFormed) {
        if (doc)
            xmlFreeDoc(doc);
        return false;
    }
    if (!xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        error_.reason = "no document element";
        return false;
    }
    doc_ = std::make_unique<Doc>();
    doc_->doc = doc;
    return true;
}

// The text is already decoded, so UTF-8 is forced and any other encoding named in its declaration
// is ignored.
bool Document::loadText(std::string_view utf8) { return parse(utf8, "UTF-8", {}); }

bool Document::loadText(std::u16string_view text)
{
    // Fails on malformed input such as half a surrogate pair. parse() is not reached then, so the
    // old document is dropped here.
    const auto utf8 = utf16ToUtf8(text);
    if (!utf8) {
        doc_.reset();
        error_ = {0, "text is not valid UTF-16"};
        return false;
    }
    return loadText(std::string_view(*utf8));
}

bool Document::loadBytes(std::string_view bytes) { return parse(bytes, readAs(bytes), {}); }

bool Document::loadFile(const std::filesystem::path& path)
{
    doc_.reset();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error_ = {0, "cannot read " + path.string() + ": " + ec.message()};
        return false;
    }
    // Checked before reading, so a huge file is not pulled into memory. parse() checks again
    // against the bytes actually read.
    if (size > kMaxSize) {
        error_ = {0, "document too large"};
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof()) {
        error_ = {0, "cannot read " + path.string()};
        return false;
    }
    const std::string all = bytes.str();
    return parse(all, readAs(all), path.string());
}

bool Document::loadUrl(const std::string& url, const http::Request& base)
{
    doc_.reset();
    // Everything but the address is taken from the caller's request.
    http::Request request = base;
    request.url = url;
    std::string body;
    const http::Result r = http::getToMemory(request, body, kMaxSize);
    if (!r.complete()) {
        error_ = {0, std::string(http::outcomeName(r.outcome)) + ": " + r.error};
        return false;
    }
    // The transfer itself succeeded, but the body of any other status, such as an error page, is
    // not parsed as the document.
    if (r.status != 200) {
        error_ = {0, "HTTP status " + std::to_string(r.status)};
        return false;
    }
    return parse(body, readAs(body), r.effectiveUrl);
}

bool Document::load(const std::string& source)
{
    if (istartsWith(source, "http://", Charset::Utf8) || istartsWith(source, "https://", Charset::Utf8))
        return loadUrl(source);
    if (istartsWith(source, "file://", Charset::Utf8))
        return loadFile(source.substr(7));
    return loadFile(source);
}

Node Document::root() const
{
    return doc_ ? Node(xmlDocGetRootElement(doc_->doc)) : Node();
}

}  // namespace tn::platform::xml
