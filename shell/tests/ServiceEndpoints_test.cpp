/*
 * Checks how host names and the port for the service's addresses are chosen from environment
 * variables, with built-in defaults where they are unset. Current() gives a new set of endpoints
 * that reflects the environment at the time of the call, so the test sets variables in nested
 * scopes and asks again in each.
 */
#include "shell/ServiceEndpoints.h"

#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

namespace tn::service {
namespace {

using testkit::ScopedEnv;

TEST(ServiceEndpoints, DefaultsAndRedirections) {
    {
        ScopedEnv all("TAVENORA_SERVICE_HOST", std::nullopt);
        ScopedEnv web("TAVENORA_WEB_HOST", std::nullopt);
        ScopedEnv locker("TAVENORA_LOCKER_HOST", std::nullopt);
        ScopedEnv maker("TAVENORA_MAKER_HOST", std::nullopt);
        ScopedEnv port("TAVENORA_HTTP_PORT", std::nullopt);
        ScopedEnv upload("TAVENORA_UPLOAD_HOST", std::nullopt);
        // With nothing set, the port is 80 and the URLs leave it out.
        const auto e = ServiceEndpoints::Current();
        EXPECT_EQ("upload.tavenora.example", e.uploadHost);
        EXPECT_EQ("http://log.tavenora.example/MakeLogIns.php", e.MakerLogUrl());
        EXPECT_EQ("http://www.tavenora.example/tavenora6.conf", e.ConfigUrl());
        EXPECT_EQ("http://www.tavenora.example/Gate/TaveP2P/P2PProcess.php", e.DefaultProcessUrl());
        EXPECT_EQ("http://locker.tavenora.example/Gate/BrelioUpDown.php?breliogbn=auth", e.LockerAuthUrl());
        EXPECT_EQ(80, e.httpPort);
    }
    // The general host replaces the defaults at once, and a variable for a single service wins
    // over it.
    ScopedEnv all("TAVENORA_SERVICE_HOST", "127.0.0.5");
    ScopedEnv locker("TAVENORA_LOCKER_HOST", "127.0.0.6");
    ScopedEnv web("TAVENORA_WEB_HOST", std::nullopt);
    const auto e = ServiceEndpoints::Current();
    EXPECT_EQ("http://127.0.0.5/tavenora6.conf", e.ConfigUrl());
    EXPECT_EQ("http://127.0.0.6/Gate/BrelioUpDown.php?breliogbn=auth", e.LockerAuthUrl());
    // The locker variable moves only the authorisation URL; the download host still follows the
    // general one.
    EXPECT_EQ("127.0.0.5", e.lockerDownloadHost);
    EXPECT_EQ("127.0.0.5", e.uploadHost);
    {
        ScopedEnv upload("TAVENORA_UPLOAD_HOST", "127.0.0.7");
        EXPECT_EQ("127.0.0.7", ServiceEndpoints::Current().uploadHost);
    }
    EXPECT_EQ("/brelio/P2PIO.cgi?md5=0123abcd&startposition=0", ServiceEndpoints::LockerDownloadPath("0123abcd"));
    {
        ScopedEnv port("TAVENORA_HTTP_PORT", "8080");
        // A port other than 80 is written into the URL.
        EXPECT_EQ("http://127.0.0.5:8080/MakeLogIns.php", ServiceEndpoints::Current().MakerLogUrl());
    }

    // Only a whole number from 1 to 65535 counts. Zero, 65536, trailing text as in "80x" and an
    // empty value all fall back to 80.
    for (const auto& [value, expected] : std::vector<std::pair<std::string, int>>{
             {"8080", 8080}, {"0", 80}, {"65536", 80}, {"80x", 80}, {"", 80}, {"65535", 65535}}) {
        ScopedEnv port("TAVENORA_HTTP_PORT", value);
        EXPECT_EQ(expected, ServiceHttpPort()) << value;
    }
}

}  // namespace
}  // namespace tn::service
