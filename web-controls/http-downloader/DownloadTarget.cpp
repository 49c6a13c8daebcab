/*
 * Joins a folder and a file name into one path without touching the disk. The checks run from the
 * name's form through encoding and absoluteness to length; the first failure decides the result
 * and leaves the output path empty.
 */
#include "web-controls/http-downloader/DownloadTarget.h"

#include "platform/Text.h"
#include "platform/com/SystemMessage.h"

#include <climits>

namespace tn::webctl {

using namespace tn::com;

HRESULT TargetPath(const BStr& folder, const BStr& name, std::filesystem::path& path)
{
    path.clear();
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (name.empty() || name == u"." || name == u".." || name.find_first_of(std::u16string_view(u"/\\\0", 3)) != BStr::npos)
        return E_INVALIDARG;
    // Texts go "to ANSI" on their way to the disk; what has no form there is refused, not mangled.
    const auto folderText = platform::utf16ToUtf8(folder);
    const auto nameText = platform::utf16ToUtf8(name);
    if (!folderText || !nameText || !platform::utf16ToCp949(folder) || !platform::utf16ToCp949(name))
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    if (folderText->empty() || folderText->front() != '/')
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    std::string full = *folderText;
    if (full.back() != '/')
        full += '/';
    full += *nameText;
    if (nameText->size() > NAME_MAX || full.size() >= PATH_MAX)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    path = full;
    return S_OK;
}

}  // namespace tn::webctl
