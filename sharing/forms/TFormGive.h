#pragma once
// The transfer page: owns the download queue, the upload server (the process's mtp_* server on
// this thread's Qt event loop) and the page's 1,000 ms timer. Until the page itself is built it
// draws nothing; what it is asked is recorded (Recorded). UI thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sharing/TransferQueue.h"

class CMP3Database;
class QLabel;
class QTimer;

namespace tn::platform::qt {
class QtEventLoop;
}

namespace tn::forms {

class TFormGive : public QWidget, public sharing::TransferView {
    Q_OBJECT
public:
    // Makes the process's request scrambler key (before any request of the log-in).
    explicit TFormGive(QWidget* parent = nullptr);
    ~TFormGive() override;

    sharing::TransferQueue Queue;
    QTimer* Timer;  // 1,000 ms, on while a session runs

    // Settings the configuration window applies and saves.
    int LGHeight = 100;
    bool SearchStatus = true;

    std::vector<std::string> Recorded;
    // The user name downloads announce (the session's nick).
    std::function<std::string()> Nick;

    // What the server serves: the library's database and file, the download and cache folders.
    void SetLibrary(CMP3Database* library, const std::string& libraryFile);
    void SetFolders(const std::string& downloadFolder, const std::string& cacheFolder);

    bool StartUploadServer();
    void StopUploadServer();
    void ImportSongList(const std::string& list);
    void LoadChartBanWords();
    // Empties the download list (at quit).
    void ClearDownloadList();
    // Deletes the last download row with this name (column 0) and status (column 2); the player
    // calls it when it removes a playlist entry.
    void RemoveTakeRow(const std::string& name, const std::string& status);
    void ShowUserCount(int count);
    // Downloads running in the 16 slots.
    bool DownloadsRunning() const;
    void TimerTimer();

private:
    std::unique_ptr<platform::qt::QtEventLoop> loop_;
    CMP3Database* library_ = nullptr;
    std::string libraryFile_;
    QLabel* status_;
};

extern TFormGive* FormGive;

}  // namespace tn::forms
