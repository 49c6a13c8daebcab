// tn-empty-window: the least a Qt program does to show a window others find on the window bus:
// one empty QWidget registered as "TEmptyWindow" / "Tavenora", visible once shown. The start-up
// benchmark's yardstick. Ends on SIGTERM.

#include <QApplication>
#include <QWidget>

#include "platform/WinBus.h"
#include "platform/qt/QtUiPump.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tn::platform::qt::QtUiPump pump;
    tn::platform::BusWindow bus("TEmptyWindow", "Tavenora",
                                [](const tn::platform::BusMessage&) -> tn::platform::LRESULT { return 0; });
    QWidget window;
    window.resize(792, 518);
    window.show();
    bus.setVisible(true);
    return app.exec();
}
