#include "ui/Text.h"

#include "platform/Text.h"

#include <algorithm>

namespace tn::ui {

QString FromAnsi(std::string_view cp949) {
    // ASCII is the same in CP949: most texts a list draws need no converter.
    if (std::all_of(cp949.begin(), cp949.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(cp949.data(), static_cast<qsizetype>(cp949.size()));
    if (auto utf8 = platform::cp949ToUtf8(cp949)) return U(*utf8);
    // Character by character, so that one bad byte costs one character.
    QString out;
    for (size_t i = 0; i < cp949.size();) {
        const auto lead = static_cast<unsigned char>(cp949[i]);
        const size_t n = (lead >= 0x81 && i + 1 < cp949.size() &&
                          platform::isCp949Pair(lead, static_cast<unsigned char>(cp949[i + 1])))
                             ? 2
                             : 1;
        if (auto one = platform::cp949ToUtf8(cp949.substr(i, n)))
            out += U(*one);
        else
            out += QChar(QChar::ReplacementCharacter);
        i += n;
    }
    return out;
}

std::optional<std::string> ToAnsi(const QString& text) { return platform::utf8ToCp949(Utf8(text)); }

}  // namespace tn::ui
