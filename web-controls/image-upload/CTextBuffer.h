#pragma once
// A growable ANSI (CP949) text that the upload requests are built in. A plain value.

#include <string>
#include <string_view>

namespace tn::webctl {

class CTextBuffer {
public:
    void Set(std::string_view text) { text_.assign(text); }
    void Append(std::string_view text) { text_.append(text); }
    size_t Length() const { return text_.size(); }
    void Clear() { text_.clear(); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

}  // namespace tn::webctl
