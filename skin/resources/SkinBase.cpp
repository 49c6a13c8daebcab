/*
 * Resolves skin names against one base address and decides which of them may be reached. Setting
 * the base also works out its decoded folder path and, for a local base, that folder's real path;
 * the later checks compare against these two. A name is first combined into an address by its text
 * alone, and a local address then gets a second check on its real path, which catches links that
 * lead out of the folder.
 */
#include "skin/resources/SkinBase.h"

#include "platform/Files.h"

#include <QFile>

namespace tn::skin {

namespace {

// Empty text makes an invalid QUrl, so both callers turn it down.
QUrl reference(std::string_view text)
{
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QUrl(s, QUrl::TolerantMode);
}

bool isWeb(const QUrl& url) { return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"); }

}  // namespace

void SkinBase::Clear()
{
    url_.clear();
    remote_ = false;
    folder_.clear();
    realFolder_.clear();
}

bool SkinBase::Set(std::string_view path)
{
    // Clearing first means a failed call leaves no base rather than the old one.
    Clear();
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    // The closing "/" makes names resolve inside the working folder; without it they would land
    // beside it.
    const QUrl working = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(cwd.string() + "/")));
    const QUrl ref = reference(path);
    if (!ref.isValid())
        return false;
    const QUrl url = working.resolved(ref);
    if (url.isLocalFile()) {
        if (!std::filesystem::exists(QFile::encodeName(url.toLocalFile()).toStdString(), ec))
            return false;
    }
    url_ = url;
    remote_ = isWeb(url);
    const QString decoded = url.path(QUrl::FullyDecoded);
    folder_ = decoded.left(decoded.lastIndexOf(QLatin1Char('/')) + 1);
    // A web address that is only a host has an empty path; its names resolve from the root.
    if (folder_.isEmpty())
        folder_ = QStringLiteral("/");
    // When no real path is found this stays empty, and LocalFile then refuses every address.
    if (url.isLocalFile())
        realFolder_ = platform::realPath(QFile::encodeName(folder_).toStdString()).value_or(std::string());
    return true;
}

std::string SkinBase::Text() const { return IsSet() ? url_.toString(QUrl::FullyEncoded).toStdString() : std::string(); }

std::optional<std::filesystem::path> SkinBase::ModuleFile() const
{
    if (!url_.isLocalFile())
        return std::nullopt;
    const std::filesystem::path file = QFile::encodeName(url_.toLocalFile()).toStdString();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) || std::filesystem::is_directory(file, ec))
        return std::nullopt;
    return file;
}

bool SkinBase::Below(const QUrl& url) const
{
    if (url.scheme() != url_.scheme() || url.host() != url_.host() || url.port() != url_.port() ||
        url.userInfo() != url_.userInfo())
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    // `folder_` ends in "/", so "/skins/a/" does not let in "/skins/ab/x".
    if (!path.startsWith(folder_))
        return false;
    // Dots that survived resolution (written encoded) would climb once decoded.
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

std::optional<QUrl> SkinBase::Combine(std::string_view name) const
{
    if (!IsSet())
        return std::nullopt;
    const QUrl ref = reference(name);
    if (!ref.isValid())
        return std::nullopt;
    const QUrl url = url_.resolved(ref);
    if (!url.isValid())
        return std::nullopt;
    // A relative name may still carry a host, as "//host/x" does, so Below compares more than the
    // path.
    if (ref.isRelative())
        return Below(url) ? std::optional(url) : std::nullopt;
    if (isWeb(url))
        return url;
    if (url.isLocalFile() && !remote_ && Below(url))
        return url;
    return std::nullopt;
}

std::optional<std::filesystem::path> SkinBase::LocalFile(const QUrl& url) const
{
    if (!url.isLocalFile() || remote_ || realFolder_.empty() || !Below(url))
        return std::nullopt;
    const auto real = platform::realPath(QFile::encodeName(url.toLocalFile()).toStdString());
    if (!real || !platform::isBelow(*real, realFolder_))
        return std::nullopt;
    return std::filesystem::path(*real);
}

}  // namespace tn::skin
