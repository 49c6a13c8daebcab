#pragma once
// The log-in status window: holds the session record (LoginSession) with its UDP server
// (created suspended, listening from the session's start) and its background job thread, and
// is the program's status pop-up (a StatusView): a small borderless window on top of the others
// with a title and a message line, hidden again by its 1,000 ms timer. UI thread only.

#include <QWidget>

#include <memory>

#include "shell/LoginSession.h"
#include "sharing/TUDPServer.h"

class QLabel;
class QTimer;

namespace tn::sharing {
class TBackgroundJob;
}

namespace tn::forms {

class TFormLogin : public QWidget, public StatusView {
    Q_OBJECT
public:
    // datagrams: where the UDP server hands each received datagram (the search page).
    TFormLogin(sharing::TUDPServer::Handler datagrams, const QString& backgroundPicture, QWidget* parent = nullptr);
    ~TFormLogin() override;

    LoginSession Session;
    sharing::TUDPServer Udp;
    // Running from construction until the log-out stops it (then null).
    sharing::TBackgroundJob* Jobs = nullptr;
    QTimer* Timer;  // 1,000 ms, on while a session runs
    QLabel* LabelTitle;
    QLabel* Label;

    // Where the pop-up centres itself.
    QWidget* MainWindow = nullptr;

    void ListenUdp();
    void StopJobThread();
    void TimerTimer();

    // StatusView
    void setTexts(const std::string& message, const std::string& title) override;
    void setVisible(bool visible) override;
    void setCaption(const std::string& caption) override;
    void centreOverMain() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString backgroundPath_;
    QPixmap background_;
};

extern TFormLogin* FormLogin;

}  // namespace tn::forms
