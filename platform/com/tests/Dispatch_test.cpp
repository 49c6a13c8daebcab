/*
 * Checks late-bound calls on CTestObject inside the test process, from argument coercion and error
 * reporting to type information, identity and site handling. Several tests go through call(),
 * which packs natural-order arguments into a DISPPARAMS, runs IDispatch::Invoke and hands back
 * what the call wrote as one Outcome. Others use invokeMember and invokeByName, which report a
 * failing member's own HRESULT where Invoke gives DISP_E_EXCEPTION. Error information sits in a
 * per-thread slot that GetErrorInfo empties, so a test that reads it depends on the order of its
 * calls.
 */
#include "platform/com/Dispatch.h"
#include "platform/com/Site.h"
#include "platform/com/tests/ComFixture.h"
#include "platform/com/tests/TestObject.h"

using namespace tn::com;
using namespace tn::comtest;

namespace {

struct Outcome {
    HRESULT hr;
    Variant result;
    unsigned argErr = 0;
    EXCEPINFO excep;
};

// Invoke with the arguments in their natural order (reversed into DISPPARAMS here).
Outcome call(IDispatch* object, DISPID id, uint16_t flags, std::vector<Variant> args = {}, bool namedPut = false,
             DISPID named = DISPID_PROPERTYPUT)
{
    // DISPPARAMS wants the last argument first, so {a, b} is stored as {b, a}. The copy must
    // outlive Invoke, since rgvarg only points into it.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = unsigned(reversed.size());
    // A property put names its value: with cNamedArgs at 1, the single id in rgdispidNamedArgs
    // belongs to rgvarg[0]. The address of the by-value parameter stays valid until this function
    // returns.
    if (namedPut) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    Outcome o;
    // A marker far above the argument indexes used here, so a test can tell that Invoke left
    // argErr alone.
    o.argErr = 12345;
    o.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &o.result, &o.excep, &o.argErr);
    return o;
}

class DispatchTest : public ComTest {
protected:
    ComPtr<CTestObject> object = makeObject<CTestObject>(testModule());
};

}  // namespace

// In the coercion case " 40 " becomes 40 and 2.5 rounds to the even 2, hence 42; rounding halves
// up would give 43.
TEST_F(DispatchTest, CallsEachMemberKindWithItsTypes)
{
    // A null BSTR and an empty one both have length zero, yet the member must be able to tell them
    // apart.
    EXPECT_EQ(call(object.get(), 1, DISPATCH_METHOD, {Variant::nullBStr()}).result, Variant(u"null"));
    EXPECT_EQ(call(object.get(), 1, DISPATCH_METHOD, {Variant(u"")}).result, Variant(u"empty"));
    EXPECT_EQ(call(object.get(), 1, DISPATCH_METHOD, {Variant(u"글자")}).result, Variant(u"글자"));
    // The first argument is the last in DISPPARAMS; each is coerced to its declared type.
    EXPECT_EQ(call(object.get(), 2, DISPATCH_METHOD, {Variant(u" 40 "), Variant(2.5)}).result, Variant(42));
    EXPECT_EQ(call(object.get(), 3, DISPATCH_METHOD, {Variant(u"false")}).result, Variant::rawBool(VARIANT_TRUE));
    // A property get, also when asked for as a method call by a script engine.
    EXPECT_EQ(call(object.get(), 4, DISPATCH_PROPERTYGET).result, Variant::rawBool(VARIANT_BOOL(1)));
    // rawBool keeps the number as it is, so the member's 1 has to arrive as 1 and not be turned
    // into VARIANT_TRUE, which is -1.
    EXPECT_EQ(call(object.get(), 4, DISPATCH_METHOD | DISPATCH_PROPERTYGET).result, Variant::rawBool(VARIANT_BOOL(1)));
    // A put takes its value as the named DISPID_PROPERTYPUT argument.
    EXPECT_EQ(call(object.get(), 5, DISPATCH_PROPERTYPUT, {Variant(7)}, true).hr, S_OK);
    EXPECT_EQ(call(object.get(), 5, DISPATCH_PROPERTYGET).result, Variant(u"7"));
    // Trailing VARIANT arguments may be left out.
    EXPECT_EQ(call(object.get(), 11, DISPATCH_METHOD).result, Variant(u"missing,missing"));
    EXPECT_EQ(call(object.get(), 11, DISPATCH_METHOD, {Variant(1)}).result, Variant(u"I4,missing"));
    EXPECT_EQ(call(object.get(), 11, DISPATCH_METHOD, {Variant::nullBStr(), Variant::boolean(true)}).result,
              Variant(u"NULLBSTR,BOOL"));
}

TEST_F(DispatchTest, RefusesCallsThatDoNotFitAndNamesTheFailingArgument)
{
    struct Case {
        const char* what;
        DISPID id;
        uint16_t flags;
        std::vector<Variant> args;
        bool namedPut;
        HRESULT hr;
        unsigned argErr;  // 12345: untouched
    };
    // argErr counts positions in rgvarg, which is reversed: with two arguments the first has index
    // 1 and the second index 0. Only rows where one particular argument fails expect it to be
    // written; a wrong member, count or naming is refused with 12345 still in place.
    const Case cases[] = {
        {"unknown member", 99, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND, 12345},
        {"property called as a method only", 4, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND, 12345},
        {"method put as a property", 2, DISPATCH_PROPERTYPUT, {Variant(1)}, true, DISP_E_MEMBERNOTFOUND, 12345},
        {"too few", 2, DISPATCH_METHOD, {Variant(1)}, false, DISP_E_BADPARAMCOUNT, 12345},
        {"too many", 2, DISPATCH_METHOD, {Variant(1), Variant(2), Variant(3)}, false, DISP_E_BADPARAMCOUNT, 12345},
        {"named arguments", 2, DISPATCH_METHOD, {Variant(1), Variant(2)}, true, DISP_E_NONAMEDARGS, 12345},
        {"first argument not a number", 2, DISPATCH_METHOD, {Variant(u"x"), Variant(1)}, false, DISP_E_TYPEMISMATCH, 1},
        {"second argument too large", 2, DISPATCH_METHOD, {Variant(1), Variant(u"9999999999")}, false, DISP_E_OVERFLOW, 0},
        {"left out but required", 2, DISPATCH_METHOD, {Variant::missing(), Variant(1)}, false, DISP_E_PARAMNOTOPTIONAL, 1},
        {"null for a long", 2, DISPATCH_METHOD, {Variant(1), Variant::null()}, false, DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        const Outcome o = call(object.get(), c.id, c.flags, c.args, c.namedPut);
        EXPECT_EQ(o.hr, c.hr) << c.what;
        EXPECT_EQ(o.argErr, c.argErr) << c.what;
    }
}

TEST_F(DispatchTest, AFailingMemberPassesItsResultAndErrorInformationOn)
{
    const Outcome o = call(object.get(), 6, DISPATCH_METHOD, {Variant(u"설치 실패")});
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.excep.scode, kFailure);
    EXPECT_EQ(o.excep.bstrDescription, u"설치 실패");
    EXPECT_EQ(o.excep.bstrSource, u"TnTest.Object.1");

    // Called without Invoke's wrapping, the member's own HRESULT and the thread's error info.
    bool called = false;
    Variant arg(u"again");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    // Passing null for the result and the EXCEPINFO leaves the thread's error slot as the place
    // for the details. The called flag tells a failure inside the member from a refusal before it
    // ran.
    EXPECT_EQ(invokeMember(ITestObject::table(), object.get(), 6, DISPATCH_METHOD, &params, nullptr, nullptr, &called),
              kFailure);
    EXPECT_TRUE(called);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(info.put()), S_OK);
    EXPECT_EQ(readErrorInfo(info.get()).description, u"again");
    EXPECT_EQ(readErrorInfo(info.get()).guid, ITestObject::kIid);
    EXPECT_EQ(GetErrorInfo(info.put()), S_FALSE);  // taking it empties the slot

    // A member that succeeds leaves no stale error behind from earlier calls.
    reportError(E_FAIL, IID_NULL, u"old", u"old");
    EXPECT_EQ(call(object.get(), 2, DISPATCH_METHOD, {Variant(1), Variant(2)}).hr, S_OK);
    EXPECT_EQ(GetErrorInfo(info.put()), S_FALSE);

    // Error information is promised for ITestObject; for IDispatch, S_FALSE tells the caller not
    // to rely on the error slot after a failed call.
    EXPECT_EQ(object->InterfaceSupportsErrorInfo(ITestObject::kIid), S_OK);
    EXPECT_EQ(object->InterfaceSupportsErrorInfo(IDispatch::kIid), S_FALSE);
}

TEST_F(DispatchTest, FindsMembersByNameInAnyCaseAndDescribesItself)
{
    for (const char16_t* name : {u"Add", u"add", u"ADD"}) {
        DISPID id = 0;
        const char16_t* names[] = {name};
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, 2);
    }
    DISPID id = 0;
    const char16_t* unknown[] = {u"Nope"};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // The id started as 0, which is a valid DISPID, so this shows that the failed lookup overwrote
    // it.
    EXPECT_EQ(id, DISPID_UNKNOWN);

    const DispatchCall byName = invokeByName(object.get(), u"describe", DISPATCH_METHOD, {Variant(u"x")});
    EXPECT_EQ(byName.hr, S_OK);
    EXPECT_EQ(byName.result, Variant(u"x"));
    // The member's own code comes back here, not the DISP_E_EXCEPTION that call() gets from Invoke
    // for a failing member.
    EXPECT_EQ(invokeByName(object.get(), u"Fail", DISPATCH_METHOD, {Variant(u"no")}).hr, kFailure);

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(object->GetTypeInfo(0, 0, info.put()), S_OK);
    BStr name;
    EXPECT_EQ(info->GetDocumentation(2, &name), S_OK);
    EXPECT_EQ(name, u"Add");

    // The class's source interface, by which a host names the events it receives.
    ComPtr<IProvideClassInfo2> classInfo = object.as<IProvideClassInfo2>();
    ASSERT_TRUE(classInfo);
    GUID source;
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__ITestEvents);
    ComPtr<ITypeInfo> cls, events;
    ASSERT_EQ(classInfo->GetClassInfo(cls.put()), S_OK);
    ASSERT_EQ(cls->GetImplTypeInfo(IMPLTYPE_SOURCE, events.put()), S_OK);
    EXPECT_EQ(events->GetDocumentation(1, &name), S_OK);
    EXPECT_EQ(name, u"OnTick");
}

TEST_F(DispatchTest, QueryInterfaceAnswersForTheWholeChainWithOneIdentity)
{
    ComPtr<IUnknown> a = object.as<IUnknown>();
    ComPtr<IDispatch> d = object.as<IDispatch>();
    ComPtr<IObjectSafety> s = object.as<IObjectSafety>();
    ASSERT_TRUE(a && d && s && object.as<ITestObject>() && object.as<IConnectionPointContainer>());
    // The two pointers come from different interfaces and their raw addresses may differ, so
    // identity has to be decided on the object behind them.
    EXPECT_TRUE(sameObject(d.get(), s.get()));
    EXPECT_FALSE(object.as<IClassFactory>());
}

TEST_F(DispatchTest, KeepsTheSafetyOptionsTheHostEnablesAndGivesTheSitesPage)
{
    DWORD supported = 0, enabled = 99;
    EXPECT_EQ(object->GetInterfaceSafetyOptions(IDispatch::kIid, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 0u);
    // The second parameter is the mask of options to change, the third their new values. Bit 4
    // lies outside the supported 3 and is refused; then 3, 3 switches both bits on, and 1, 0
    // clears just the lowest, leaving 2.
    EXPECT_EQ(object->SetInterfaceSafetyOptions(IDispatch::kIid, 4, 4), E_FAIL);
    EXPECT_EQ(object->SetInterfaceSafetyOptions(IDispatch::kIid, 3, 3), S_OK);
    EXPECT_EQ(object->SetInterfaceSafetyOptions(IDispatch::kIid, 1, 0), S_OK);
    object->GetInterfaceSafetyOptions(IDispatch::kIid, &supported, &enabled);
    EXPECT_EQ(enabled, 2u);
    EXPECT_EQ(object->GetInterfaceSafetyOptions(IClassFactory::kIid, &supported, &enabled), E_NOINTERFACE);

    EXPECT_EQ(call(object.get(), 13, DISPATCH_PROPERTYGET).result, Variant(u""));
    ComPtr<IServiceProvider> site = makePageSite(testModule(), u"http://www.example.com/page");
    EXPECT_EQ(object->SetSite(site.get()), S_OK);
    EXPECT_EQ(call(object.get(), 13, DISPATCH_PROPERTYGET).result, Variant(u"http://www.example.com/page"));
    ComPtr<IServiceProvider> back;
    EXPECT_EQ(object->GetSite(IServiceProvider::kIid, back.putVoid()), S_OK);
    EXPECT_EQ(object->SetSite(nullptr), S_OK);
}
