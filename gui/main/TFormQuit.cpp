#include "gui/main/TFormQuit.h"

#include <unistd.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/qt/WebEngine.h"
#include "sharing/MtpServer.h"
#include "ui/Fonts.h"
#include "ui/Text.h"

namespace tn::forms {

TFormQuit* FormQuit = nullptr;

namespace {

const char* const kBusyText = "파일을 내려받거나 올려주고 있는 중 입니다.";

QLabel* line(QWidget* parent, const char* text, bool bold) {
    auto* label = new QLabel(ui::U(text), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(ui::Gulim(12, bold));
    return label;
}

}  // namespace

TFormQuit::TFormQuit(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Timer(new QTimer(this)) {
    setWindowTitle(ui::U("종료"));
    setFixedSize(380, 205);

    auto* layout = new QVBoxLayout(this);
    PanelText = line(this, kBusyText, false);
    PanelText->setFrameShape(QFrame::StyledPanel);
    PanelText->setMinimumHeight(30);
    layout->addWidget(PanelText);

    auto* point = new QFrame(this);
    point->setObjectName(QStringLiteral("Panel_TavePoint"));
    point->setFrameShape(QFrame::StyledPanel);
    point->setAutoFillBackground(true);
    QPalette note = point->palette();
    note.setColor(QPalette::Window, QColor(0xff, 0xfb, 0xe0));
    point->setPalette(note);
    auto* pointLayout = new QVBoxLayout(point);
    pointLayout->setSpacing(2);
    pointLayout->addWidget(line(point, "((잠깐))", true));
    pointLayout->addWidget(line(point, "공유하신 분 중 매일 200분께 Tavenora 상품권 드려요!", true));
    pointLayout->addWidget(line(point, "공유를 원하시면 Tavenora를  켜놓으세요~", false));
    layout->addWidget(point);

    PanelA = new QWidget(this);
    auto* a = new QHBoxLayout(PanelA);
    a->setContentsMargins(0, 0, 0, 0);
    ButtonAutoQuit = new QPushButton(ui::U("파일전송을 다 마친후 자동종료"), PanelA);
    a->addWidget(ButtonAutoQuit);
    layout->addWidget(PanelA);

    auto* b = new QHBoxLayout();
    ButtonQuitNow = new QPushButton(ui::U("지금 바로 종료"), this);
    ButtonCancel = new QPushButton(ui::U("종료 취소"), this);
    ButtonCancel->setFont(ui::Gulim(12, true));
    b->addWidget(ButtonQuitNow);
    b->addWidget(ButtonCancel);
    layout->addLayout(b);

    Timer->setInterval(3000);
    connect(Timer, &QTimer::timeout, this, &TFormQuit::TimerTimer);
    connect(ButtonQuitNow, &QPushButton::clicked, this, &TFormQuit::ButtonQuitNowClick);
    connect(ButtonAutoQuit, &QPushButton::clicked, this, &TFormQuit::ButtonAutoQuitClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormQuit::ButtonCancelClick);

    TransfersActive = [] { return sharing::mtp_active_upload_count() > 0; };
    ExitProcess = [](int code) {
        // _exit leaves the web engine running to the end: its helpers go first.
        platform::EndWebEngineHelpers();
        ::_exit(code);
    };
    RefuseConnections = [](bool on) { sharing::mtp_set_refuse_connections(on); };
}

void TFormQuit::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // A frame of its own: without a window manager's frame it still stands apart.
    QPainter painter(this);
    painter.setPen(QColor(0x1c, 0x2e, 0x62));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFormQuit::PrepareForShow(bool transfersRunning) {
    PanelText->setVisible(transfersRunning);
    ButtonAutoQuit->setVisible(transfersRunning);
}

void TFormQuit::ButtonQuitNowClick() {
    if (quitting_) return;
    quitting_ = true;
    try {
        quitPending = 1;
        Timer->stop();
        hide();
        if (SaveSettingsAndLogout) SaveSettingsAndLogout();
    } catch (...) {
        // Whatever failed, the program ends as the user asked.
    }
    ExitProcess(0);
}

void TFormQuit::ButtonAutoQuitClick() {
    quitPending = 1;
    PanelA->hide();
    PanelText->setText(ui::U("파일전송이 끝나길 기다리고 있습니다."));
    if (RefuseConnections) RefuseConnections(true);
    Timer->start();
}

void TFormQuit::ButtonCancelClick() {
    quitPending = 0;
    Timer->stop();
    if (RefuseConnections) RefuseConnections(false);
    hide();
    PanelA->show();
    PanelText->setText(ui::U(kBusyText));
}

void TFormQuit::TimerTimer() {
    if (TransfersActive && TransfersActive()) return;
    ButtonQuitNowClick();
}

}  // namespace tn::forms
