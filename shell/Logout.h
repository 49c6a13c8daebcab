#pragma once
// Ending the session when the program quits: stop everything, tell the gate, report usage,
// remove partial downloads.

#include <string>

namespace tn {

class LoginSession;

struct UsageCounts {
    int downloads = 0;
    int uploads = 0;
    int searches = 0;
    int libraryRecords = 0;
};

// "tavenora|<user>|S:N:D:U:Q:F|N" with S the server time at log-in and N the service time now.
std::string UsageReportText(const LoginSession& session, const UsageCounts& counts);
// The report's request URL on the process script.
std::string UsageReportUrl(const LoginSession& session, const UsageCounts& counts);

bool Logout(LoginSession& session);
// Deletes the partial files (.MPS, .MPSF) of the download and cache folders and the cached MP3s.
void CleanTempFiles(LoginSession& session);

}  // namespace tn
