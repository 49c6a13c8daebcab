#pragma once
// What the page windows share until each page is built: the peer ports, and a plain look (an
// empty page with its user-count line). UI thread.

#include <QString>

class QLabel;
class QWidget;

namespace tn::forms {

// The peer ports: 7674 (UDP) and 7675 (TCP), or TAVENORA_UDP_PORT / TAVENORA_TCP_PORT (tests).
int PeerUdpPort();
int PeerTcpPort();

// Lays out an empty page with its status line ("접속자수: " ...) at the bottom; returns the line.
QLabel* MakePageShell(QWidget* page);
// "접속자수: " and the count.
QString UserCountText(int count);

}  // namespace tn::forms
