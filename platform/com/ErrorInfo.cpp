/*
 * Keeps one error object per thread and converts between such objects and plain ErrorRecords.
 * reportError wraps a record in an ErrorObject and stores it in the thread's slot; a caller then
 * takes it out with GetErrorInfo and unpacks it with readErrorInfo.
 */
#include "platform/com/ErrorInfo.h"

namespace tn::com {

namespace {

class ErrorObject final : public ComObject<ErrorObject, IErrorInfo> {
public:
    explicit ErrorObject(ErrorRecord record) : ComObject(ComModule::runtime()), record_(std::move(record)) {}

    HRESULT GetGUID(GUID* guid) override { return put(guid, record_.guid); }
    HRESULT GetSource(BStr* source) override { return put(source, record_.source); }
    HRESULT GetDescription(BStr* description) override { return put(description, record_.description); }
    HRESULT GetHelpFile(BStr* helpFile) override { return put(helpFile, record_.helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override { return put(helpContext, record_.helpContext); }

private:
    template <class T>
    static HRESULT put(T* out, const T& value)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }

    ErrorRecord record_;
};

// The slot releases what it holds when its thread ends.
thread_local ComPtr<IErrorInfo> t_errorInfo;

}  // namespace

ComPtr<IErrorInfo> CreateErrorInfo(const ErrorRecord& record)
{
    return ComPtr<IErrorInfo>(new ErrorObject(record));
}

HRESULT SetErrorInfo(IErrorInfo* info)
{
    t_errorInfo = ComPtr<IErrorInfo>(info);
    return S_OK;
}

// detach hands the slot's reference to the caller without a Release and leaves the slot null, so a
// second call straight after gets null and S_FALSE.
HRESULT GetErrorInfo(IErrorInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = t_errorInfo.detach();
    return *info ? S_OK : S_FALSE;
}

ErrorRecord readErrorInfo(IErrorInfo* info)
{
    ErrorRecord r;
    // The getters' results are ignored: a field that the object doesn't fill keeps its default.
    if (info) {
        info->GetGUID(&r.guid);
        info->GetSource(&r.source);
        info->GetDescription(&r.description);
        info->GetHelpFile(&r.helpFile);
        info->GetHelpContext(&r.helpContext);
    }
    return r;
}

HRESULT reportError(HRESULT result, const GUID& iid, BStr source, BStr description)
{
    ErrorRecord r;
    r.guid = iid;
    r.source = std::move(source);
    r.description = std::move(description);
    // The slot holds its own reference, so the temporary pointer from CreateErrorInfo may end with
    // this statement.
    SetErrorInfo(CreateErrorInfo(r).get());
    return result;
}

}  // namespace tn::com
