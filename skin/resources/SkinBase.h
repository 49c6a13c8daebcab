#pragma once
// The resource base of a skin window: the folder, module file or web address its relative
// names are resolved against (RFC 3986, "\" read as "/"), and what those names may reach.
//
// - A base from the web (http, https) reaches web addresses only: a file: address, an
//   absolute path or a name that climbs out of the base's folder refers to nothing, so a web
//   page cannot make a skin read, show or probe the user's files.
// - A local base reaches local files below its folder (links followed before the check) and
//   web addresses.
// The folder of a base is its path up to the last "/": a folder named without a trailing "/"
// resolves names beside it, a module file names next to it.
//
// A plain value; one thread at a time.

#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tn::skin {

class SkinBase {
public:
    // Resolves `path` (UTF-8) against the working folder. False, and no base, when it names a
    // local file or folder that does not exist.
    bool Set(std::string_view path);
    void Clear();

    bool IsSet() const { return url_.isValid() && !url_.isEmpty(); }
    bool IsRemote() const { return remote_; }
    const QUrl& Url() const { return url_; }
    // The base as text (UTF-8); empty when none is set.
    std::string Text() const;
    // The local file the base names when it is no folder (a module file).
    std::optional<std::filesystem::path> ModuleFile() const;

    // A name (UTF-8) resolved against the base; nullopt when it refers to nothing.
    std::optional<QUrl> Combine(std::string_view name) const;
    // The existing local file a resolved file: address names, by its real path, when that lies
    // below the real path of the base's folder; nullopt otherwise.
    std::optional<std::filesystem::path> LocalFile(const QUrl& url) const;

private:
    bool Below(const QUrl& url) const;

    QUrl url_;
    bool remote_ = false;
    QString folder_;          // the decoded path of the base's folder, ending in "/"
    std::string realFolder_;  // local bases: the folder's real path
};

}  // namespace tn::skin
