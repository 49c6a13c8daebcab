/*
 * Shows a dark page with a title label; its skin, playlist and display requests just append a line
 * to Recorded, in the order they arrive.
 */
#include "player/forms/TFormPlayer.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tn::forms {

TFormPlayer* FormPlayer = nullptr;

TFormPlayer::TFormPlayer(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("PLAYER"));
    resize(kDesignWidth, 400);
    // A child widget does not fill its own background by default, so the Window colour set below
    // would otherwise not show.
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(20, 28, 58));
    dark.setColor(QPalette::WindowText, QColor(207, 216, 240));
    setPalette(dark);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QStringLiteral("PLAYER"), this);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(name);
    // The stretch takes the spare height and keeps the label at the top.
    layout->addStretch(1);
}

void TFormPlayer::LoadSkin(const std::string& name) {
    SkinName = name;
    Recorded.push_back("skin " + name);
}

void TFormPlayer::LoadPlaylist() { Recorded.push_back("load playlist"); }
void TFormPlayer::SavePlaylist() { Recorded.push_back("save playlist"); }
void TFormPlayer::PaintDisplay() { Recorded.push_back("paint display"); }

}  // namespace tn::forms
