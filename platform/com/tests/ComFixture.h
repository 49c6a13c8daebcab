#pragma once
// The fixture of every automation test: a private home (registry store, runtime folder), and
// at the end no object and no lock left in any module of the process.

#include "platform/com/Activation.h"
#include "platform/com/Dispatch.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

namespace tn::comtest {

// The module of objects the tests make themselves (sinks, sites).
com::ComModule& testModule();

class ComTest : public ::testing::Test {
protected:
    testkit::TempDir home{"com"};
    testkit::ScopedEnv homeEnv{"TAVENORA_HOME", home.path().string()};

    // Checked once the derived fixture's own objects are gone.
    ~ComTest() override;

    static std::string serverLibrary() { return TN_COM_TEST_SERVER; }
    // DllRegisterServer / DllUnregisterServer of the test server library.
    static com::HRESULT registerServer(bool unregister = false);
    // The files of the registry store, for comparing a before with an after.
    std::string storeDump() const;
};

// Waits (bounded) until process `pid` is gone or a zombie; false when it still runs.
bool waitProcessEnd(pid_t pid, int timeoutMs = 20000);
// Waits (bounded) until the file exists; false on time-out.
bool waitFile(const std::string& path, int timeoutMs = 20000);

}  // namespace tn::comtest
