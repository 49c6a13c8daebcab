#pragma once
// What the page windows share until each page is built: the peer ports, and a plain look (the
// page's name and its user-count line). UI thread.

#include <QString>

class QLabel;
class QWidget;

namespace tn::forms {

// The peer ports: 7674 (UDP) and 7675 (TCP), or TAVENORA_UDP_PORT / TAVENORA_TCP_PORT (tests).
int PeerUdpPort();
int PeerTcpPort();

// Lays out a page's name over the page; returns the status line ("접속자수: " ...).
QLabel* MakePageShell(QWidget* page, const QString& name);
// "접속자수: " and the count.
QString UserCountText(int count);

}  // namespace tn::forms
