// skin_window_probe SKIN RESOURCE-PATH SECONDS: opens a skin window as a host would and keeps
// it up for a while, printing its window id (for screenshots and hand checks under X).

#include "platform/Text.h"
#include "platform/qt/WebEngine.h"
#include "skin/CSkinWindow.h"

#include <QApplication>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: skin_window_probe SKIN RESOURCE-PATH SECONDS\n";
        return 2;
    }
    tn::platform::PrepareWebEngine();
    QApplication app(argc, argv);
    using tn::com::Variant;
    auto window = tn::com::makeObject<tn::skin::CSkinWindow>();
    const auto text = [](const char* s) { return tn::platform::utf8ToUtf16(s).value_or(u""); };
    const tn::com::HRESULT h = window->Create(Variant(text(argv[1])), text(argv[2]), std::u16string(), 0, Variant::missing(),
                                              Variant::missing(), Variant(40), Variant(40), Variant::missing(),
                                              Variant::missing(), Variant::missing());
    int32_t id = 0;
    window->get_hWnd(&id);
    std::cout << "create hr=0x" << std::hex << uint32_t(h) << std::dec << " hwnd=" << id << std::endl;
    if (h != 0)
        return 1;
    QTimer::singleShot(std::atoi(argv[3]) * 1000, &app, &QCoreApplication::quit);
    app.exec();
    window->Close();
    QCoreApplication::processEvents();
    return 0;
}
