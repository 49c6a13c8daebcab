#pragma once
// What the skin window tests share: letting Qt settle (posted events and deferred deletes),
// calling a member by name through IDispatch as a page's script does, and closing a test's
// window with nothing left behind.

#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"
#include "skin/CSkinWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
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
