// The test local server: CTestObject served to other processes when started with
// "-Embedding".

#include "platform/com/LocalServer.h"
#include "platform/com/tests/TestInstall.h"
#include "platform/com/tests/TestObject.h"

#include <cstring>

namespace {
tn::com::ComModule g_module("tn_com_test_localserver");
}

// The switch may stand at any position but must match exactly, case included; without it the
// program ends with 2 before a server is made.
int main(int argc, char** argv)
{
    bool embedding = false;
    for (int i = 1; i < argc; ++i)
        embedding = embedding || std::strcmp(argv[i], "-Embedding") == 0;
    if (!embedding)
        return 2;
    tn::com::LocalServer server(g_module);
    // Each CLSID is paired with the function that creates its object. The classes are added before
    // serveEmbedding gets the server.
    server.addClass(tn::comtest::CLSID_TestLocalObject, &tn::com::createObject<tn::comtest::CTestObject>);
    server.addClass(tn::comtest::CLSID_TestInstall, &tn::com::createObject<tn::comtest::CTestInstall>);
    server.addClass(tn::comtest::CLSID_TestFinder, &tn::com::createObject<tn::comtest::CTestFinder>);
    return tn::com::serveEmbedding(server);
}
