/*
 * Builds the control's run-time description for COM: one table of properties and methods, one of
 * events, and the class record that ties both to the CLSID and the ProgIDs. The three are
 * function-local statics, so each is built once, on first use, and the returned references stay
 * valid until the program or module shuts down.
 */
#include "web-controls/http-downloader/HttpDownloaderInterfaces.h"

namespace tn::webctl {

const DispatchTable& IHttpDownloader::table()
{
    // Getter and setter of the folder share id 1 because automation sees them as one property.
    // Callers may bind to the numbers, so an id keeps its meaning once in use.
    static const DispatchTable t{IHttpDownloader::kIid, "IHttpDownloader", {
        propGet<&IHttpDownloader::get_DownloadFolder>(1, "DownloadFolder"),
        propPut<&IHttpDownloader::put_DownloadFolder>(1, "DownloadFolder"),
        propGet<&IHttpDownloader::get_Downloading>(2, "Downloading"),
        propGet<&IHttpDownloader::get_DownloadFileName>(3, "DownloadFileName"),
        propGet<&IHttpDownloader::get_DownloadFileURL>(4, "DownloadFileURL"),
        propGet<&IHttpDownloader::get_DownloadedSize>(5, "DownloadedSize"),
        propGet<&IHttpDownloader::get_FileSize>(6, "FileSize"),
        method<&IHttpDownloader::SelectDownloadFolder>(7, "SelectDownloadFolder"),
        method<&IHttpDownloader::Download>(8, "Download"),
        method<&IHttpDownloader::Abort>(9, "Abort"),
    }};
    return t;
}

const DispatchTable& httpDownloaderEventsTable()
{
    static const DispatchTable t{DIID__IHttpDownloaderEvents, "_IHttpDownloaderEvents", {
        event<int32_t, int32_t>(DISPID_OnProgress, "OnProgress"),
        event<>(DISPID_OnComplete, "OnComplete"),
        event<const BStrArg&>(DISPID_OnError, "OnError"),
    }};
    return t;
}

const CoClassInfo& httpDownloaderClass()
{
    static const CoClassInfo info{
        .clsid = CLSID_HttpDownloader,
        .name = "CHttpDownloader",
        .description = "CHttpDownloader Object",
        .progId = kHttpDownloaderProgId,
        .versionIndependentProgId = "TavenoraAx.HttpDownloader",
        .threadingModel = "Apartment",
        .defaultInterface = &IHttpDownloader::table(),
        .sourceInterface = &httpDownloaderEventsTable(),
    };
    return info;
}

}  // namespace tn::webctl
