#pragma once
// What the session asks of the windows and of the subsystems around it. The program's windows
// implement these; a headless host (and a test) implements only what it has. Every call is made
// on the user-interface thread. The do-nothing defaults are what "not there" means.

#include <cstdint>
#include <string>

namespace tn {

// The status pop-up window itself (drawing, placement, visibility).
class StatusView {
public:
    virtual ~StatusView() = default;
    // Shows the two label texts (drawn at once).
    virtual void setTexts(const std::string& message, const std::string& title) { (void)message; (void)title; }
    virtual void setVisible(bool visible) { (void)visible; }
    // The window caption, and placing the pop-up over the middle of the main window.
    virtual void setCaption(const std::string& caption) { (void)caption; }
    virtual void centreOverMain() {}
};

class SessionHooks {
public:
    virtual ~SessionHooks() = default;

    // ---- start of the session
    virtual void startLibraryUpdate() {}
    virtual void loadPlaylist() {}
    virtual void navigateHome(const std::string& token) { (void)token; }
    virtual void redrawPlayerDisplay() {}
    virtual void listenUdp() {}
    virtual void startUploadServer() {}
    // The 1000 ms status, 500 ms main, 1000 ms transfer and 100 ms search timers together.
    virtual void enableTimers(bool on) { (void)on; }

    // ---- configuration file
    virtual void setWebHome(const std::string& url) { (void)url; }
    virtual void setLockerSearch(bool on) { (void)on; }
    virtual void loadChartBlockList() {}
    // A modal box captioned with the product name and an OK button.
    virtual void messageBox(const std::string& text) { (void)text; }

    // ---- settings
    virtual int numFilesSetting() { return 0; }

    // ---- logged-in look and parked commands
    virtual void setSearchEnabled(bool on) { (void)on; }
    virtual bool searchEnabled() { return false; }
    virtual void setTrayOnline(bool online) { (void)online; }
    virtual void showUserCount(int count) { (void)count; }
    // Shows the search page and runs the keyword already in the search box as a link search.
    virtual void runParkedSearch() {}
    // Shows the search page and opens the URL in its browser.
    virtual void openParkedJump(const std::string& url) { (void)url; }
    virtual void addJob(const std::string& command, const std::string& a1, const std::string& a2,
                        const std::string& a3) { (void)command; (void)a1; (void)a2; (void)a3; }
    virtual void importSongList(const std::string& list) { (void)list; }

    // ---- log-out: stop the workers and servers (each a no-op when not running)
    // Ends a keep-alive gate request under way and drops its reply (KeepAlive::Stop).
    virtual void stopKeepAlive() {}
    virtual void stopSearch() {}
    virtual void stopLibraryUpdate() {}
    // Asks the job thread to end and waits for it, pumping, at most about two seconds.
    virtual void stopJobThread() {}
    virtual void stopDownloads() {}
    virtual void savePlaylist() {}
    virtual void stopUdp() {}
    virtual void stopUploadServer() {}

    // ---- usage counters since the program started, and the transfer folders
    virtual int downloadsCompleted() { return 0; }
    virtual int uploadsCompleted() { return 0; }
    virtual int searchesStarted() { return 0; }
    virtual int libraryRecordCount() { return 0; }
    // Native folders; empty when unknown.
    virtual std::string downloadFolder() { return {}; }
    virtual std::string cacheFolder() { return {}; }
};

}  // namespace tn
