#pragma once
// The windowed variant of the element base: an element that is a real control (a child widget
// of the skin window) instead of being drawn by the window. The control is made in
// CreateElementWindow from the stored flags and the type's creation parameters, placed by the
// layout and read back for enabled, border and client edge; the window's style words are kept
// on the widget itself. The skin window's own hit test never finds such an element: the
// control takes its mouse and keys (keys still reach the window's preview).

#include "platform/com/Events.h"
#include "skin/elements/CSkinElementBase.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QEvent;


namespace tn::skin {

// Window style bits (the system's values) the windowed elements keep.
inline constexpr uint32_t kWsTabStop = 0x00010000;
inline constexpr uint32_t kWsGroup = 0x00020000;
inline constexpr uint32_t kWsHScroll = 0x00100000;
inline constexpr uint32_t kWsVScroll = 0x00200000;
inline constexpr uint32_t kWsBorder = 0x00800000;
inline constexpr uint32_t kWsDisabled = 0x08000000;
inline constexpr uint32_t kWsVisible = 0x10000000;
inline constexpr uint32_t kWsChild = 0x40000000;
inline constexpr uint32_t kWsExClientEdge = 0x00000200;
inline constexpr uint32_t kWsExAcceptFiles = 0x00000010;

// A text as a control shows it: through the Korean code page, as the system's ANSI window
// text did (what it cannot spell becomes "?"), and back.
QString AnsiWindowText(std::u16string_view text);
BStr FromWindowText(const QString& text);

// The style words kept on a control (0 for a widget that is not an element's control).
uint32_t ControlStyle(const QWidget* control);
uint32_t ControlExStyle(const QWidget* control);

class CSkinWindowedBase : public CSkinElementBase {
public:
    explicit CSkinWindowedBase(ISkinElement* own) : CSkinElementBase(own) {}
    ~CSkinWindowedBase() override;

    // ---- operations of the element base
    void MoveElement(const QRect& rect, bool repaint) override;
    bool CreateElementWindow(ISkinSite* site) override;
    void Invalidate() override;
    CSkinElementBase* HitTest(QPoint) override { return nullptr; }
    void DestroyElementWindow() override;
    // The control's place in the skin window's client area; (0, 0, 0, 0) without a control.
    QRect GetElementRect() const override;
    void ShowElementWindow(bool show) override;
    void SetVisible(bool show) override;
    bool IsEnabled() const override;
    void SetEnabled(bool enable) override;
    bool GetBorder() const override;
    void SetBorder(bool border) override;
    bool GetClientEdge() const override;
    void SetClientEdge(bool edge) override;
    void SetElementFont(CSkinFontResource* font) override;

    // ---- what each type gives
    // The window text and the type's style bits beyond the kept style; false ends creation.
    virtual bool GetCreateParams(BStr& text, uint32_t& style, uint32_t& exStyle) = 0;
    // Makes the type's control as a child of `parent` (not yet placed nor shown).
    virtual QWidget* MakeControl(QWidget* parent, const QString& text, uint32_t style) = 0;
    // After the control exists (the type applies what waited for it).
    virtual void ControlCreated() {}
    // Before the control goes: the type drops what points at it.
    virtual void ControlGoing() {}
    // Events of the control (focus, hover...), before the control sees them; true eats one.
    virtual bool ControlEvent(QEvent* event);
    // The event interface its events go to.
    virtual const com::ConnectionPoint& EventPoint() const = 0;

    // Raises an event of the element to every sink in order; the first failure stops it.
    HRESULT InvokeSinkHelper(DISPID id, std::vector<Variant> args = {});
    // The control, or null without one.
    QWidget* Control() const { return control_.data(); }
    HRESULT GetHwnd(int32_t* out) const;
    // The kept style word: the type's style bits the control is made with.
    uint32_t Style() const { return style_; }
    // The live style words (the stored flags' view without a control).
    void SetControlStyle(uint32_t style);
    void SetControlExStyle(uint32_t exStyle);

protected:
    // The kept style word's bits under `mask` become those of `bits`; with a control, its style
    // word's too, for the bits of `live` only.
    void SetStyleBits(uint32_t mask, uint32_t bits, uint32_t live);
    // The kept extended style word's bits under `mask` become those of `bits`, for the next control.
    void SetExStyleBits(uint32_t mask, uint32_t bits) { exStyle_ = (exStyle_ & ~mask) | (bits & mask); }
    // Shows border and client edge as the live style words say.
    virtual void ApplyFrame();
    // Lets the control go (the final class calls it from its destructor, while the type's
    // ControlGoing still runs).
    void DestroyControl();

private:
    class EventLink;
    QPointer<QWidget> control_;
    QPointer<QObject> link_;  // an EventLink, a child of the control
    uint32_t style_ = 0;
    uint32_t exStyle_ = 0;
};

}  // namespace tn::skin
