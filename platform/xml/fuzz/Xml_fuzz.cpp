// Any bytes as a document: the loader refuses or builds a tree that can be walked whole.
#include "platform/xml/Xml.h"

#include <cstddef>
#include <cstdint>

namespace {
// Recursion is safe: the loader bounds the nesting.
size_t walk(const tn::platform::xml::Node& node)
{
    size_t n = node.name().size() + node.attributes().size() + size_t(node.line() > 0);
    for (const auto& child : node.children())
        n += walk(child);
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tn::platform::xml::Document doc;
    if (doc.loadBytes(std::string_view(reinterpret_cast<const char*>(data), size))) {
        walk(doc.root());
        doc.root().text();
    }
    return 0;
}
