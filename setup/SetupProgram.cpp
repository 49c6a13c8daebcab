/*
 * Turns the command line into one SetupCommand and describes the program's two classes as registry
 * records. The class descriptions feed SetupRegistration, which builds the complete list of
 * records; registering applies that list and unregistering removes the same one. The elevation
 * records form a list of their own, so RegisterElevation can write them alone.
 */
#include "setup/SetupProgram.h"

#include "platform/Text.h"

namespace tn::setup {

using namespace com;

namespace {

// A lone "-" or "/" is not a switch, so the word after the sign is never empty.
bool isSwitch(const std::string& argument)
{
    return argument.size() > 1 && (argument[0] == '-' || argument[0] == '/');
}

const std::string kInstallClassKey = "SOFTWARE\\Classes\\CLSID\\" + formatGuid(CLSID_CTNInstall);

}  // namespace

// The first action switch ends the parsing, but an "Embedding" before it stays noted. For
// "-Embedding /uninstall x -Game" the result is Uninstall with embedding true and the name "Game":
// "x" is passed over because it is not a switch.
SetupCommand ParseSetupCommand(const std::vector<std::string>& arguments)
{
    SetupCommand command;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!isSwitch(arguments[i]))
            continue;
        const std::string word = arguments[i].substr(1);
        if (platform::iequals(word, "Uninstall", platform::Charset::Utf8)) {
            command.action = SetupCommand::Uninstall;
            for (size_t j = i + 1; j < arguments.size(); ++j)
                if (isSwitch(arguments[j])) {
                    command.uninstallName = arguments[j].substr(1);
                    break;
                }
            return command;
        }
        if (platform::iequals(word, "UnregServer", platform::Charset::Utf8)) {
            command.action = SetupCommand::UnregServer;
            return command;
        }
        if (platform::iequals(word, "RegServer", platform::Charset::Utf8)) {
            command.action = SetupCommand::RegServer;
            return command;
        }
        if (platform::iequals(word, "Embedding", platform::Charset::Utf8))
            command.embedding = true;
    }
    return command;
}

const CoClassInfo& TNInstallClass()
{
    // Built on the first call and kept until the process ends, so the reference may be held. The
    // address also stays the same for each caller.
    static const CoClassInfo info{
        .clsid = CLSID_CTNInstall,
        .name = "CTNInstall",
        .description = "CTNInstall Object",
        .progId = "TNSetup.TNInstall.1.18",
        .versionIndependentProgId = "TNSetup.TNInstall",
        .defaultInterface = &ITNInstall::table(),
        .sourceInterface = &tnInstallEventsTable(),
        .appId = LIBID_TNSetup,
        .typeLib = LIBID_TNSetup,
        .programmable = true,
    };
    return info;
}

const CoClassInfo& ApplicationFinderClass()
{
    // Unlike the install class it has no ProgID and no event interface, so clients reach it by its
    // CLSID.
    static const CoClassInfo info{
        .clsid = CLSID_CApplicationFinder,
        .name = "CApplicationFinder",
        .description = "ApplicationFinder Class",
        .defaultInterface = &IApplicationFinder::table(),
        .appId = LIBID_TNSetup,
        .typeLib = LIBID_TNSetup,
        .programmable = true,
    };
    return info;
}

RegScript ElevationRecords(const std::string& programPath)
{
    return {
        elevationRecord(CLSID_CTNInstall),
        // The name the elevation prompt shows: string 101 of the program.
        machineString(kInstallClassKey, "LocalizedString", "@" + programPath + ",-101"),
        machineString("SOFTWARE\\Classes\\AppID\\" + std::string(kSetupModuleName) + ".exe", "Dllgurrogate", ""),
    };
}

RegScript SetupRegistration(const std::string& programPath)
{
    // The order matters to applyRecords, which gets the list as built here. A record added to this
    // function reaches both RegisterSetupServer and UnregisterSetupServer, so the two cannot drift
    // apart.
    RegScript script{classesString("AppID\\" + std::string(kSetupModuleName) + ".EXE", "AppID",
                                   formatGuid(LIBID_TNSetup))};
    for (const CoClassInfo* info : {&TNInstallClass(), &ApplicationFinderClass()}) {
        const RegScript records = classRecords(*info, ServerKind::Local, programPath);
        script.insert(script.end(), records.begin(), records.end());
    }
    const RegScript library = typeLibRecords(
        {LIBID_TNSetup, "1.0", "TNSetup 1.0 Type Library",
         {&ITNInstall::table(), &tnInstallEventsTable(), &IApplicationFinder::table()}},
        programPath);
    script.insert(script.end(), library.begin(), library.end());
    const RegScript elevation = ElevationRecords(programPath);
    script.insert(script.end(), elevation.begin(), elevation.end());
    return script;
}

HRESULT RegisterSetupServer(const std::string& programPath)
{
    return applyRecords(SetupRegistration(programPath));
}

HRESULT UnregisterSetupServer(const std::string& programPath)
{
    return removeRecords(SetupRegistration(programPath));
}

HRESULT RegisterElevation(const std::string& programPath)
{
    return applyRecords(ElevationRecords(programPath));
}

HRESULT CApplicationFinder::IsProcess(VARIANT_BOOL* isProcess)
{
    if (!isProcess)
        return E_POINTER;
    // The variable is read as input, so the caller must set it before the call. Only VARIANT_TRUE
    // (-1) matches; a plain 1 gives S_FALSE. Since S_FALSE is also a success code, SUCCEEDED()
    // does not tell the two answers apart.
    return *isProcess == VARIANT_TRUE ? S_OK : S_FALSE;
}

}  // namespace tn::setup
