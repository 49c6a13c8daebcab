/*
 * Builds the service's addresses from built-in host names, which environment variables can
 * replace. Current() takes a snapshot of hosts and port, and the URL methods join its fields with
 * fixed paths, so a later change of the environment shows only in a new Current(). ServiceDomain()
 * reads its own variable, apart from the snapshot.
 */
#include "shell/ServiceEndpoints.h"

#include "platform/Net.h"
#include "shell/ServiceConstants.h"

#include <cstdlib>

namespace tn::service {
namespace {

// The host's own variable wins over the common one. A variable set to empty text counts as unset.
std::string hostFromEnv(const char* own, const std::string& fallback) {
    if (const char* v = std::getenv(own); v && *v) return v;
    if (const char* v = std::getenv("TAVENORA_SERVICE_HOST"); v && *v) return v;
    return fallback;
}

}  // namespace

int ServiceHttpPort() { return platform::defaultHttpPort(); }

ServiceEndpoints ServiceEndpoints::Current() {
    ServiceEndpoints e;
    e.webHost = hostFromEnv("TAVENORA_WEB_HOST", e.webHost);
    e.lockerHost = hostFromEnv("TAVENORA_LOCKER_HOST", e.lockerHost);
    e.lockerDownloadHost = hostFromEnv("TAVENORA_LOCKER_DOWNLOAD_HOST", e.lockerDownloadHost);
    e.makerHost = hostFromEnv("TAVENORA_MAKER_HOST", e.makerHost);
    e.uploadHost = hostFromEnv("TAVENORA_UPLOAD_HOST", e.uploadHost);
    e.httpPort = ServiceHttpPort();
    return e;
}

// The port is left out even when httpPort is not 80; HttpGetReply, for one, picks
// ServiceHttpPort() itself.
std::string ServiceEndpoints::ConfigUrl() const { return "http://" + webHost + kConfigPath; }
std::string ServiceEndpoints::DefaultProcessUrl() const { return "http://" + webHost + kProcessPath; }
std::string ServiceEndpoints::LockerAuthUrl() const { return "http://" + lockerHost + kLockerAuthPath; }
std::string ServiceEndpoints::WebSiteRoot() const { return "http://" + webHost + "/"; }
std::string ServiceEndpoints::MakerSiteRoot() const { return "http://" + makerHost + "/"; }
std::string ServiceEndpoints::MakerLogUrl() const {
    const std::string port = httpPort == kHttpPort ? std::string() : ":" + std::to_string(httpPort);
    return "http://" + makerHost + port + kMakerLogPath;
}

std::string ServiceEndpoints::WebUrl(std::string_view path) const {
    const std::string port = httpPort == kHttpPort ? std::string() : ":" + std::to_string(httpPort);
    return "http://" + webHost + port + std::string(path);
}

std::string ServiceDomain() {
    if (const char* v = std::getenv("TAVENORA_SERVICE_DOMAIN"); v && *v) return v;
    return kDefaultServiceDomain;
}

std::string ServiceEndpoints::LockerDownloadPath(std::string_view fileId) {
    // The id is appended unchanged: "ab12" gives a query of "md5=ab12&startposition=0".
    std::string p = kLockerDownloadPath;
    p.append(fileId);
    p += "&startposition=0";
    return p;
}

}  // namespace tn::service
