/*
 * Applies and removes registry records and compares the store before and after. Each test dumps
 * the store, registers, reads entries back through hkcr(), undoes the work and expects the same
 * dump again. That order matters: the dump has to come after the test's own keys are set up and
 * before the first registration, so that the comparison catches both leftovers and wrongly removed
 * entries.
 */
#include "platform/Registry.h"
#include "platform/com/Registration.h"
#include "platform/com/tests/ComFixture.h"
#include "platform/com/tests/TestObject.h"

using namespace tn::com;
using namespace tn::comtest;
using tn::platform::Registry;

namespace {

std::string hkcr(const std::string& key, const std::string& name = "")
{
    tn::platform::RegKey k;
    if (Registry::standard().openKey(tn::platform::HKEY_CLASSES_ROOT, key, k) != tn::platform::ERROR_SUCCESS)
        return "<no key>";
    // Distinct markers tell a missing key from a missing value; an empty name reads the key's
    // default value.
    return Registry::standard().readString(k, name, "<no value>");
}

// Has no SetUp that registers, since the tests need to dump the store as it was beforehand.
class RegistrationTest : public ComTest {};

}  // namespace

TEST_F(RegistrationTest, WritesTheClassEntriesAndRemovesExactlyThem)
{
    // Something of the user's that must survive, in a key the classes share.
    tn::platform::RegKey mine;
    Registry& reg = Registry::standard();
    ASSERT_EQ(reg.createKey(tn::platform::HKEY_CURRENT_USER, "Software\\Classes\\.mp3", mine), 0);
    ASSERT_EQ(reg.setString(mine, "", "lumeo.FILE"), 0);
    ASSERT_EQ(reg.createKey(tn::platform::HKEY_LOCAL_MACHINE, "Software\\TAVENORA", mine), 0);
    ASSERT_EQ(reg.setString(mine, "VERSION", "6.0.0.1"), 0);
    const std::string before = storeDump();

    ASSERT_EQ(registerServer(), S_OK);
    const std::string clsid = formatGuid(CLSID_TestObject);
    EXPECT_EQ(clsid, "{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D901}");
    EXPECT_EQ(hkcr("CLSID\\" + clsid), "CTestObject Object");
    EXPECT_EQ(hkcr("CLSID\\" + clsid + "\\InprocServer32"), std::filesystem::canonical(serverLibrary()).string());
    EXPECT_EQ(hkcr("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(hkcr("CLSID\\" + clsid + "\\ProgID"), "TnTest.Object.1");
    EXPECT_EQ(hkcr("CLSID\\" + clsid + "\\VersionIndependentProgID"), "TnTest.Object");
    EXPECT_EQ(hkcr("TnTest.Object\\CurVer"), "TnTest.Object.1");
    EXPECT_NE(hkcr("CLSID\\" + formatGuid(CLSID_TestLocalObject) + "\\LocalServer32").find("tn_com_test_localserver"),
              std::string::npos);
    tn::platform::RegKey elevation;
    ASSERT_EQ(reg.openKey(tn::platform::HKEY_LOCAL_MACHINE,
                          "Software\\Classes\\CLSID\\" + formatGuid(CLSID_TestLocalObject) + "\\Elevation", elevation),
              0);
    // Activation through the elevation moniker depends on this value: with 0 or no value it is
    // refused.
    EXPECT_EQ(reg.readDword(elevation, "Enabled"), 1u);

    CLSID found;
    EXPECT_EQ(CLSIDFromProgID(u"TnTest.Object.1", &found), S_OK);
    EXPECT_EQ(found, CLSID_TestObject);
    EXPECT_EQ(CLSIDFromProgID("TnTest.Object", &found), S_OK);
    EXPECT_EQ(found, CLSID_TestObject);
    EXPECT_EQ(CLSIDFromProgID("TnTest.Nothing", &found), CO_E_CLASSSTRING);
    // The lookup before left CLSID_TestObject in found, so this shows that a failed one clears it.
    EXPECT_EQ(found, GUID_NULL);

    ASSERT_EQ(registerServer(/*unregister=*/true), S_OK);
    EXPECT_EQ(storeDump(), before);
    // Unregistering twice finds nothing to remove and is no failure.
    EXPECT_EQ(registerServer(true), S_OK);
}

TEST_F(RegistrationTest, RecordsOfATypeLibraryAndAKeyAlone)
{
    const std::string before = storeDump();
    const TypeLibInfo lib{guid("{75C3928E-A6C6-44CD-A16E-5658AC83B464}"), "1.0", "TNSetup", {&ITestObject::table()}};
    RegScript records = typeLibRecords(lib, "/opt/tn/TNSetup");
    // A record for a key without a value. Reading a value from it below must give the marker for a
    // missing value; the one for a missing key would mean it was never created.
    records.push_back(classesKey("CLSID\\" + formatGuid(CLSID_TestObject) + "\\Programmable"));
    ASSERT_EQ(applyRecords(records), S_OK);
    EXPECT_EQ(hkcr("TypeLib\\{75C3928E-A6C6-44CD-A16E-5658AC83B464}\\1.0\\0\\win32"), "/opt/tn/TNSetup");
    EXPECT_EQ(hkcr("Interface\\" + formatGuid(ITestObject::kIid) + "\\TypeLib"),
              "{75C3928E-A6C6-44CD-A16E-5658AC83B464}");
    EXPECT_EQ(hkcr("CLSID\\" + formatGuid(CLSID_TestObject) + "\\Programmable", "x"), "<no value>");
    // The same list drives both directions, so removal covers exactly what was applied.
    ASSERT_EQ(removeRecords(records), S_OK);
    EXPECT_EQ(storeDump(), before);
}
