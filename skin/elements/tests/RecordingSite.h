/*
 * Stands in for the window side of the elements, so tests can drive them by hand. Requests that
 * matter to a test are appended to `calls` as text, while capture, cursor and timers are also kept
 * as state to inspect. The public flags are inputs: a test sets them before the element asks.
 * Nothing here runs on its own, so a test must deliver timer ticks and mouse events itself.
 */
#pragma once
// A window stand-in that records what elements ask of it, one line per call.

#include "skin/elements/CSkinElementBase.h"

#include <map>
#include <string>
#include <vector>

namespace tn::skin::testing {

class RecordingSite final : public ISkinSite {
public:
    std::vector<std::string> calls;
    bool maximized = false;
    bool maxButton = true;
    bool cursorInClient = true;
    QCursor cursor;
    CSkinElementBase* captured = nullptr;
    uint32_t lastTimer = 0;
    std::map<uint32_t, uint32_t> timers;  // live element timers: id -> interval

    // Gives "?" for a null element or one whose name is not a string.
    std::string Name(CSkinElementBase* e) const
    {
        return e && e->NameValue().vt() == com::VT_BSTR ? std::string(e->NameValue().bstrVal().begin(), e->NameValue().bstrVal().end()) : "?";
    }
    void BeginCapture(CSkinElementBase* e) override
    {
        calls.push_back("capture " + Name(e));
        captured = e;
    }
    void EndCapture(CSkinElementBase* e) override
    {
        calls.push_back("endcapture " + Name(e));
        // Only the current holder gets `OnCaptureLost`; a call from another element is just
        // logged. `captured` is cleared before the callback, so an `EndCapture` made from inside
        // it cannot recurse.
        if (e == captured) {
            captured = nullptr;
            e->OnCaptureLost();
        }
    }
    void RequestAutoSize() override { calls.push_back("autosize"); }
    void SetSkinCursor(const QCursor& c) override
    {
        cursor = c;
        calls.push_back("cursor " + std::to_string(int(c.shape())));
    }
    void RecheckHover() override { calls.push_back("recheck"); }
    void ResetCache() override { calls.push_back("resetcache"); }
    void ElementClick(CSkinElementBase* e) override { calls.push_back("click " + Name(e)); }
    uint32_t SetElementTimer(CSkinElementBase*, uint32_t interval) override
    {
        // Ids start at 1 because of the pre-increment, so 0 in `lastTimer` means that no timer was
        // ever requested.
        timers[++lastTimer] = interval;
        return lastTimer;
    }
    void KillElementTimer(uint32_t id) override { timers.erase(id); }
    void InvalidateRect(const QRect&) override {}
    int32_t WindowHandle() const override { return 0; }
    void InvalidateWindow(int32_t) override {}
    bool IsMaximized() const override { return maximized; }
    bool HasMaxButton() const override { return maxButton; }
    void Minimize() override { calls.push_back("minimize"); }
    void Maximize() override { calls.push_back("maximize"); }
    void Restore() override { calls.push_back("restore"); }
    void PostClose() override { calls.push_back("close"); }
    void NcButton(NcMouse kind, int code, QPoint p) override
    {
        calls.push_back("nc " + std::to_string(int(kind)) + " " + std::to_string(code) + " " + std::to_string(p.x()) +
                        "," + std::to_string(p.y()));
    }
    bool CursorInClient() const override { return cursorInClient; }
    bool ShowPendingMenu(CSkinMenu*, QPoint) override
    {
        calls.push_back("menu");
        return true;
    }
    QWidget* ControlParent() override { return nullptr; }
};

}  // namespace tn::skin::testing
