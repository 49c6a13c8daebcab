// Downloading, unpacking and copying the queued packages.

#include "platform/Folders.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/http/Http.h"
#include "setup/CTNInstall.h"
#include "setup/CZipReader.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "shell/AnsiText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace tn::setup {

namespace fs = std::filesystem;

namespace {

// Beside the unpacked tree in the temporary folder, in folders CopyTree passes over (their
// names begin with "."), so the next run's PrepareFolders clears whatever a killed run left.
constexpr char kDownloadFolder[] = ".download";
constexpr char kDownloadName[] = "tns8.tmp";
constexpr char kStagingFolder[] = ".copy";

// The first component of an item name: the text before its first "\".
std::string firstComponent(const std::string& name)
{
    return name.substr(0, name.find('\\'));
}

}  // namespace

void CTNInstall::PrepareFolders()
{
    platform::ensureDir(NativePath(installFolder_));
    // What a killed install left in the temporary folder would be copied with the rest.
    RemoveFolder(TempFolder());
    platform::ensureDir(NativePath(TempFolder()));
    for (const InstallItemList* list : {&description_.commonItems, &description_.anotherItems})
        for (const InstallItem& item : list->items) {
            const std::string first = firstComponent(ToAnsi(item.name));
            if (!first.empty())
                ::mkdir(NativePath(JoinPath(TempFolder(), first)).c_str(), 0755);
        }
}

HRESULT CTNInstall::DownloadFile(const std::string& url, const std::string& path)
{
    // Our own file: whatever had the name goes, and the new one is made exclusively.
    ::unlink(path.c_str());
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return com::E_FAIL;
    platform::http::Request request;
    request.url = url;
    request.agent = "ostrelo";
    request.headers = {"Accept: */*"};
    uint64_t received = 0;
    bool written = true;
    // The status is not examined: an error page is saved and then fails to unpack.
    const platform::http::Result result = platform::http::get(request, [&](std::string_view piece) {
        received += piece.size();
        written = received <= kMaxPackageBytes && platform::WriteAll(fd.get(), piece);
        return written;
    });
    const bool saved = ::close(fd.release()) == 0 && written;
    const bool fetched = result.outcome == platform::http::Outcome::Complete ||
                         result.outcome == platform::http::Outcome::CutShort;
    return saved && fetched ? com::S_OK : com::E_FAIL;
}

HRESULT CTNInstall::InstallPackages()
{
    PrepareFolders();
    const fs::path folder = fs::path(NativePath(TempFolder())) / kDownloadFolder;
    ::mkdir(folder.c_str(), 0700);
    const std::string download = (folder / kDownloadName).string();
    HRESULT result = com::S_OK;
    for (const InstallInfoEntry& entry : description_.installInfos) {
        if (!commonPackage_.empty() && commonPackage_ == entry.name)
            result = installPackage(entry, 1, download);
        if (result == com::S_OK && !anotherPackage_.empty() && anotherPackage_ == entry.name)
            result = installPackage(entry, 2, download);
        if (result != com::S_OK)
            break;
    }
    if (result == 3)
        ui_.MessageBox("download", Ansi("프로그램을 다운로드 할수 없습니다.\r\n다시 시도해 주시기 바랍니다."),
                       kProductCaption, BoxButtons::Ok, BoxOwner::Progress);
    return result;
}

HRESULT CTNInstall::installPackage(const InstallInfoEntry& entry, int kind, const std::string& downloadPath)
{
    if (DownloadFile(ToUtf8(entry.pos), downloadPath) != com::S_OK)
        return 3;
    const HRESULT unpacked = ExtractPackage(downloadPath, kind);
    ::unlink(downloadPath.c_str());
    if (unpacked != com::S_OK)
        return unpacked;
    return RegisterServers(kind == 1 ? commonToInstall_ : anotherToInstall_) == com::S_OK ? com::S_OK : com::E_FAIL;
}

HRESULT CTNInstall::ExtractPackage(const std::string& zipPath, int kind)
{
    const std::string unpack = JoinPath(TempFolder(), kind == 1 ? std::string("Common") : ToAnsi(description_.setupName));
    CZipReader zip;
    if (!zip.Open(zipPath) || !CZipReader::CreateParentFolders(unpack))
        return com::E_FAIL;
    auto failed = [&] {
        ui_.MessageBox("unpack", Ansi("설치파일 복사에 실패하였습니다.\r\n잠시후에 시도바랍니다."), kProductCaption,
                       BoxButtons::Ok, BoxOwner::Progress);
        zip.Close();
        return com::E_FAIL;
    };
    for (bool more = zip.GoToFirstFile(); more; more = zip.GoToNextFile()) {
        ZipEntryInfo info;
        // Nothing may land outside the unpack folder or become a link.
        if (!zip.GetCurrentFileInfo(info) || !CZipReader::SafeEntry(info))
            return failed();
        const std::string target = JoinPath(unpack, info.name);
        for (size_t sep = info.name.find('\\'); sep != std::string::npos; sep = info.name.find('\\', sep + 1))
            CZipReader::CreatePath(JoinPath(unpack, info.name.substr(0, sep)));
        if (!zip.ExtractCurrentTo({}, target))
            return failed();
        if (entryObserver_)
            entryObserver_(target);
    }
    if (zip.Damaged())
        return failed();
    zip.Close();
    copyFailed_ = false;
    CopyTree(TempFolder(), installFolder_);
    if (copyFailed_)
        return failed();
    return com::S_OK;
}

bool CTNInstall::throughLink(const fs::path& native) const
{
    // Nothing is made or written through a link in the install folder: what it leads to is
    // not ours.
    const fs::path base = NativePath(installFolder_);
    return PassesLink(base, native.lexically_relative(base));
}

bool CTNInstall::CopyTree(const std::string& source, const std::string& target)
{
    const std::string targetNative = NativePath(target);
    if (!throughLink(targetNative))
        ::mkdir(targetNative.c_str(), 0755);
    std::error_code ec;
    fs::directory_iterator it(NativePath(source), ec);
    if (ec)
        return false;
    for (const fs::directory_entry& entry : it) {
        const auto name = AnsiPath(entry.path().filename());
        if (!name)
            continue;
        const auto st = entry.symlink_status(ec);
        if (fs::is_regular_file(st)) {
            const std::string to = JoinPath(target, *name);
            if (ShouldCopy(to) && !copyFile(entry.path(), to) && isQueued(to))
                copyFailed_ = true;
        } else if (fs::is_directory(st) && !name->starts_with('.')) {
            CopyTree(JoinPath(source, *name), JoinPath(target, *name));
        }
    }
    return true;
}

bool CTNInstall::copyFile(const fs::path& source, const std::string& target)
{
    if (throughLink(fs::path(NativePath(target)).parent_path()))
        return false;
    // Copied beside the temporary tree under a name of its own, then renamed over the target,
    // so a program never sees half a file.
    const fs::path staging = fs::path(NativePath(TempFolder())) / kStagingFolder;
    std::error_code ec;
    fs::create_directories(staging, ec);
    const fs::path staged = staging / std::to_string(++copyCount_);
    if (!fs::copy_file(source, staged, fs::copy_options::overwrite_existing, ec))
        return false;
    fs::last_write_time(staged, fs::last_write_time(source, ec), ec);
    fs::rename(staged, NativePath(target), ec);
    if (ec) {
        fs::remove(staged, ec);
        return false;
    }
    return true;
}

bool CTNInstall::isQueued(const std::string& targetPath) const
{
    for (const std::vector<InstallItem>* queue : {&commonToInstall_, &anotherToInstall_})
        for (const InstallItem& item : *queue)
            if (PathsEqual(targetPath, InstalledPath(item.name)))
                return true;
    return false;
}

bool CTNInstall::ShouldCopy(const std::string& targetPath) const
{
    bool listed = false;
    for (const InstallItemList* list : {&description_.commonItems, &description_.anotherItems})
        for (const InstallItem& item : list->items)
            listed = listed || PathsEqual(targetPath, InstalledPath(item.name));
    // A file no item lists is always copied; a listed one only when the check queued it.
    return !listed || isQueued(targetPath);
}

}  // namespace tn::setup
