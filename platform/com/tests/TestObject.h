#pragma once
// The test class, built both into the test server library and into the test local server:
// every kind of member the dispatch tables carry, a failing member, and events.

#include "platform/com/Dispatch.h"
#include "platform/com/Events.h"
#include "platform/com/Site.h"

namespace tn::comtest {

using namespace tn::com;

inline constexpr CLSID CLSID_TestObject = guid("{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D901}");
inline constexpr CLSID CLSID_TestLocalObject = guid("{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D902}");
inline constexpr IID DIID__ITestEvents = guid("{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D9E0}");
// What Fail reports: the value a failing member of the version check also returns.
inline constexpr HRESULT kFailure = hr(0xFFFFFFFD);

struct ITestObject : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D9A0}");
    static const DispatchTable& table();
    // "null", "empty" or the text itself.
    virtual HRESULT Describe(const BStrArg& text, BStr* result) = 0;
    virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;
    virtual HRESULT Not(VARIANT_BOOL value, VARIANT_BOOL* result) = 0;
    // The number 1, as some servers answer "true".
    virtual HRESULT get_Status(VARIANT_BOOL* status) = 0;
    virtual HRESULT get_Name(BStr* name) = 0;
    virtual HRESULT put_Name(const BStrArg& name) = 0;
    // Fails with kFailure and `message` as its error information.
    virtual HRESULT Fail(const BStrArg& message) = 0;
    // OnTick(1..count), then OnDone("done").
    virtual HRESULT Fire(int32_t count) = 0;
    // OnDone("later") from a timer of the apartment loop.
    virtual HRESULT FireLater(int32_t ms) = 0;
    // Writes the process id to $TN_TEST_HOLD_FILE, then waits until `release` exists (for
    // ever when it is null).
    virtual HRESULT Hold(const BStrArg& release) = 0;
    // Keeps a reference on itself until `release` exists.
    virtual HRESULT Linger(const BStrArg& release) = 0;
    // The types of the two optional arguments ("I4,missing").
    virtual HRESULT Optional(const Variant& a, const Variant& b, BStr* types) = 0;
    virtual HRESULT get_Pid(int32_t* pid) = 0;
    // The hosting page's address (empty without a site).
    virtual HRESULT get_PageURL(BStr* url) = 0;
};

const DispatchTable& testEventsTable();
const CoClassInfo& testObjectClass();
const CoClassInfo& testLocalObjectClass();

class CTestObject final
    : public ComObject<CTestObject, DispatchImpl<ITestObject>, ProvideClassInfo2Impl<&testObjectClass>,
                       ConnectionPointContainerImpl, SupportErrorInfoImpl<ITestObject>, ObjectSafetyImpl<>,
                       ObjectWithSiteImpl> {
public:
    explicit CTestObject(ComModule& module);

    HRESULT Describe(const BStrArg& text, BStr* result) override;
    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override;
    HRESULT Not(VARIANT_BOOL value, VARIANT_BOOL* result) override;
    HRESULT get_Status(VARIANT_BOOL* status) override;
    HRESULT get_Name(BStr* name) override;
    HRESULT put_Name(const BStrArg& name) override;
    HRESULT Fail(const BStrArg& message) override;
    HRESULT Fire(int32_t count) override;
    HRESULT FireLater(int32_t ms) override;
    HRESULT Hold(const BStrArg& release) override;
    HRESULT Linger(const BStrArg& release) override;
    HRESULT Optional(const Variant& a, const Variant& b, BStr* types) override;
    HRESULT get_Pid(int32_t* pid) override;
    HRESULT get_PageURL(BStr* url) override;

private:
    BStr name_;
    ConnectionPoint events_{*this, testEventsTable()};
};

}  // namespace tn::comtest

namespace tn::comtest {

inline constexpr CLSID CLSID_TestInstall = guid("{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D903}");
inline constexpr CLSID CLSID_TestFinder = guid("{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D904}");

const CoClassInfo& testInstallClass();
const CoClassInfo& testFinderClass();

}  // namespace tn::comtest
