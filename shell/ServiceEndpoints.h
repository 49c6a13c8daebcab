#pragma once
// Where the service's scripts are. The host names are ours to choose; each can be redirected
// by environment so that tests and the demo reach the local service stand-in:
//   TAVENORA_SERVICE_HOST          every host below unless its own variable is set
//   TAVENORA_WEB_HOST, TAVENORA_LOCKER_HOST, TAVENORA_LOCKER_DOWNLOAD_HOST, TAVENORA_MAKER_HOST,
//   TAVENORA_UPLOAD_HOST
//   TAVENORA_HTTP_PORT             the port of every service request (default 80)

#include <string>
#include <string_view>

namespace tn::service {

inline constexpr char kDefaultWebHost[] = "www.tavenora.example";
inline constexpr char kDefaultLockerHost[] = "locker.tavenora.example";
inline constexpr char kDefaultLockerDownloadHost[] = "down.tavenora.example";
inline constexpr char kDefaultMakerHost[] = "log.tavenora.example";
// Where the image upload control posts its pictures (locker and file-hosting scripts).
inline constexpr char kDefaultUploadHost[] = "upload.tavenora.example";

// The service's domain: the web host's without its first label. Pages on it may hand the
// main program an address (TAVENORA_SERVICE_DOMAIN overrides it for tests).
inline constexpr char kDefaultServiceDomain[] = "tavenora.example";

// Paths of the fixed endpoints.
inline constexpr char kConfigPath[] = "/tavenora6.conf";
inline constexpr char kProcessPath[] = "/Gate/TaveP2P/P2PProcess.php";
inline constexpr char kLockerAuthPath[] = "/Gate/BrelioUpDown.php?breliogbn=auth";
inline constexpr char kLockerSearchPath[] = "/Gate/P2PBrelioSearch.php?SearchKeyWord=";
inline constexpr char kLockerDownloadPath[] = "/brelio/P2PIO.cgi?md5=";
inline constexpr char kMakerLogPath[] = "/MakeLogIns.php";
// The install description of the mobile-transfer feature, on the web host.
inline constexpr char kMobileDescriptionPath[] = "/Configure/TNMobile.xml";

struct ServiceEndpoints {
    std::string webHost = kDefaultWebHost;
    std::string lockerHost = kDefaultLockerHost;
    std::string lockerDownloadHost = kDefaultLockerDownloadHost;
    std::string makerHost = kDefaultMakerHost;
    std::string uploadHost = kDefaultUploadHost;
    int httpPort = 80;

    // The defaults with the environment's redirections applied. Read at every call, so a test
    // can change the environment between requests.
    static ServiceEndpoints Current();

    // "http://" + web host + "/tavenora6.conf": the configuration file.
    std::string ConfigUrl() const;
    // The process script used until the configuration names another one.
    std::string DefaultProcessUrl() const;
    // The locker authorisation request.
    std::string LockerAuthUrl() const;
    // The service's web site, "http://" + web host + "/".
    std::string WebSiteRoot() const;
    // The maker's site root, "http://" + maker host + "/".
    std::string MakerSiteRoot() const;
    // "http://" + web host (+ ":" + httpPort unless 80) + path.
    std::string WebUrl(std::string_view path) const;
    // Where error reports are posted: the maker host's "/MakeLogIns.php", on httpPort.
    std::string MakerLogUrl() const;
    // Path and query of the locker download of one file id (sent to lockerDownloadHost).
    static std::string LockerDownloadPath(std::string_view fileId);
};

// kDefaultServiceDomain, or TAVENORA_SERVICE_DOMAIN when set.
std::string ServiceDomain();

// The port service requests go to: TAVENORA_HTTP_PORT when it holds a port number, else 80.
int ServiceHttpPort();

}  // namespace tn::service
