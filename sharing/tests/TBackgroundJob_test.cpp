#include "sharing/TBackgroundJob.h"

#include <gtest/gtest.h>

#include "devservice/DevService.h"
#include "shell/AnsiText.h"
#include "shell/LoginSession.h"
#include "shell/ServiceConstants.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"
#include "tools/testkit/TestKit.h"

using namespace tn::sharing;
using tn::testkit::ScopedEnv;

namespace {

// Keeps empty lists as well, so a request that yields nothing still counts as one import and can
// be waited for.
class Hooks : public tn::SessionHooks {
public:
    std::vector<std::string> imports;
    void importSongList(const std::string& list) override { imports.push_back(list); }
};

class BackgroundJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        tn::InitTextScrambler();
        ASSERT_TRUE(service.start("127.0.0.1", 0));
        // The port is known only after start, hence the pointer filled in here. The URLs set below
        // name no port; this variable carries it.
        port = std::make_unique<ScopedEnv>("TAVENORA_HTTP_PORT", std::to_string(service.port()));
        session.setHooks(&hooks);
        session.setUserId("alice");
        session.setProcessUrl("http://127.0.0.1" + std::string(tn::service::kProcessPath));
        session.setMonitorUrl("http://127.0.0.1" + std::string(tn::devservice::kMonitorPath));
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so the worker is told to stop while session and
        // hooks still exist.
        if (job) job->Stop();
    }
    // Pumps the UI queue until cond holds (it may change on other threads).
    static bool waitFor(const std::function<bool()>& cond) {
        // The inner predicate is never true, so each pumpUntil uses up its limit of 20 before cond
        // is looked at again, at most 1000 times.
        for (int i = 0; i < 1000; ++i) {
            if (cond()) return true;
            ui().pumpUntil([] { return false; }, 20);
        }
        // Counts a change made by the very last pump.
        return cond();
    }
    static tn::platform::UiDispatcher& ui() { return tn::platform::UiDispatcher::instance(); }

    tn::devservice::DevService service;
    std::unique_ptr<ScopedEnv> port;
    tn::LoginSession session;
    Hooks hooks;
    // Not owned: the object frees itself when its worker ends. A test that stops the job itself
    // must reset this to null, or TearDown would call Stop on it again.
    TBackgroundJob* job = nullptr;
};

TEST_F(BackgroundJobTest, SongAndAlbumListsReachTheImport) {
    service.transfers().setSongList("S1", "<Song>one</Song>");
    service.transfers().setAlbumList("A1", "<Song>album</Song>");
    job = TBackgroundJob::Create(session);
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->AddJob("GETSONG", "S1", "", ""));
    EXPECT_TRUE(job->AddJob("GETALBUM", "A1", "", ""));
    // An id the service has no list for still produces an import, an empty one, which is what
    // brings the count to 3.
    EXPECT_TRUE(job->AddJob("GETSONG", "unknown", "", ""));
    ASSERT_TRUE(waitFor([&] { return hooks.imports.size() == 3; }));
    EXPECT_EQ(hooks.imports, (std::vector<std::string>{"<Song>one</Song>", "<Song>album</Song>", ""}));
    // The service logs GETSONG as 4 and GETALBUM as 5, in the order the jobs were added.
    EXPECT_EQ(service.transfers().listRequests(), (std::vector<std::string>{"4 S1", "5 A1", "4 unknown"}));
    EXPECT_EQ(session.status.message(), tn::Ansi("곡정보 수집중..."));
    EXPECT_EQ(job->Stage(), 2);
}

TEST_F(BackgroundJobTest, AnOverlongUrlGivesAnEmptyReplyWithoutARequest) {
    job = TBackgroundJob::Create(session);
    // The 4000-character id makes the URL too long to send, yet the job still finishes with an
    // empty import rather than hanging in its slot.
    job->AddJob("GETSONG", std::string(4000, 'k'), "", "");
    ASSERT_TRUE(waitFor([&] { return hooks.imports.size() == 1; }));
    EXPECT_EQ(hooks.imports[0], "");
    EXPECT_TRUE(service.transfers().listRequests().empty());
    EXPECT_EQ(TBackgroundJob::FetchUrlText("http://127.0.0.1/" + std::string(4100, 'x')), "");
}

TEST_F(BackgroundJobTest, LowestSlotFirstUnknownCommandsStayAndAFullTableDrops) {
    // Passing false keeps the worker from starting, so the whole table can be laid out before any
    // slot is carried out.
    job = TBackgroundJob::Create(session, nullptr, false);
    job->AddJob("X", "", "", "");
    job->AddJob("X", "", "", "");
    job->AddJob("MONITOR", "SEARCH|first", "", "");   // slot 2
    job->AddJob("X", "", "", "");
    job->AddJob("X", "", "", "");
    job->AddJob("MONITOR", "SUBSEARCH|second", "", "");  // slot 5
    for (int i = 6; i < TBackgroundJob::kSlots; ++i) EXPECT_TRUE(job->AddJob("X", "", "", ""));
    // Slots 0 to kSlots - 1 are now taken, so this job is refused and its report must never show
    // up below.
    EXPECT_FALSE(job->AddJob("MONITOR", "SEARCH|lost", "", ""));
    ASSERT_TRUE(job->Start());
    ASSERT_TRUE(waitFor([&] { return service.transfers().monitorReports().size() == 2; }));
    const auto reports = service.transfers().monitorReports();
    EXPECT_NE(reports[0].find("|tavenora|alice|SEARCH|first"), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find("|tavenora|alice|SUBSEARCH|second"), std::string::npos) << reports[1];
    // The service can have logged the second report before the worker clears slot 5, so the slot
    // needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return job->Slot(5).Command.empty(); }));
    EXPECT_EQ(job->Slot(0).Command, "X");
    EXPECT_TRUE(job->Slot(2).Command.empty());
    // Two freed slots take new jobs, the lowest first.
    EXPECT_TRUE(job->AddJob("MONITOR", "SEARCH|again", "", ""));
    EXPECT_TRUE(job->AddJob("Y", "", "", ""));
    EXPECT_FALSE(job->AddJob("Y", "", "", ""));
    EXPECT_EQ(job->Slot(5).Command, "Y");
    ASSERT_TRUE(waitFor([&] { return service.transfers().monitorReports().size() == 3; }));
}

TEST_F(BackgroundJobTest, StopEndsTheWorker) {
    job = TBackgroundJob::Create(session, nullptr, false);
    bool ended = false;
    job->OnTerminate = [&](tn::platform::Thread&) { ended = true; };
    ASSERT_TRUE(job->Start());
    job->Stop();
    job = nullptr;
    // The worker ran to its end (and freed itself) without carrying out anything.
    ASSERT_TRUE(waitFor([&] { return ended; }));
    EXPECT_TRUE(service.transfers().monitorReports().empty());
}

}  // namespace
