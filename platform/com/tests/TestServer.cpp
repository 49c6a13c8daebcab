// The test server library: CTestObject in process, and the registration of the same class as
// the local server program beside the library (with its elevation entry).

#include "platform/com/ServerModule.h"
#include "platform/com/tests/TestObject.h"

#include <filesystem>

namespace {

using namespace tn::com;
using namespace tn::comtest;

ComModule g_module("tn_com_test_server");

InprocServer& server()
{
    static InprocServer s(g_module, {{&testObjectClass(), &createObject<CTestObject>}},
                          [](const std::string& modulePath) {
                              const std::string program =
                                  (std::filesystem::path(modulePath).parent_path() / "tn_com_test_localserver").string();
                              RegScript r = classRecords(testLocalObjectClass(), ServerKind::Local, program);
                              r.push_back(elevationRecord(CLSID_TestLocalObject));
                              for (const CoClassInfo* c : {&testInstallClass(), &testFinderClass()}) {
                                  RegScript more = classRecords(*c, ServerKind::Local, program);
                                  r.insert(r.end(), more.begin(), more.end());
                              }
                              return r;
                          });
    return s;
}

}  // namespace

TN_COM_EXPORT_INPROC_SERVER(server())
