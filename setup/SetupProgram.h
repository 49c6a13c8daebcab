#pragma once
// The setup program TNSetup as a program and a local server: its command-line switches, its two
// classes and their registration, including the entries that let clients create the install
// class elevated. The program's entry itself, with its windows, is setup/forms/WinMain.
//
// Any thread (the registration writes through the store, which is safe from any thread).

#include "platform/com/Registration.h"
#include "platform/com/SetupInterfaces.h"

#include <string>
#include <string_view>
#include <vector>

namespace tn::setup {

using com::HRESULT;

// The type library; the classes' AppID has the same number.
inline constexpr com::GUID LIBID_TNSetup = com::guid("{75C3928E-A6C6-44CD-A16E-5658AC83B464}");
// The module name the AppID entries are made for.
inline constexpr char kSetupModuleName[] = "TNSetup_V01";

// What a command line asks of the program. Switches are the arguments that begin with "-" or
// "/", compared without regard to case, taken from left to right: "Uninstall" (its entry's name
// is the next switch), "UnregServer" and "RegServer" end the program after their work;
// "Embedding" serves the classes; "NoUpdate" and unknown words do nothing.
struct SetupCommand {
    enum Action { Run, Uninstall, UnregServer, RegServer };
    Action action = Run;
    bool embedding = false;
    std::string uninstallName;  // for Uninstall; empty when no name followed
};
SetupCommand ParseSetupCommand(const std::vector<std::string>& arguments);

const com::CoClassInfo& TNInstallClass();
const com::CoClassInfo& ApplicationFinderClass();

// Everything registering the program at `programPath` writes, in its order: the AppID entry,
// the classes, the type library, then the elevation entries (RegisterElevation).
com::RegScript SetupRegistration(const std::string& programPath);
// The elevation entries of the install class alone.
com::RegScript ElevationRecords(const std::string& programPath);
// RegServer: writes them (SELFREG_E_CLASS when the store refuses one). UnregServer: removes
// them all, the elevation entries too, so the store is left as it was before registering.
HRESULT RegisterSetupServer(const std::string& programPath);
HRESULT UnregisterSetupServer(const std::string& programPath);
HRESULT RegisterElevation(const std::string& programPath);

// The finder class: IsProcess does no work; it answers S_OK when the caller's variable already
// holds VARIANT_TRUE, else S_FALSE, and writes nothing (E_POINTER for no variable).
class CApplicationFinder final : public com::ComObject<CApplicationFinder, com::DispatchImpl<com::IApplicationFinder>> {
public:
    explicit CApplicationFinder(com::ComModule& module) : ComObject(module) {}
    HRESULT IsProcess(com::VARIANT_BOOL* isProcess) override;
};

}  // namespace tn::setup
