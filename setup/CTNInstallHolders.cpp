// Closing the programs that hold queued files, before new files are copied over them.

#include "platform/Text.h"
#include "setup/CTNInstall.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "shell/AnsiText.h"

#include <unistd.h>

namespace tn::setup {

// Works from the queues that CheckFiles fills, so it must run after it. Results are appended to
// the members, not returned.
void CTNInstall::FindHoldingPrograms()
{
    for (const std::vector<InstallItem>* queue : {&commonToInstall_, &anotherToInstall_})
        for (const InstallItem& item : *queue)
            holderPaths_.push_back(InstalledPath(item.name));
    // With nothing queued no program can be in the way, so the process scan is skipped.
    if (holderPaths_.empty())
        return;
    const pid_t self = ::getpid();
    for (const platform::ProcessEntry& p : platform::ScanProcesses()) {
        // The setup never ends itself.
        if (p.zombie || p.pid == self || !ProcessHoldsFile(p.pid))
            continue;
        // Grouped by program name: three processes of one program make one line in the question,
        // yet each is kept to be ended.
        holderPrograms_[p.exeName].push_back(p);
    }
}

// One match is enough. Letter case is ignored, so a path that differs from the queued one only in
// case still counts as held.
bool CTNInstall::ProcessHoldsFile(pid_t pid) const
{
    const std::vector<std::string> files = platform::ProcessFiles(pid);
    for (const std::string& holder : holderPaths_) {
        const std::string native = NativePath(holder);
        for (const std::string& file : files)
            if (platform::iequals(file, native, platform::Charset::Utf8))
                return true;
    }
    return false;
}

// Returns S_OK when nothing holds a queued file or once the user has agreed and the ending loop
// has run. A refusal returns E_FAIL before any process is ended.
HRESULT CTNInstall::CloseHoldingPrograms()
{
    FindHoldingPrograms();
    if (holderPrograms_.empty())
        return com::S_OK;
    std::string text = Ansi("다음의 프로그램들을 종료해야 정상설치됩니다.\r\n\r\n");
    // A name that CP949 cannot express is shown with its original bytes, so the program still
    // appears in the list.
    for (const auto& [name, processes] : holderPrograms_)
        text += platform::utf8ToCp949(name).value_or(name) + "\r\n";
    text += Ansi("\r\n종료하시겠습니까?");
    if (ui_.MessageBox("close", text, "TAVENORA", BoxButtons::YesNo, BoxOwner::Progress) != BoxAnswer::Yes) {
        ui_.MessageBox("retry", Ansi("프로그램들을 종료하시고 재시도해주십시요"), "TAVENORA", BoxButtons::Ok,
                       BoxOwner::Progress);
        WriteLog(Ansi("사용자 실행중 프로그램 수동종료"));
        return com::E_FAIL;
    }
    // Every copy that holds a file ends, each within its bound.
    for (const auto& [name, processes] : holderPrograms_)
        for (const platform::ProcessEntry& p : processes)
            platform::EndProcess(p, kEndProgramMs);
    return com::S_OK;
}

}  // namespace tn::setup
