#pragma once
// The program's windows and what ties them to the engine: the nine forms in their fixed order,
// the session's hooks (SessionHooks), the starter's commands (MainCommandHooks) and the player's
// neighbours (PlayerHooks) routed to the forms, and the start-up steps after the windows exist.
// UI thread only.

#include <memory>
#include <string>

#include "gui/search/TFormSearch.h"
#include "gui/settings/TFormConfiguration.h"
#include "platform/WinBus.h"
#include "player/PlayerController.h"
#include "shell/MainCommand.h"
#include "shell/SessionHooks.h"

namespace tn::forms {

class Program : private SessionHooks, private MainCommandHooks, private player::PlayerHooks,
                private SearchPageHooks {
public:
    // Creates the forms in the fixed order (main, login, rename, search, transfers, library,
    // quit, player, configuration), sets their global pointers and puts the application and
    // main windows on the window bus.
    explicit Program(const ProgramPaths& paths);
    // Tests only: the program itself ends inside the quit-now action.
    ~Program() override;

    // The steps after the windows exist: show the main window, take the token, centre the status
    // pop-up, load the service configuration and start the session. False (after telling the
    // user "서버 접속 불가" and running the quit-now action) when the configuration failed.
    bool Start(const std::string& token);

    // The process-wide command-line token.
    const std::string& CommandLineToken() const { return token_; }

    // The paths beside the program.
    static ProgramPaths DefaultPaths();

private:
    // SessionHooks
    void startLibraryUpdate() override;
    void loadPlaylist() override;
    void navigateHome(const std::string& token) override;
    void redrawPlayerDisplay() override;
    void listenUdp() override;
    void startUploadServer() override;
    void enableTimers(bool on) override;
    void setWebHome(const std::string& url) override;
    void setLockerSearch(bool on) override;
    void loadChartBlockList() override;
    void messageBox(const std::string& text) override;
    int numFilesSetting() override;
    void setSearchEnabled(bool on) override;
    bool searchEnabled() override;
    void setTrayOnline(bool online) override;
    void showUserCount(int count) override;
    void runParkedSearch() override;
    void openParkedJump(const std::string& url) override;
    void addJob(const std::string& command, const std::string& a1, const std::string& a2,
                const std::string& a3) override;
    void importSongList(const std::string& list) override;
    void stopKeepAlive() override;
    void stopSearch() override;
    void stopLibraryUpdate() override;
    void stopJobThread() override;
    void stopDownloads() override;
    void savePlaylist() override;
    void stopUdp() override;
    void stopUploadServer() override;
    int downloadsCompleted() override;
    int uploadsCompleted() override;
    int searchesStarted() override;
    int libraryRecordCount() override;
    std::string downloadFolder() override;
    std::string cacheFolder() override;

    // MainCommandHooks
    void searchFor(const std::string& word) override;
    void setSearchKeyword(const std::string& word) override;
    void jumpTo(const std::string& url) override;
    void replaceSearchBrowser() override;
    void setCommandLineToken(const std::string& token) override { token_ = token; }

    // PlayerHooks
    CMP3Database* library() override;
    std::string dataFolder() override;
    void locateLibraryFile(const std::string& path) override;
    void removeLibraryRows(const std::string& folder, const std::string& name) override;
    void entryDeleted(player::PlaylistEntry* entry) override;
    void removeTakeRow(const std::string& name, const std::string& status) override;
    const LoginSession* session() override;
    void openBrowser(const std::string& url) override;

    // SearchPageHooks (addJob above serves both)
    void showSearchPage() override;
    void showChartSettings() override;
    bool loginWindowVisible() override;
    void showStatusFor(const std::string& message, const std::string& title, int ticks) override;
    std::string token() override;
    std::string monitorUrl() override;
    int searchSpeedIndex() override;
    bool freeSpaceOk() override;

    std::string token_;
    // On the window bus: the application window a second copy looks for, and the main window
    // the starter talks to (its handler is the main window's procedure).
    std::unique_ptr<platform::BusWindow> applicationWindow_;
    std::unique_ptr<platform::BusWindow> mainWindow_;
};

}  // namespace tn::forms
