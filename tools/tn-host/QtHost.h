/*
 * Declares the Qt side of the host: QtHostLoop hands out its own event loop through loop() and
 * waits on a condition in runUntil(), while QtWindowTools carries out the window commands that
 * ScriptHost passes it through the WindowTools interface.
 */
#pragma once
// tn-host --qt: the application's event loop as the apartment loop, and the window commands.
// Construct after the QApplication, on its thread.

#include "platform/qt/QtEventLoop.h"
#include "platform/qt/QtUiPump.h"
#include "tools/tn-host/HostLoop.h"
#include "tools/tn-host/ScriptHost.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace tn::host {

class QtHostLoop final : public HostLoop {
public:
    QtHostLoop();
    ~QtHostLoop() override;
    QtHostLoop(const QtHostLoop&) = delete;
    QtHostLoop& operator=(const QtHostLoop&) = delete;

    platform::EventLoop& loop() override { return loop_; }
    bool runUntil(const std::function<bool()>& done, uint32_t timeoutMs) override;

private:
    // Declared before loop_, so it is constructed first and destroyed last.
    platform::qt::QtUiPump pump_;
    platform::qt::QtEventLoop loop_;
    platform::EventLoop* previous_;
};

class QtWindowTools final : public WindowTools {
public:
    ~QtWindowTools() override;

    int32_t hostWindow(const std::string& title, int x, int y, int width, int height) override;
    Outcome state(int32_t window) override;
    Outcome sysclose(int32_t window) override;
    Outcome pixel(int32_t window, int x, int y) override;
    Outcome screenshot(int32_t window, const std::string& file) override;
    Outcome drop(int32_t window, int x, int y, const std::vector<std::string>& files) override;
    Outcome mouse(int32_t window, const std::string& action, int x, int y, int delta) override;
    Outcome key(int32_t window, const std::string& action, int vk) override;
    Outcome timer(int32_t window, uint32_t id, uint32_t ms) override;

private:
    // A QPointer turns null when its widget is destroyed elsewhere, so an entry must be tested
    // before use; it does not own the widget.
    std::vector<QPointer<QWidget>> hostWindows_;
};

}  // namespace tn::host
