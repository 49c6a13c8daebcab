#pragma once
// What an element asks of the skin window it is attached to: one call per request (capture,
// cursor, click, timers, repaint, system moves). The window implements it; tests record it.
// Everything on the window's thread.

#include <QCursor>
#include <QPoint>
#include <QRect>

#include <cstdint>

class QWidget;

namespace tn::skin {

class CSkinElementBase;
class CSkinMenu;

// What an element simulating a non-client part asks of the window on a mouse button.
enum class NcMouse { LeftDown, RightDown, RightUp };

class ISkinSite {
public:
    // Mouse capture for an element (null: release), and its return.
    virtual void BeginCapture(CSkinElementBase* element) = 0;
    virtual void EndCapture(CSkinElementBase* element) = 0;
    // The layout did not fit: the window may grow (when it sizes itself).
    virtual void RequestAutoSize() = 0;
    virtual void SetSkinCursor(const QCursor& cursor) = 0;
    // Hover is to be checked again at the cursor (an element appeared or went).
    virtual void RecheckHover() = 0;
    // The background picture is stale.
    virtual void ResetCache() = 0;
    // An element was clicked: the window raises OnElementClick.
    virtual void ElementClick(CSkinElementBase* element) = 0;
    // Element timers: an id (0 for none), ticking OnElementTimer; ids are never reused.
    virtual uint32_t SetElementTimer(CSkinElementBase* element, uint32_t intervalMs) = 0;
    virtual void KillElementTimer(uint32_t id) = 0;
    // Repaint of a client rectangle.
    virtual void InvalidateRect(const QRect& rect) = 0;
    // The window's handle (0 while it has none), and the repaint of a whole window of this
    // process by its handle (an embedded skin's own window).
    virtual int32_t WindowHandle() const = 0;
    virtual void InvalidateWindow(int32_t handle) = 0;

    // The window's state and the system commands a simulated part gives.
    virtual bool IsMaximized() const = 0;
    virtual bool HasMaxButton() const = 0;
    virtual void Minimize() = 0;
    virtual void Maximize() = 0;
    virtual void Restore() = 0;
    virtual void PostClose() = 0;
    // A button on a simulated non-client part (`code`, the hit codes) at a client point: the
    // system moves or sizes the window.
    virtual void NcButton(NcMouse kind, int code, QPoint clientPoint) = 0;
    virtual bool CursorInClient() const = 0;
    // Pops a menu up at a screen point once the current message is done; false while another
    // menu is waiting to show.
    virtual bool ShowPendingMenu(CSkinMenu* menu, QPoint screen) = 0;
    // The widget the windowed elements' controls are children of (client coordinates); null
    // while the window has none.
    virtual QWidget* ControlParent() = 0;

protected:
    ~ISkinSite() = default;
};

}  // namespace tn::skin
