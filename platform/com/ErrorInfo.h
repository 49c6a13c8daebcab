#pragma once
// Rich error information: one slot per thread in the shared runtime (SetErrorInfo /
// GetErrorInfo), the error object, and ISupportErrorInfo.
//
// A failing member sets the thread's error information and returns its HRESULT; the caller
// reads it with GetErrorInfo right after the call (which empties the slot). Each thread has
// its own slot.

#include "platform/com/Object.h"

namespace tn::com {

struct IErrorInfo : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{1CF2B120-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BStr* source) = 0;
    virtual HRESULT GetDescription(BStr* description) = 0;
    virtual HRESULT GetHelpFile(BStr* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    // S_OK when the members of `iid` set error information, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

struct ErrorRecord {
    GUID guid;  // the IID of the interface that reported it
    BStr source;
    BStr description;
    BStr helpFile;
    DWORD helpContext = 0;
};

// A new error object holding `record`.
ComPtr<IErrorInfo> CreateErrorInfo(const ErrorRecord& record);
// Fills the calling thread's slot (a null pointer empties it).
HRESULT SetErrorInfo(IErrorInfo* info);
// Takes the calling thread's error object: *info gets it (or null) and the slot is emptied.
// S_FALSE when there was none.
HRESULT GetErrorInfo(IErrorInfo** info);
// The record of an error object (empty fields for a null one).
ErrorRecord readErrorInfo(IErrorInfo* info);

// Sets the thread's error information and returns `result`, for `return reportError(...)`.
HRESULT reportError(HRESULT result, const GUID& iid, BStr source, BStr description);

// ISupportErrorInfo answering yes for the interfaces Itfs.
template <class... Itfs>
class SupportErrorInfoImpl : public ISupportErrorInfo {
public:
    using Interface = ISupportErrorInfo;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return ((iid == Itfs::kIid) || ...) ? S_OK : S_FALSE;
    }
};

}  // namespace tn::com
