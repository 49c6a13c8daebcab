#pragma once
// The downloader control: a page of the maker's site sets a folder (or lets the user pick
// one), downloads one file at a time into it by URL and follows the download through
// OnProgress, OnComplete and OnError.
//
// An apartment object: every member and event runs on the page's thread, whose apartment loop
// carries the transfer. Each download has its own job; Abort ends the running one at once,
// so a Download right after it gets nothing of the old one.

#include "platform/com/Events.h"
#include "platform/com/Site.h"
#include "web-controls/http-downloader/DownloadJob.h"
#include "web-controls/http-downloader/HttpDownloaderInterfaces.h"

#include <memory>

namespace tn::webctl {

class CHttpDownloader final
    : public ComObject<CHttpDownloader, DispatchImpl<IHttpDownloader>, ProvideClassInfo2Impl<&httpDownloaderClass>,
                       ConnectionPointContainerImpl, SupportErrorInfoImpl<IHttpDownloader>, ObjectSafetyImpl<>,
                       ObjectWithSiteImpl> {
public:
    explicit CHttpDownloader(ComModule& module);
    ~CHttpDownloader() override;

    HRESULT get_DownloadFolder(BStr* folder) override;
    HRESULT put_DownloadFolder(const BStrArg& folder) override;
    HRESULT get_Downloading(VARIANT_BOOL* downloading) override;
    HRESULT get_DownloadFileName(BStr* name) override;
    HRESULT get_DownloadFileURL(BStr* url) override;
    HRESULT get_DownloadedSize(int32_t* size) override;
    HRESULT get_FileSize(int32_t* size) override;
    HRESULT SelectDownloadFolder() override;
    HRESULT Download(const BStrArg& url, const BStrArg& name) override;
    HRESULT Abort() override;

    // For tests: the transfer's time-outs (the defaults are 30 s to connect, 60 s of silence).
    void setTimeouts(DownloadJob::Timeouts timeouts) { timeouts_ = timeouts; }

private:
    void reset();
    void ended(HRESULT result);
    HRESULT fail(HRESULT result, const BStr& text);
    void storeFolder(const BStrArg& folder);

    BStr folder_;
    BStr fileName_;
    BStr fileUrl_;
    bool downloading_ = false;
    int32_t downloadedSize_ = 0;
    int32_t fileSize_ = 0;
    DownloadJob::Timeouts timeouts_;
    std::unique_ptr<DownloadJob> job_;
    ConnectionPoint events_{*this, httpDownloaderEventsTable()};
};

}  // namespace tn::webctl
