// A stand-in of the setup program's local server for the starter's tests: it serves the
// install class, records each call and answers as told.
//
//   tn_starter_fake_setup -Embedding
//
// Files of the folder TN_FAKE_SETUP_DIR, read at each call (a server may outlive a test's
// change of mind):
//   calls   each call appends "METHOD|target|url|exe|param[|caller]" (UTF-8)
//   answer  "result=N" (S_OK with result N), "fail" (E_FAIL), "decline" (E_FAIL with the
//           error information of a declined install), "busy" (another install runs) or
//           "busy:N" (busy while the calls file holds at most N calls, then result 0);
//           missing: result 0
//   start   a program started (detached) before answering, as the install starts the
//           installed program: its path, then its arguments one a line (none: the call's
//           parameter)

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LocalServer.h"
#include "platform/com/SetupInterfaces.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tn::com;

tn::com::ComModule g_module("tn_starter_fake_setup");

std::string utf8(const BStrArg& text)
{
    return text ? tn::platform::utf16ToUtf8(*text).value_or("?") : "(null)";
}

std::string folder()
{
    const char* v = std::getenv("TN_FAKE_SETUP_DIR");
    return v ? v : ".";
}

int calls()
{
    std::ifstream in(folder() + "/calls");
    int n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

class CFakeInstall final : public ComObject<CFakeInstall, DispatchImpl<ITNInstall>> {
public:
    explicit CFakeInstall(ComModule& module) : ComObject(module) {}

    HRESULT StartSetup(const BStrArg& target, const BStrArg& url, const BStrArg& exe, const BStrArg& param,
                       int32_t* result) override
    {
        return answer("StartSetup|" + utf8(target) + "|" + utf8(url) + "|" + utf8(exe) + "|" + utf8(param), param,
                      result);
    }
    HRESULT StartSetup_Client(const BStrArg& target, const BStrArg& url, const BStrArg& exe, const BStrArg& param,
                              const BStrArg& caller, int32_t* result) override
    {
        return answer("StartSetup_Client|" + utf8(target) + "|" + utf8(url) + "|" + utf8(exe) + "|" + utf8(param) +
                          "|" + utf8(caller),
                      param, result);
    }
    HRESULT Uninstall(const BStrArg&, const BStrArg&) override { return E_NOTIMPL; }

private:
    static HRESULT answer(const std::string& line, const BStrArg& param, int32_t* result)
    {
        if (!result)
            return E_POINTER;
        std::ofstream(folder() + "/calls", std::ios::app) << line << "\n";
        std::vector<std::string> start;
        std::ifstream in(folder() + "/start");
        for (std::string l; std::getline(in, l);)
            start.push_back(l);
        if (start.size() == 1)
            start.push_back(param ? tn::platform::utf16ToUtf8(*param).value_or("") : "");
        if (!start.empty())
            tn::platform::SpawnDetached(start);
        const std::string told = firstLine(folder() + "/answer");
        if (told == "fail")
            return E_FAIL;
        if (told == "decline")
            return reportError(E_FAIL, ITNInstall::kIid, u"TNSetup.TNInstall",
                               u"사용자 설치 취소 버튼 클릭");
        if (told == "busy" || (told.starts_with("busy:") && calls() <= std::atoi(told.c_str() + 5)))
            return RPC_S_SERVER_TOO_BUSY;
        if (told.starts_with("busy:")) {
            *result = 0;
            return S_OK;
        }
        *result = told.starts_with("result=") ? std::atoi(told.c_str() + 7) : 0;
        return S_OK;
    }
};

}  // namespace

// Started with "-Embedding" by the activation; serves until the last client is gone.
int main()
{
    tn::com::LocalServer server(g_module);
    server.addClass(CLSID_CTNInstall, &tn::com::createObject<CFakeInstall>);
    return tn::com::serveEmbedding(server);
}
