/*
 * Supplies the peer ports, which environment variables can override, and the common page layout
 * with a user count at its foot.
 */
#include "gui/main/PageShell.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cstdlib>
#include <string>

#include "shell/ServiceConstants.h"
#include "ui/Text.h"

namespace tn::forms {

namespace {

// The whole value must be a number from 1 to 65535; "0", "80x" and "70000" all give the fallback.
int portFrom(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long port = std::strtol(v, &end, 10);
    return *end == '\0' && port > 0 && port < 65536 ? int(port) : fallback;
}

}  // namespace

int PeerUdpPort() { return portFrom("TAVENORA_UDP_PORT", service::kUdpPort); }
int PeerTcpPort() { return portFrom("TAVENORA_TCP_PORT", service::kTcpPort); }

// The stretch pushes the label to the bottom. The page owns the label, so callers must not delete
// it.
QLabel* MakePageShell(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->addStretch(1);
    auto* status = new QLabel(UserCountText(0), page);
    status->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(status);
    return status;
}

QString UserCountText(int count) { return ui::U("접속자수: ") + QString::number(count); }

}  // namespace tn::forms
