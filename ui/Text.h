#pragma once
// Texts at the Qt boundary. The program's texts are CP949 bytes (std::string); Qt's are
// QString. Convert only here. Any thread.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tn::ui {

// A CP949 text for display. A byte that starts no CP949 character shows as U+FFFD; nothing else
// is lost.
QString FromAnsi(std::string_view cp949);
// The CP949 form of a QString; nullopt when it holds a character CP949 has not.
std::optional<std::string> ToAnsi(const QString& text);
// A UTF-8 text (the program's literals and file names) as a QString.
inline QString U(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
inline std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace tn::ui
