/*
 * Implements the test COM object and the static records that describe it. The dispatch table ties
 * numbers and names to the ITestObject methods, and the class records join a CLSID to such a table
 * and, for most classes, to program names and an event table. Events leave through the object's
 * one connection point, events_, and the numbers given to fire must match testEventsTable.
 * FireLater and Linger need the apartment's event loop and fail without one.
 */
#include "platform/com/tests/TestObject.h"

#include "platform/Text.h"
#include "platform/com/Apartment.h"
#include "platform/com/SetupInterfaces.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tn::comtest {

const DispatchTable& ITestObject::table()
{
    // Built once, on first use, and then shared. Both Name entries carry number 5, so one number
    // serves reading and writing.
    static const DispatchTable t{ITestObject::kIid, "ITestObject", {
        method<&ITestObject::Describe>(1, "Describe"),
        method<&ITestObject::Add>(2, "Add"),
        method<&ITestObject::Not>(3, "Not"),
        propGet<&ITestObject::get_Status>(4, "Status"),
        propGet<&ITestObject::get_Name>(5, "Name"),
        propPut<&ITestObject::put_Name>(5, "Name"),
        method<&ITestObject::Fail>(6, "Fail"),
        method<&ITestObject::Fire>(7, "Fire"),
        method<&ITestObject::FireLater>(8, "FireLater"),
        method<&ITestObject::Hold>(9, "Hold"),
        method<&ITestObject::Linger>(10, "Linger"),
        method<&ITestObject::Optional>(11, "Optional"),
        propGet<&ITestObject::get_Pid>(12, "Pid"),
        propGet<&ITestObject::get_PageURL>(13, "PageURL"),
    }};
    return t;
}

const DispatchTable& testEventsTable()
{
    // The template arguments are the events' parameter types. Fire and FireLater use these numbers
    // directly: 1 takes an int32_t, 2 a text.
    static const DispatchTable t{DIID__ITestEvents, "_ITestEvents", {
        event<int32_t>(1, "OnTick"),
        event<const BStrArg&>(2, "OnDone"),
    }};
    return t;
}

const CoClassInfo& testObjectClass()
{
    static const CoClassInfo info{
        .clsid = CLSID_TestObject,
        .name = "CTestObject",
        .description = "CTestObject Object",
        .progId = "TnTest.Object.1",
        .versionIndependentProgId = "TnTest.Object",
        .defaultInterface = &ITestObject::table(),
        .sourceInterface = &testEventsTable(),
    };
    return info;
}

const CoClassInfo& testLocalObjectClass()
{
    // The same interface and events as testObjectClass under another CLSID and other program
    // names, so that the two registrations do not overwrite each other.
    static const CoClassInfo info{
        .clsid = CLSID_TestLocalObject,
        .name = "CTestObject",
        .description = "CTestObject Local Object",
        .progId = "TnTest.LocalObject.1",
        .versionIndependentProgId = "TnTest.LocalObject",
        .defaultInterface = &ITestObject::table(),
        .sourceInterface = &testEventsTable(),
    };
    return info;
}

const CoClassInfo& testInstallClass()
{
    static const CoClassInfo info{
        .clsid = CLSID_TestInstall,
        .name = "CTestInstall",
        .description = "CTestInstall Object",
        .progId = "TnTest.Install.1",
        .versionIndependentProgId = "TnTest.Install",
        .defaultInterface = &ITNInstall::table(),
        .sourceInterface = &tnInstallEventsTable(),
    };
    return info;
}

const CoClassInfo& testFinderClass()
{
    // This class has neither program names nor an event source, so those fields keep their
    // defaults.
    static const CoClassInfo info{
        .clsid = CLSID_TestFinder,
        .name = "CTestFinder",
        .description = "CTestFinder Object",
        .defaultInterface = &IApplicationFinder::table(),
    };
    return info;
}

namespace {

// Null text and text that cannot be converted both become the empty string, so callers cannot tell
// them apart.
std::string utf8(const BStrArg& text) { return text ? platform::utf16ToUtf8(*text).value_or("") : std::string(); }

}  // namespace

CTestObject::CTestObject(ComModule& module) : ComObject(module) {}

// Null is tested before empty, since the text may only be dereferenced when there is one.
HRESULT CTestObject::Describe(const BStrArg& text, BStr* result)
{
    if (!result)
        return E_POINTER;
    *result = !text ? u"null" : text->empty() ? u"empty" : *text;
    return S_OK;
}

// The sum is formed in 64 bits, where it cannot overflow, and then narrowed: 2147483647 + 1 wraps
// to -2147483648.
HRESULT CTestObject::Add(int32_t a, int32_t b, int32_t* sum)
{
    if (!sum)
        return E_POINTER;
    *sum = int32_t(int64_t(a) + b);
    return S_OK;
}

// Any nonzero input counts as true, so a raw 1 gives VARIANT_FALSE just as VARIANT_TRUE (-1) does.
HRESULT CTestObject::Not(VARIANT_BOOL value, VARIANT_BOOL* result)
{
    if (!result)
        return E_POINTER;
    *result = value ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0): a caller that tests for nonzero sees true,
// one that compares with VARIANT_TRUE does not.
HRESULT CTestObject::get_Status(VARIANT_BOOL* status)
{
    if (!status)
        return E_POINTER;
    *status = VARIANT_BOOL(1);
    return S_OK;
}

HRESULT CTestObject::get_Name(BStr* name)
{
    if (!name)
        return E_POINTER;
    *name = name_;
    return S_OK;
}

HRESULT CTestObject::put_Name(const BStrArg& name)
{
    // A null name is stored as empty text; get_Name cannot tell the two apart afterwards.
    name_ = name.value_or(BStr());
    return S_OK;
}

HRESULT CTestObject::Fail(const BStrArg& message)
{
    return reportError(kFailure, ITestObject::kIid, u"TnTest.Object.1", message.value_or(BStr()));
}

HRESULT CTestObject::Fire(int32_t count)
{
    // A count of 0 or less sends no tick, only OnDone. The first event that fails ends the call
    // with its code, and OnDone is then not sent.
    for (int32_t i = 1; i <= count; ++i)
        if (HRESULT h = events_.fire(1, {Variant(i)}); FAILED(h))
            return h;
    return events_.fire(2, {Variant(u"done")});
}

HRESULT CTestObject::FireLater(int32_t ms)
{
    platform::EventLoop* loop = apartmentLoop();
    // A negative delay is refused because the cast below would turn -1 into 4294967295.
    if (!loop || ms < 0)
        return E_UNEXPECTED;
    // The timer's lambda holds a counted reference, so the object and its events_ outlive a client
    // that lets go before the timer fires.
    ComPtr<CTestObject> self(this);
    loop->addTimer(uint32_t(ms), false, [self] { self->events_.fire(2, {Variant(u"later")}); });
    return S_OK;
}

HRESULT CTestObject::Hold(const BStrArg& release)
{
    // The id is written under a temporary name and then renamed, so a process that waits for the
    // file finds the whole id in it.
    if (const char* file = std::getenv("TN_TEST_HOLD_FILE")) {
        std::ofstream out(std::string(file) + ".tmp");
        out << ::getpid() << "\n";
        out.close();
        std::filesystem::rename(std::string(file) + ".tmp", file);
    }
    // The condition given to pumpUntil never holds, so its limit of 20 is what brings control back
    // to look for the file again.
    const std::string path = utf8(release);
    // The server under test waits here as a long call would; the test controls the end.
    while (path.empty() || !std::filesystem::exists(path))
        platform::UiDispatcher::instance().pumpUntil([] { return false; }, 20);
    return S_OK;
}

HRESULT CTestObject::Linger(const BStrArg& release)
{
    platform::EventLoop* loop = apartmentLoop();
    if (!loop)
        return E_UNEXPECTED;
    // An empty path never exists, so with a null text the object keeps itself for good.
    const std::string path = utf8(release);
    AddRef();  // released once the file exists
    // The lambda needs the timer's id to remove it, but the id is known only after addTimer
    // returns; both reach it through this shared cell.
    auto timer = std::make_shared<platform::EventLoop::Id>(0);
    *timer = loop->addTimer(20, true, [this, loop, path, timer] {
        if (!std::filesystem::exists(path))
            return;
        // The timer goes before Release, which may delete the object: a further tick would use
        // freed memory and release twice.
        loop->removeTimer(*timer);
        Release();
    });
    return S_OK;
}

HRESULT CTestObject::Optional(const Variant& a, const Variant& b, BStr* types)
{
    if (!types)
        return E_POINTER;
    // A left-out argument travels as an error value, so it is looked for before the types; the
    // switch would call it "other".
    auto name = [](const Variant& v) -> BStr {
        if (v.isMissing())
            return u"missing";
        switch (v.vt()) {
        case VT_EMPTY: return u"EMPTY";
        case VT_NULL: return u"NULL";
        case VT_I4: return u"I4";
        case VT_BOOL: return u"BOOL";
        // Null and empty text share the type VT_BSTR, so the type alone does not tell them apart.
        case VT_BSTR: return v.isNullBStr() ? u"NULLBSTR" : u"BSTR";
        case VT_R8: return u"R8";
        default: return u"other";
        }
    };
    *types = name(a) + u"," + name(b);
    return S_OK;
}

HRESULT CTestObject::get_Pid(int32_t* pid)
{
    if (!pid)
        return E_POINTER;
    *pid = int32_t(::getpid());
    return S_OK;
}

HRESULT CTestObject::get_PageURL(BStr* url)
{
    if (!url)
        return E_POINTER;
    // Cleared first, so that old text in the caller's variable does not pass for an address when
    // there is no browser.
    url->clear();
    if (ComPtr<IWebBrowser2> browser = hostingBrowser(site()))
        return browser->get_LocationURL(url);
    return S_OK;
}

}  // namespace tn::comtest
