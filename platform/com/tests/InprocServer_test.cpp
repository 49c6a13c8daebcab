/*
 * Tests how a COM class in a shared library is found through the registry, loaded, kept while in
 * use and unloaded. SetUp registers the server library in the test's private store; the tests then
 * create objects, hold a lock or overwrite the registered path. CoFreeUnusedLibraries is the step
 * that unloads, so each check for an unmapped library follows a call to it.
 */
#include "platform/Registry.h"
#include "platform/com/Activation.h"
#include "platform/com/Registration.h"
#include "platform/com/tests/ComFixture.h"
#include "platform/com/tests/TestObject.h"

#include <dlfcn.h>

using namespace tn::com;
using namespace tn::comtest;

namespace {

class InprocServerTest : public ComTest {
protected:
    void SetUp() override { ASSERT_EQ(registerServer(), S_OK); }

    bool mapped() const
    {
        // RTLD_NOLOAD never loads: it gives a handle only if the library is already in the
        // process. That handle counts as a reference, so it is closed at once, or the check itself
        // would keep the library mapped.
        void* h = ::dlopen(std::filesystem::canonical(serverLibrary()).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }
};

}  // namespace

TEST_F(InprocServerTest, CreatesByProgIdAndUnloadsWhenNothingIsLeft)
{
    CoFreeUnusedLibraries();
    EXPECT_FALSE(mapped());
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"TnTest.Object", &clsid), S_OK);
    {
        ComPtr<IDispatch> object;
        ASSERT_EQ(CoCreateInstance(clsid, CLSCTX_ALL, object), S_OK);
        EXPECT_EQ(invokeByName(object.get(), u"Add", DISPATCH_METHOD, {Variant(2), Variant(3)}).result, Variant(5));
        EXPECT_TRUE(isLibraryLoaded(serverLibrary()));
        CoFreeUnusedLibraries();  // an object is alive: the library stays
        EXPECT_TRUE(mapped());
    }
    {
        // A lock keeps it too.
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, IClassFactory::kIid, factory.putVoid()), S_OK);
        ComPtr<IUnknown> aggregated;
        EXPECT_EQ(factory->CreateInstance(factory.get(), IUnknown::kIid, aggregated.putVoid()), CLASS_E_NOAGGREGATION);
        factory->LockServer(true);
        // With the factory released, the lock alone holds the library. It counts for the server as
        // a whole, so the factory fetched again below can take it back.
        factory = nullptr;
        CoFreeUnusedLibraries();
        EXPECT_TRUE(mapped());
        ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, IClassFactory::kIid, factory.putVoid()), S_OK);
        factory->LockServer(false);
    }
    CoFreeUnusedLibraries();
    EXPECT_FALSE(isLibraryLoaded(serverLibrary()));
    EXPECT_FALSE(mapped());
}

TEST_F(InprocServerTest, ReportsClassesThatCannotBeCreated)
{
    ComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(guid("{00000000-1111-2222-3333-444444444444}"), CLSCTX_ALL, object), REGDB_E_CLASSNOTREG);
    // Only a local server is registered for this one.
    EXPECT_EQ(CoCreateInstance(CLSID_TestLocalObject, CLSCTX_INPROC_SERVER, object), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(applyRecords({classesString("CLSID\\" + formatGuid(CLSID_TestObject) + "\\InprocServer32", "",
                                          (home.path() / "missing.so").string())}),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, CLSCTX_ALL, object), CO_E_DLLNOTFOUND);
    // This file exists but is no loadable library, which gives a different error from a missing
    // path.
    tn::testkit::writeFile(home.path() / "junk.so", "not a library");
    ASSERT_EQ(applyRecords({classesString("CLSID\\" + formatGuid(CLSID_TestObject) + "\\InprocServer32", "",
                                          (home.path() / "junk.so").string())}),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, CLSCTX_ALL, object), CO_E_ERRORINDLL);
}
