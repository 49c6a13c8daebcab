/*
 * Lets a page download one file at a time into a stored folder and reports its course through
 * events. Download checks the site, creates the target file and hands it to a DownloadJob, whose
 * callbacks update the sizes and fire the page's events. Finished and aborted jobs are both passed
 * to DownloadJob::retire, because either can happen while the job's own code is still on the call
 * stack.
 */
#include "web-controls/http-downloader/CHttpDownloader.h"

#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "platform/com/Apartment.h"
#include "platform/com/SystemMessage.h"
#include "web-controls/http-downloader/DownloadSettings.h"
#include "web-controls/http-downloader/DownloadTarget.h"
#include "web-controls/http-downloader/SiteCheck.h"

#include <algorithm>
#include <limits>

namespace tn::webctl {

namespace {

constexpr char16_t kSource[] = u"TavenoraAx.HttpDownloader.1";

// Sizes reach the page as signed 32-bit numbers, so larger ones stop at the top: 3,000,000,000 is
// reported as 2,147,483,647.
int32_t asLong(uint64_t bytes) { return int32_t(std::min<uint64_t>(bytes, uint64_t(std::numeric_limits<int32_t>::max()))); }

template <class T>
HRESULT give(T* out, const T& value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

}  // namespace

CHttpDownloader::CHttpDownloader(ComModule& module) : ComObject(module), folder_(LoadDownloadFolder()) { reset(); }

CHttpDownloader::~CHttpDownloader()
{
    // Stops the job first, since its callbacks hold a bare pointer to this object.
    Abort();
    events_.disconnectAll();
}

void CHttpDownloader::reset()
{
    fileName_.clear();
    fileUrl_.clear();
    downloading_ = false;
    downloadedSize_ = 0;
    fileSize_ = 0;
}

HRESULT CHttpDownloader::fail(HRESULT result, const BStr& text)
{
    return reportError(result, IHttpDownloader::kIid, kSource, text);
}

HRESULT CHttpDownloader::get_DownloadFolder(BStr* folder) { return give(folder, folder_); }

HRESULT CHttpDownloader::put_DownloadFolder(const BStrArg& folder)
{
    // Only the maker's pages choose where files go.
    if (const HRESULT h = CheckSite(site()); FAILED(h))
        return h;
    storeFolder(folder);
    return S_OK;
}

void CHttpDownloader::storeFolder(const BStrArg& folder)
{
    // An omitted argument becomes an empty folder. The value is stored at once, and the
    // constructor of a later control loads it.
    folder_ = folder.value_or(BStr());
    StoreDownloadFolder(folder_);
}

HRESULT CHttpDownloader::get_Downloading(VARIANT_BOOL* downloading)
{
    return give(downloading, downloading_ ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CHttpDownloader::get_DownloadFileName(BStr* name) { return give(name, fileName_); }

HRESULT CHttpDownloader::get_DownloadFileURL(BStr* url) { return give(url, fileUrl_); }

HRESULT CHttpDownloader::get_DownloadedSize(int32_t* size) { return give(size, downloadedSize_); }

HRESULT CHttpDownloader::get_FileSize(int32_t* size) { return give(size, fileSize_); }

HRESULT CHttpDownloader::SelectDownloadFolder()
{
    const ComPtr<IWebBrowser2> browser = hostingBrowser(site());
    if (!browser)
        return E_INVALIDARG;
    // Checked before the dialog opens, so a page that fails the check cannot even prompt the user.
    if (const HRESULT h = CheckSite(site()); FAILED(h))
        return h;
    int32_t window = 0;
    browser->get_HWND(&window);
    const auto title = platform::utf16ToUtf8(kStringChooseFolder).value_or(std::string());
    const auto current = platform::utf16ToUtf8(folder_).value_or(std::string());
    const auto chosen = platform::PickFolder(platform::WindowHandle(window), title, current);
    // No choice was made: the folder stays as it is and the page sees success.
    if (!chosen)
        return S_OK;
    const auto text = platform::utf8ToUtf16(chosen->string());
    if (!text)
        return fail(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), systemMessage(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)));
    storeFolder(*text);
    return S_OK;
}

HRESULT CHttpDownloader::Download(const BStrArg& url, const BStrArg& name)
{
    if (const HRESULT h = CheckSite(site()); FAILED(h))
        return h;
    // Tested before reset(), so a refused second call leaves the running download's name and sizes
    // intact.
    if (downloading_)
        return fail(E_FAIL, kStringAlreadyDownloading);
    reset();
    fileUrl_ = url.value_or(BStr());
    fileName_ = name.value_or(BStr());

    std::filesystem::path target;
    if (const HRESULT h = TargetPath(folder_, fileName_, target); FAILED(h))
        return fail(h, systemMessage(h));
    platform::EventLoop* loop = apartmentLoop();
    if (!loop)
        return fail(E_UNEXPECTED, systemMessage(E_UNEXPECTED));
    // Held locally until the file exists; if createFile fails, job_ stays empty and Downloading
    // stays false.
    auto job = std::make_unique<DownloadJob>(*loop, timeouts_);
    if (const HRESULT h = job->createFile(target); FAILED(h))
        return fail(h, systemMessage(h));
    job_ = std::move(job);
    downloading_ = true;

    DownloadJob::Events events;
    events.sized = [this](uint64_t total) { fileSize_ = asLong(total); };
    events.progress = [this](uint64_t received) {
        downloadedSize_ = asLong(received);
        // The page's handler may release its last reference to the control; this one keeps events_
        // valid until fire returns.
        const ComPtr<CHttpDownloader> alive(this);
        events_.fire(DISPID_OnProgress, {Variant(downloadedSize_), Variant(fileSize_)});
    };
    events.ended = [this](HRESULT result) { ended(result); };
    const auto address = platform::utf16ToUtf8(fileUrl_);
    // An address that cannot be converted takes the same path as an unsupported scheme.
    const HRESULT h = address ? job_->start(*address, std::move(events)) : INET_E_UNKNOWN_PROTOCOL;
    if (FAILED(h)) {
        // Deletes the file just created and clears Downloading before the error is reported.
        Abort();
        return fail(h, systemMessage(h));
    }
    return S_OK;
}

void CHttpDownloader::ended(HRESULT result)
{
    // The file is closed and Downloading cleared before the page hears of it, so that the page
    // can start the next download from the event.
    const ComPtr<CHttpDownloader> alive(this);
    // This runs inside the job's own finish(), so the job cannot be destroyed here; retire leaves
    // that to the loop.
    DownloadJob::retire(std::move(job_), module());
    downloading_ = false;
    if (SUCCEEDED(result))
        events_.fire(DISPID_OnComplete, {});
    else
        events_.fire(DISPID_OnError, {Variant(systemMessage(result))});
}

HRESULT CHttpDownloader::Abort()
{
    if (job_) {
        // stop() drops the callbacks, so an aborted download fires neither OnComplete nor OnError.
        // The page may call Abort from OnProgress, with the job still in flush(), hence retire
        // here too. With no job, a repeated Abort just succeeds.
        job_->stop();
        DownloadJob::retire(std::move(job_), module());
    }
    downloading_ = false;
    return S_OK;
}

}  // namespace tn::webctl
