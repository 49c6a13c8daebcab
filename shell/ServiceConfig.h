#pragma once
// The service configuration file: where the service's scripts and pages are.

#include <optional>
#include <string>

namespace tn {

class LoginSession;

// What a configuration text holds. A key that is absent stays nullopt.
struct ServiceConfig {
    bool hasLoginKey = false;
    std::optional<std::string> loginUrl;    // set only when not empty
    std::optional<std::string> utilityUrl;  // set only when not empty
    std::optional<std::string> processUrl;  // set only when not empty
    std::optional<std::string> webHome;     // also when empty
    std::optional<bool> lockerSearch;       // [OPTIONS] holds "BRELIO"
};

// Parses key lines ("[URL_LOGIN]", ...) each followed by one value line; later keys win.
ServiceConfig ParseServiceConfig(const std::string& body);

// Downloads configUrl, applies what it holds to the session and the windows. False when the
// program may not go on: nothing downloaded, or no [URL_LOGIN] (then the user is told).
bool LoadServiceConfig(LoginSession& session);

}  // namespace tn
