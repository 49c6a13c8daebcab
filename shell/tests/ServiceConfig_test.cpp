#include "shell/ServiceConfig.h"

#include <gtest/gtest.h>

#include <chrono>

#include "shell/AnsiText.h"
#include "shell/tests/SessionFixture.h"

namespace tn {
namespace {

TEST(ParseServiceConfig, KeysValuesAndOddLines) {
    const auto lf = ParseServiceConfig(
        "junk\n[URL_LOGIN]\nhttp://a/gate\n[URL_PROCESS]\n\n[URL_UTILITY]\nhttp://a/u1\n[URL_UTILITY]\nhttp://a/u2\n"
        "[OPTIONS]\nX,NOBRELIOX\n[WEB_HOME] \nhttp://ignored\n[WEB_HOME]");
    EXPECT_TRUE(lf.hasLoginKey);
    EXPECT_EQ(lf.loginUrl, "http://a/gate");
    EXPECT_EQ(lf.utilityUrl, "http://a/u2");  // a repeated key overwrites
    EXPECT_FALSE(lf.processUrl);              // an empty value keeps the default
    EXPECT_EQ(lf.lockerSearch, true);         // inside a longer word still counts
    EXPECT_EQ(lf.webHome, "");                // a key on the last line: empty value; "[WEB_HOME] " is no key

    const auto crlf = ParseServiceConfig("[URL_LOGIN]\r\nhttp://a/gate\r\n[OPTIONS]\r\nNONE\r\n");
    EXPECT_EQ(crlf.loginUrl, "http://a/gate");
    EXPECT_EQ(crlf.lockerSearch, false);

    const auto emptyLogin = ParseServiceConfig("[URL_LOGIN]\n\n");
    EXPECT_TRUE(emptyLogin.hasLoginKey);
    EXPECT_FALSE(emptyLogin.loginUrl);

    // A value line is taken as a value even when it looks like a key.
    const auto swallowed = ParseServiceConfig("[URL_UTILITY]\n[URL_LOGIN]\nhttp://x\n");
    EXPECT_FALSE(swallowed.hasLoginKey);
    EXPECT_EQ(swallowed.utilityUrl, "[URL_LOGIN]");
}

using sessiontest::SessionTest;

TEST_F(SessionTest, LoadsTheServiceConfiguration) {
    ASSERT_TRUE(LoadServiceConfig(*session));
    EXPECT_EQ(session->loginUrl, "http://127.0.0.1" + std::string(devservice::kGatePath));
    EXPECT_EQ(session->utilityUrl, "http://127.0.0.1" + std::string(devservice::kUtilityPath));
    EXPECT_EQ(session->processUrl(), "http://127.0.0.1/Gate/TaveP2P/P2PProcess.php");
    EXPECT_EQ(hooks.webHome, "http://127.0.0.1" + std::string(devservice::kWebHomePath) + devservice::kWebHomeQuery);
    EXPECT_EQ(hooks.lockerSearch, true);
    EXPECT_EQ(session->status.message(), Ansi("초기화 되었습니다."));
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"chart"});
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST_F(SessionTest, ConfigurationWithoutGateRefusesTheStart) {
    service.setConfigText("<html>502 Bad Gateway</html>\n[URL_PROCESS]\nhttp://p/x\n");
    EXPECT_FALSE(LoadServiceConfig(*session));
    EXPECT_EQ(hooks.boxes, std::vector<std::string>{Ansi("서버가 바쁘거나 인터넷접속이 되어있지 않습니다.")});
    EXPECT_FALSE(session->status.visible());
    EXPECT_EQ(session->status.message(), Ansi("초기화에 실패하였습니다."));
    EXPECT_TRUE(session->loginUrl.empty());
    EXPECT_EQ(session->processUrl(), "http://p/x");
}

TEST_F(SessionTest, ConfigurationUrlSpacesAreEncoded) {
    session->configUrl = "http://127.0.0.1/my conf/tavenora6.conf";
    EXPECT_FALSE(LoadServiceConfig(*session));  // not there: an error page without a gate
    EXPECT_EQ(received("/my"), std::vector<std::string>{"/my%20conf/tavenora6.conf"});
}

TEST_F(SessionTest, ConfigurationFromNoServiceFailsQuietly) {
    service.stop();  // nothing listens: refused
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LoadServiceConfig(*session));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(hooks.boxes.empty());  // start-up shows its own box
}

}  // namespace
}  // namespace tn
