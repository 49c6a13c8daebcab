/*
 * Follows events from CTestObject through its connection point to the sinks connected with Advise.
 * RecordingSink writes each call down as a line of text and can be told to fail; DeafSink lacks
 * the event interface and is there to be turned away. Each test gets a fresh object and the
 * connection point found in SetUp, and a connected sink goes on receiving events until Unadvise is
 * given its cookie.
 */
#include "platform/com/Events.h"
#include "platform/com/tests/ComFixture.h"
#include "platform/com/tests/TestObject.h"

using namespace tn::com;
using namespace tn::comtest;

namespace {

// A sink of _ITestEvents that records what it gets, or fails every call.
class RecordingSink final : public ComObject<RecordingSink, IDispatch> {
public:
    explicit RecordingSink(BStr failure = {}) : ComObject(testModule()), failure_(std::move(failure)) {}

    std::vector<std::string> calls;

    HRESULT GetTypeInfoCount(unsigned* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const char16_t* const*, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant*, EXCEPINFO* excep,
                   unsigned*) override
    {
        std::string line = std::to_string(id) + (flags == DISPATCH_METHOD ? "" : "?");
        // rgvarg holds the last argument first, so walking down from cArgs - 1 restores the
        // declared order: with two arguments it reads index 1, then 0, and with none the body
        // doesn't run.
        for (unsigned i = params->cArgs; i-- > 0;) {
            Variant text;
            ChangeType(text, params->rgvarg[i], VT_BSTR);
            line += " " + std::string(text.bstrVal().begin(), text.bstrVal().end());
        }
        // Recorded before the failure is decided, so a failing sink still shows that the event
        // reached it.
        calls.push_back(line);
        if (failure_.empty())
            return S_OK;
        excep->scode = E_FAIL;
        excep->bstrDescription = failure_;
        return DISP_E_EXCEPTION;
    }

protected:
    void* queryExtra(const IID& iid) override
    {
        // An event dispinterface adds no functions of its own to IDispatch, so the IDispatch
        // pointer serves as the answer; without it Advise would refuse this sink like DeafSink.
        return iid == DIID__ITestEvents ? static_cast<IDispatch*>(this) : nullptr;
    }

private:
    BStr failure_;
};

// A sink that does not speak the event interface.
class DeafSink final : public ComObject<DeafSink, IClassFactory> {
public:
    DeafSink() : ComObject(testModule()) {}
    HRESULT CreateInstance(IUnknown*, const IID&, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(bool) override { return S_OK; }
};

class EventsTest : public ComTest {
protected:
    ComPtr<CTestObject> object = makeObject<CTestObject>(testModule());
    ComPtr<IConnectionPoint> point;

    void SetUp() override
    {
        ASSERT_EQ(object->FindConnectionPoint(DIID__ITestEvents, point.put()), S_OK);
    }
};

}  // namespace

TEST_F(EventsTest, SinksGetEventsInConnectionOrderUntilOneFails)
{
    ComPtr<RecordingSink> first(new RecordingSink), second(new RecordingSink(u"sink 2 failed")), third(new RecordingSink);
    DWORD c1 = 0, c2 = 0, c3 = 0;
    ASSERT_EQ(point->Advise(first.get(), &c1), S_OK);
    ASSERT_EQ(point->Advise(second.get(), &c2), S_OK);
    ASSERT_EQ(point->Advise(third.get(), &c3), S_OK);

    EXPECT_EQ(object->Fire(1), DISP_E_EXCEPTION);
    EXPECT_EQ(first->calls, std::vector<std::string>{"1 1"});
    EXPECT_EQ(second->calls, std::vector<std::string>{"1 1"});
    EXPECT_TRUE(third->calls.empty());
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(info.put()), S_OK);
    EXPECT_EQ(readErrorInfo(info.get()).description, u"sink 2 failed");

    // Without the failing sink every event reaches the others, arguments in order.
    EXPECT_EQ(point->Unadvise(c2), S_OK);
    EXPECT_EQ(object->Fire(2), S_OK);
    // Fire(1) stopped at the second sink, so this list comes from Fire(2) alone: event 1 with 1,
    // event 1 with 2, then event 2 with "done".
    EXPECT_EQ(third->calls, (std::vector<std::string>{"1 1", "1 2", "2 done"}));
    EXPECT_EQ(point->Unadvise(c2), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(c1), S_OK);
    EXPECT_EQ(point->Unadvise(c3), S_OK);
}

TEST_F(EventsTest, RefusesSinksWithoutTheEventInterface)
{
    ComPtr<DeafSink> deaf(new DeafSink);
    // Starts non-zero to show that a refused Advise resets the cookie.
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(deaf.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(object->FindConnectionPoint(IDispatch::kIid, none.put()), CONNECT_E_NOCONNECTION);
    IID iid;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID__ITestEvents);
}
