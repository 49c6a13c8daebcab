/*
 * Lets session tests run real requests against a local service and see afterwards what was asked
 * of it and of the windows. SetUp starts the service and points the environment at it before it
 * makes the session, because the port is known only then. A test then sets the gate and utility
 * addresses with configure(), or loads them from the service's configuration, acts on the session,
 * and compares the recorder's entries and the received targets with what it expects.
 */
#pragma once
// A running service stand-in with the environment pointing every service request at it, and
// hooks that record what the session asked of the windows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devservice/DevService.h"
#include "shell/LoginSession.h"
#include "shell/Utility.h"
#include "tools/testkit/TestKit.h"

namespace tn::sessiontest {

// Actions are written to calls in the order they happen, so a test can compare a whole sequence.
// Values the session hands over, such as the web home or message boxes, go to fields of their own
// and do not appear in calls. The remaining fields are answers a test sets beforehand for the
// session to read.
struct RecordingHooks : SessionHooks {
    std::vector<std::string> calls;
    std::string webHome;
    // Empty until the session reports a setting, which keeps "never told" apart from "told off".
    std::optional<bool> lockerSearch;
    std::vector<std::string> boxes;
    int numFiles = 0;
    // -1 means no count has been shown yet, as 0 could be a real one.
    int userCount = -1;
    bool searchOn = false;
    int downloads = 0, uploads = 0, searches = 0, records = 0;
    std::string download, cache;

    void note(std::string what) { calls.push_back(std::move(what)); }
    void startLibraryUpdate() override { note("library"); }
    void loadPlaylist() override { note("loadPlaylist"); }
    void navigateHome(const std::string& token) override { note("home " + token); }
    void redrawPlayerDisplay() override { note("redraw player"); }
    void listenUdp() override { note("udp"); }
    void startUploadServer() override { note("upload"); }
    void enableTimers(bool on) override { note(on ? "timers on" : "timers off"); }
    void setWebHome(const std::string& url) override { webHome = url; }
    void setLockerSearch(bool on) override { lockerSearch = on; }
    void loadChartBlockList() override { note("chart"); }
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    int numFilesSetting() override { return numFiles; }
    void setSearchEnabled(bool on) override { searchOn = on; }
    // Answers with what setSearchEnabled last stored, so the session reads back its own setting.
    bool searchEnabled() override { return searchOn; }
    void setTrayOnline(bool online) override { note(online ? "online" : "offline"); }
    void showUserCount(int count) override { userCount = count; }
    void runParkedSearch() override { note("parked search"); }
    void openParkedJump(const std::string& url) override { note("jump " + url); }
    // Only the command and its first argument are recorded; the other two are dropped and cannot
    // be checked through calls.
    void addJob(const std::string& c, const std::string& a1, const std::string&, const std::string&) override {
        note("job " + c + " " + a1);
    }
    void importSongList(const std::string& list) override { note("import " + list); }
    void stopKeepAlive() override { note("stop keep-alive"); }
    void stopSearch() override { note("stop search"); }
    void stopLibraryUpdate() override { note("stop library"); }
    void stopJobThread() override { note("stop jobs"); }
    void stopDownloads() override { note("stop downloads"); }
    void savePlaylist() override { note("save playlist"); }
    void stopUdp() override { note("stop udp"); }
    void stopUploadServer() override { note("stop upload"); }
    int downloadsCompleted() override { return downloads; }
    int uploadsCompleted() override { return uploads; }
    int searchesStarted() override { return searches; }
    int libraryRecordCount() override { return records; }
    std::string downloadFolder() override { return download; }
    std::string cacheFolder() override { return cache; }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTextScrambler();
        // Port 0 lets the system pick a free one, so test runs side by side do not collide. If the
        // start fails, the assertion ends SetUp and the test body is not run.
        ASSERT_TRUE(service.start("127.0.0.1", 0));
        // Has to follow start(), since service.port() is needed for the value. That is also why
        // this variable is held by pointer while the others are set as the members are built.
        port = std::make_unique<testkit::ScopedEnv>("TAVENORA_HTTP_PORT", std::to_string(service.port()));
        newSession();
    }

    // A session as start-up makes it, once the environment points at the service.
    void newSession() {
        // May be called again in a test to begin with a new session; service, environment and
        // recorded hooks stay as they are.
        session = std::make_unique<LoginSession>();
        session->setHooks(&hooks);
    }

    // Gate, account and process addresses as the configuration names them.
    void configure() {
        // Sets the addresses directly, without a configuration request, so a test's request list
        // starts empty.
        session->loginUrl = service.baseUrl() + devservice::kGatePath;
        session->utilityUrl = service.baseUrl() + devservice::kUtilityPath;
    }

    // Targets the service received whose path starts with prefix.
    std::vector<std::string> received(const std::string& prefix) const {
        // Targets keep the service's request order and include the query, so a caller can look for
        // parameters such as "com=in". An empty prefix would match every request.
        std::vector<std::string> out;
        for (const auto& r : service.requests())
            if (r.target.rfind(prefix, 0) == 0) out.push_back(r.target);
        return out;
    }

    // Members are destroyed in reverse order, so the session goes first, while the hooks it points
    // to, the environment and the service still exist. Keep session declared last.
    devservice::DevService service;
    testkit::ScopedEnv host{"TAVENORA_SERVICE_HOST", std::string("127.0.0.1")};
    // Unset, so that the web address follows TAVENORA_SERVICE_HOST and not a value from the shell
    // that runs the tests.
    testkit::ScopedEnv webHost{"TAVENORA_WEB_HOST", std::nullopt};
    testkit::ScopedEnv lockerHost{"TAVENORA_LOCKER_HOST", std::nullopt};
    testkit::ScopedEnv bind{"TAVENORA_BIND_ADDRESS", std::string("127.0.0.2")};
    std::unique_ptr<testkit::ScopedEnv> port;
    RecordingHooks hooks;
    std::unique_ptr<LoginSession> session;
};

}  // namespace tn::sessiontest
