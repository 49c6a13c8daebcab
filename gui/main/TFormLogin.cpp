#include "gui/main/TFormLogin.h"

#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include <cstdio>

#include "gui/main/PageShell.h"
#include "sharing/TBackgroundJob.h"
#include "ui/Fonts.h"
#include "ui/Text.h"

namespace tn::forms {

TFormLogin* FormLogin = nullptr;

TFormLogin::TFormLogin(sharing::TUDPServer::Handler datagrams, const QString& backgroundPicture, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Udp(std::move(datagrams)),
      Timer(new QTimer(this)),
      LabelTitle(new QLabel(ui::U("Tavenora 상태"), this)),
      Label(new QLabel(QStringLiteral("TAVENORA"), this)),
      backgroundPath_(backgroundPicture) {
    setFixedSize(380, 100);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette navy = palette();
    navy.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(navy);
    setAutoFillBackground(true);
    // A rectangle with cut corners.
    QRegion shape(0, 2, 380, 96);
    shape += QRegion(2, 0, 376, 1);
    shape += QRegion(1, 1, 378, 1);
    shape += QRegion(1, 98, 378, 1);
    shape += QRegion(2, 99, 376, 1);
    setMask(shape);

    LabelTitle->move(52, 12);
    LabelTitle->setFont(ui::Gulim(13, true));
    auto colour = [](QLabel* label, QColor c) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, c);
        label->setPalette(p);
    };
    colour(LabelTitle, QColor(0xdf, 0xe8, 0xff));
    LabelTitle->resize(310, 16);
    // The pop-up shows peers' file names: never as markup.
    LabelTitle->setTextFormat(Qt::PlainText);
    Label->setTextFormat(Qt::PlainText);
    Label->setGeometry(16, 60, 349, 18);
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Label->setFont(ui::Gulim(13, true));
    colour(Label, Qt::white);

    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TFormLogin::TimerTimer);
    Session.status.setView(this);
    Jobs = sharing::TBackgroundJob::Create(Session);
}

TFormLogin::~TFormLogin() {
    Session.status.setView(nullptr);
    Udp.StopUdp();
    StopJobThread();
}

void TFormLogin::ListenUdp() {
    if (!Udp.ListenUdp(PeerUdpPort())) std::fprintf(stderr, "tavenora: cannot listen on UDP port %d\n", PeerUdpPort());
}

void TFormLogin::StopJobThread() {
    if (Jobs) Jobs->Stop();
    Jobs = nullptr;
}

void TFormLogin::TimerTimer() { Session.status.TimerTick(); }

void TFormLogin::setTexts(const std::string& message, const std::string& title) {
    Label->setText(ui::FromAnsi(message));
    LabelTitle->setText(ui::FromAnsi(title));
    Label->repaint();
    LabelTitle->repaint();
}

void TFormLogin::setVisible(bool visible) {
    if (visible == isVisible()) return;
    QWidget::setVisible(visible);
    if (visible) repaint();
}

void TFormLogin::setCaption(const std::string& caption) { setWindowTitle(ui::FromAnsi(caption)); }

void TFormLogin::centreOverMain() {
    if (!MainWindow) return;
    const QRect main = MainWindow->frameGeometry();
    // Truncating toward zero, as the start-up computes it.
    move(main.left() + (main.width() - width()) / 2, main.top() + (main.height() - height()) / 2);
}

void TFormLogin::paintEvent(QPaintEvent*) {
    // Read when first needed: the pop-up costs the start nothing.
    if (!backgroundPath_.isEmpty()) {
        background_.load(backgroundPath_, "BMP");
        backgroundPath_.clear();
    }
    QPainter painter(this);
    if (!background_.isNull()) painter.drawPixmap(rect(), background_);
}

}  // namespace tn::forms
