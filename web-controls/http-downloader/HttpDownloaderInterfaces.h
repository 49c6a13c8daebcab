/*
 * Fixes the contract between the control and its hosts: class and event ids, user-visible texts,
 * the interface and the event numbers. C++ callers go through the virtual methods, while script
 * callers go through the dispatch table that names the same methods.
 */
#pragma once
// TnHttpDn's automation identity: the class, its dual interface, its event interface and the
// module's string table.

#include "platform/com/Dispatch.h"

namespace tn::webctl {

using namespace tn::com;

inline constexpr CLSID CLSID_HttpDownloader = guid("{D4B6B9ED-B25C-4954-B10F-6FB7971832EC}");
inline constexpr IID DIID__IHttpDownloaderEvents = guid("{C547C517-32DA-416D-BB77-697D1CDBBC08}");
inline constexpr char kHttpDownloaderProgId[] = "TavenoraAx.HttpDownloader.1";

// The module's strings.
inline constexpr char16_t kStringModuleName[] = u"TnHttpDn";                                  // 100
inline constexpr char16_t kStringAlreadyDownloading[] = u"이미 다운로드 중인 파일이 있습니다.";   // 101
inline constexpr char16_t kStringChooseFolder[] = u"다운로드할 폴더를 선택해주세요.";            // 102

// The declaration order is the vtable order, so inserting or moving a method shifts the slots of
// callers built against it. Results travel through the pointer arguments; the return value only
// tells success or failure.
struct IHttpDownloader : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{5484E1E0-8C35-45F6-887E-671A3073DFCD}");
    static const DispatchTable& table();
    virtual HRESULT get_DownloadFolder(BStr* folder) = 0;
    virtual HRESULT put_DownloadFolder(const BStrArg& folder) = 0;
    virtual HRESULT get_Downloading(VARIANT_BOOL* downloading) = 0;
    virtual HRESULT get_DownloadFileName(BStr* name) = 0;
    virtual HRESULT get_DownloadFileURL(BStr* url) = 0;
    // Signed 32 bits, so 2,147,483,647 is the largest value this can carry.
    virtual HRESULT get_DownloadedSize(int32_t* size) = 0;
    virtual HRESULT get_FileSize(int32_t* size) = 0;
    virtual HRESULT SelectDownloadFolder() = 0;
    virtual HRESULT Download(const BStrArg& url, const BStrArg& name) = 0;
    virtual HRESULT Abort() = 0;
};

// _IHttpDownloaderEvents: OnProgress(nDownloaded, nFileSize), OnComplete(), OnError(bstrMessage).
const DispatchTable& httpDownloaderEventsTable();
// A sink tells the events apart by these numbers.
inline constexpr DISPID DISPID_OnProgress = 1;
inline constexpr DISPID DISPID_OnComplete = 2;
inline constexpr DISPID DISPID_OnError = 3;

const CoClassInfo& httpDownloaderClass();

}  // namespace tn::webctl
