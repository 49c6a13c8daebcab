/*
 * Connects the download queue and the upload server to the page. SetLibrary and SetFolders store
 * what is to be served, and StartUploadServer hands it to the server, so they come first. Each
 * timer tick then refreshes the nick and advances the queue. Some page requests are only appended
 * to Recorded.
 */
#include "sharing/forms/TFormGive.h"

#include <QLabel>
#include <QTimer>

#include <cstdio>

#include "platform/Folders.h"
#include "platform/qt/QtEventLoop.h"
#include "shell/Utility.h"
#include "sharing/ImportSongList.h"
#include "sharing/MtpServer.h"
#include "sharing/forms/PageShell.h"

namespace tn::forms {

TFormGive* FormGive = nullptr;

TFormGive::TFormGive(QWidget* parent)
    : QWidget(parent), Queue(sharing::DownloadSettings{}), Timer(new QTimer(this)),
      loop_(std::make_unique<platform::qt::QtEventLoop>()) {
    InitTextScrambler();
    setWindowTitle(QStringLiteral("TRANSFER"));
    status_ = MakePageShell(this);
    // Only the interval is set here; the queue does not advance until the timer is started
    // elsewhere.
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TFormGive::TimerTimer);
    Queue.view = this;
    Queue.settings().peerPort = static_cast<uint16_t>(PeerTcpPort());
}

// Runs before the members are destroyed, so the queue and loop_, which the server holds as a raw
// pointer, still exist during both stops.
TFormGive::~TFormGive() {
    Queue.StopAll();
    sharing::mtp_stop_service();
}

// Keeps the pointer without owning it, so the library must outlive its use here. This call does
// not update a running server; the next StartUploadServer does.
void TFormGive::SetLibrary(CMP3Database* library, const std::string& libraryFile) {
    library_ = library;
    libraryFile_ = libraryFile;
    Queue.libraryDb = library;
}

void TFormGive::SetFolders(const std::string& downloadFolder, const std::string& cacheFolder) {
    Queue.settings().downloadFolder = downloadFolder;
    Queue.settings().cacheFolder = cacheFolder;
}

// May be called again: a running server is not restarted but gets the current library and folders.
// When the port cannot be opened, it returns false before handing over either.
bool TFormGive::StartUploadServer() {
    sharing::MtpServiceParams params;
    params.loop = loop_.get();
    params.port = static_cast<uint16_t>(PeerTcpPort());
    params.webRoot = (platform::userDataDir() / "__http__").string();
    if (!sharing::mtp_server().running() && !sharing::mtp_start_service(params)) {
        std::fprintf(stderr, "tavenora: cannot listen on TCP port %d\n", PeerTcpPort());
        return false;
    }
    sharing::mtp_set_library_file(libraryFile_);
    sharing::mtp_set_library_database(library_);
    sharing::mtp_server().setServedFolders({Queue.settings().downloadFolder, Queue.settings().cacheFolder});
    return true;
}

void TFormGive::StopUploadServer() { sharing::mtp_stop_service(); }

void TFormGive::ImportSongList(const std::string& list) { sharing::ImportSongList(list, Queue); }

void TFormGive::LoadChartBanWords() { Recorded.push_back("chart ban words"); }

void TFormGive::ClearDownloadList() { Recorded.push_back("clear downloads"); }

void TFormGive::RemoveTakeRow(const std::string& name, const std::string& status) {
    Recorded.push_back("remove take row " + name + " " + status);
}

void TFormGive::ShowUserCount(int count) { status_->setText(UserCountText(count)); }

bool TFormGive::DownloadsRunning() const {
    for (const sharing::TDownload* d : Queue.slots())
        if (d && d->Running()) return true;
    return false;
}

void TFormGive::TimerTimer() {
    // The nick is copied before Tick so that this tick already uses the current one; calling an
    // empty std::function would throw.
    if (Nick) Queue.settings().nick = Nick();
    Queue.Tick();
}

}  // namespace tn::forms
