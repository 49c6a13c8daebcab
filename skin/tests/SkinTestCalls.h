#pragma once
// What the skin window tests share: letting Qt settle (posted events and deferred deletes),
// calling a member by name through IDispatch as a page's script does, a sink that records the
// events it hears, and closing a test's window with nothing left behind.

#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"
#include "platform/com/Object.h"
#include "skin/CSkinWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tn::skin::testing {

inline void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Calls a member by name, arguments in declaration order (a property put passes the value
// last). A member's failure comes back as its own HRESULT, not as DISP_E_EXCEPTION.
inline com::HRESULT Call(com::IDispatch* object, const char16_t* name, uint16_t flags, std::vector<com::Variant> args,
                         com::Variant* result = nullptr)
{
    com::DISPID id = 0;
    const char16_t* names[] = {name};
    if (com::HRESULT hr = object->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id); hr != com::S_OK)
        return hr;
    std::reverse(args.begin(), args.end());
    com::DISPID put = com::DISPID_PROPERTYPUT;
    const bool isPut = flags == com::DISPATCH_PROPERTYPUT;
    com::DISPPARAMS params{args.data(), isPut ? &put : nullptr, unsigned(args.size()), isPut ? 1u : 0u};
    com::EXCEPINFO excep;
    unsigned argErr = 0;
    com::Variant ignored;
    const com::HRESULT hr =
        object->Invoke(id, com::IID_NULL, 0, flags, &params, result ? result : &ignored, &excep, &argErr);
    return hr == com::DISP_E_EXCEPTION ? excep.scode : hr;
}

inline com::ComModule& SinkModule()
{
    static com::ComModule module("skin-test-sinks");
    return module;
}

// Records the events it hears: their ids, and with a log, lines of "who id arg ..." (unsigned
// arguments as such). `react` runs inside each event once it is recorded; `failClose` makes
// OnClose fail as a handler's exception does. It answers `iid`, or any interface without one.
class EventSink final : public com::ComObject<EventSink, com::IDispatch> {
public:
    explicit EventSink(std::optional<com::IID> answers = std::nullopt) : ComObject(SinkModule()), iid(answers) {}
    EventSink(std::vector<std::string>& log, std::string who, bool withArgs)
        : ComObject(SinkModule()), withArgs(withArgs), log_(&log), who_(std::move(who))
    {
    }

    std::vector<com::DISPID> events;
    std::function<void(com::DISPID, com::DISPPARAMS*)> react;
    bool failClose = false;
    bool withArgs = false;
    std::optional<com::IID> iid;

    int Count(com::DISPID id) const { return int(std::count(events.begin(), events.end(), id)); }

    com::HRESULT GetTypeInfoCount(unsigned* count) override { return *count = 0, com::S_OK; }
    com::HRESULT GetTypeInfo(unsigned, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    com::HRESULT GetIDsOfNames(const com::IID&, const char16_t* const*, unsigned, com::LCID, com::DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID id, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS* params, com::Variant*,
                        com::EXCEPINFO* excep, unsigned*) override
    {
        events.push_back(id);
        if (log_) {
            std::string line = (who_.empty() ? "" : who_ + " ") + std::to_string(id);
            for (unsigned i = params && withArgs ? params->cArgs : 0; i-- > 0;) {
                const com::Variant& v = params->rgvarg[i];
                line += " " + (v.vt() == com::VT_UI4 ? std::to_string(v.ui4Val()) : std::to_string(v.i4Val()));
            }
            log_->push_back(line);
        }
        if (react)
            react(id, params);
        if (failClose && id == DISPID_SKIN_WINDOW_ONCLOSE) {
            excep->scode = com::E_FAIL;
            excep->bstrDescription = u"handler failed";
            return com::DISP_E_EXCEPTION;
        }
        return com::S_OK;
    }

protected:
    void* queryExtra(const com::IID& asked) override
    {
        return !iid || asked == *iid ? static_cast<com::IDispatch*>(this) : nullptr;
    }

private:
    std::vector<std::string>* log_ = nullptr;
    std::string who_;
};

// Closes the window, drops it and the sinks, and checks that no object of the process lives on.
template <class Sinks>
void CloseWindow(com::ComPtr<CSkinWindow>& window, Sinks& sinks)
{
    if (window && window->Widget())
        window->Close();
    Settle();
    window = nullptr;
    sinks.clear();
    Settle();
    com::SetErrorInfo(nullptr);
    const com::ModuleCounts counts = com::processModuleCounts();
    EXPECT_EQ(counts.objects, 0) << counts.busy;
}

}  // namespace tn::skin::testing
