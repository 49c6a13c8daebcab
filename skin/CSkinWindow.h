#pragma once
// The skin window object: a host creates it, connects to its events and calls Create, which
// reads a skin description, builds the element tree of one of its windows and makes the
// window (a top-level QWidget, or a child of the host's widget), optionally running a modal
// loop until it closes. The window paints its elements double buffered, routes the mouse to
// them, shapes itself by its background and raises the events.
//
// Apartment object: it, its widget, its events and its modal loop live on the thread that made
// it, which must have the QApplication. While its widget exists the widget holds a reference,
// so a host may drop its own references to a non-modal window.

#include "platform/com/Events.h"
#include "platform/com/Registration.h"
#include "platform/com/Site.h"
#include "skin/elements/CSkinFrame.h"
#include "skin/include/TavenoraSkin.h"
#include "skin/resources/CSkinMenu.h"
#include "skin/resources/CSkinResources.h"

#include <QBasicTimer>
#include <QImage>
#include <QPointer>
#include <QRegion>

#include <functional>
#include <map>
#include <optional>

class QEventLoop;
class QPainter;
class QWidget;

namespace tn::skin {

const com::CoClassInfo& SkinWindowClass();
const com::CoClassInfo& SkinQueryCloseParamClass();
com::RegScript SkinExtraRecords(const std::string& modulePath);
// Whether this process made a skin widget: Qt then holds code of the library for good.
bool SkinMadeWidget();

class SkinWidget;

class CSkinWindow final
    : public com::ComObject<CSkinWindow, com::DispatchImpl<ISkinWindow>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinWindowClass>, com::ObjectWithSiteImpl,
                            com::SupportErrorInfoImpl<ISkinWindow>>,
      public ISkinSite {
public:
    explicit CSkinWindow(com::ComModule& module);
    CSkinWindow();
    ~CSkinWindow() override;

    // ---- ISkinWindow
    HRESULT get_name(BStr* out) override;
    HRESULT get_windowFrame(IDispatch** out) override;
    HRESULT get_title(BStr* out) override;
    HRESULT put_title(const BStrArg& value) override;
    HRESULT get_hWnd(int32_t* out) override;
    HRESULT get_enabled(VARIANT_BOOL* out) override;
    HRESULT put_enabled(VARIANT_BOOL value) override;
    HRESULT get_visible(VARIANT_BOOL* out) override;
    HRESULT put_visible(VARIANT_BOOL value) override;
    HRESULT get_windowState(BStr* out) override;
    HRESULT put_windowState(const BStrArg& value) override;
    HRESULT get_left(int32_t* out) override;
    HRESULT put_left(int32_t value) override;
    HRESULT get_top(int32_t* out) override;
    HRESULT put_top(int32_t value) override;
    HRESULT get_width(int32_t* out) override;
    HRESULT put_width(int32_t value) override;
    HRESULT get_height(int32_t* out) override;
    HRESULT put_height(int32_t value) override;
    HRESULT get_normalLeft(int32_t* out) override;
    HRESULT get_normalTop(int32_t* out) override;
    HRESULT get_normalWidth(int32_t* out) override;
    HRESULT get_normalHeight(int32_t* out) override;
    HRESULT get_closed(VARIANT_BOOL* out) override;
    HRESULT get_topMost(VARIANT_BOOL* out) override;
    HRESULT put_topMost(VARIANT_BOOL value) override;
    HRESULT get_movable(VARIANT_BOOL* out) override;
    HRESULT put_movable(VARIANT_BOOL value) override;
    HRESULT get_resizable(VARIANT_BOOL* out) override;
    HRESULT put_resizable(VARIANT_BOOL value) override;
    HRESULT get_maxButton(VARIANT_BOOL* out) override;
    HRESULT put_maxButton(VARIANT_BOOL value) override;
    HRESULT get_minButton(VARIANT_BOOL* out) override;
    HRESULT put_minButton(VARIANT_BOOL value) override;
    HRESULT get_systemMenu(VARIANT_BOOL* out) override;
    HRESULT put_systemMenu(VARIANT_BOOL value) override;
    HRESULT get_ncArea(VARIANT_BOOL* out) override;
    HRESULT put_minWidth(int32_t value) override;
    HRESULT put_minHeight(int32_t value) override;
    HRESULT get_autoRegion(VARIANT_BOOL* out) override;
    HRESULT put_autoRegion(VARIANT_BOOL value) override;
    HRESULT get_outsideColor(Variant* out) override;
    HRESULT put_outsideColor(const Variant& value) override;
    HRESULT get_icon(BStr* out) override;
    HRESULT put_icon(const BStrArg& value) override;
    HRESULT get_param(Variant* out) override;
    HRESULT put_param(const Variant& value) override;
    HRESULT get_windowRect(IDispatch** out) override;
    HRESULT get_clientRect(IDispatch** out) override;
    HRESULT get_normalRect(IDispatch** out) override;
    HRESULT get_contextMenu(BStr* out) override;
    HRESULT put_contextMenu(const BStrArg& value) override;
    HRESULT get_transparent(VARIANT_BOOL* out) override;
    HRESULT put_transparent(VARIANT_BOOL value) override;
    HRESULT get_transparency(int32_t* out) override;
    HRESULT put_transparency(int32_t value) override;
    HRESULT get_keyPreview(VARIANT_BOOL* out) override;
    HRESULT put_keyPreview(VARIANT_BOOL value) override;
    HRESULT get_autoSize(VARIANT_BOOL* out) override;
    HRESULT put_autoSize(VARIANT_BOOL value) override;
    HRESULT Create(const Variant& xmlSource, const BStrArg& resourcePath, const BStrArg& windowName, int32_t hwndParent,
                   const Variant& modal, const Variant& visible, const Variant& left, const Variant& top,
                   const Variant& width, const Variant& height, const Variant& windowState) override;
    HRESULT Move(int32_t left, int32_t top, const Variant& width, const Variant& height) override;
    HRESULT Resize(int32_t width, int32_t height) override;
    HRESULT Close() override;
    HRESULT SetFocus() override;
    HRESULT SetForeground() override;
    HRESULT FindElement(const BStrArg& name, const Variant& index, IDispatch** element) override;
    HRESULT FindElements(const BStrArg& name, IDispatch** elements) override;
    HRESULT ScreenToClient(int32_t* x, int32_t* y) override;
    HRESULT ClientToScreen(int32_t* x, int32_t* y) override;
    HRESULT CreateSkinMenu(const BStrArg& name, IDispatch** menu) override;
    HRESULT GetSkinMenu(const BStrArg& name, IDispatch** menu) override;
    HRESULT EnsureVisible() override;
    HRESULT EnsureVisibleEx(VARIANT_BOOL allCorners) override;

    // ---- ISkinSite
    void BeginCapture(CSkinElementBase* element) override;
    void EndCapture(CSkinElementBase* element) override;
    void RequestAutoSize() override;
    void SetSkinCursor(const QCursor& cursor) override;
    void RecheckHover() override;
    void ResetCache() override;
    void ElementClick(CSkinElementBase* element) override;
    uint32_t SetElementTimer(CSkinElementBase* element, uint32_t intervalMs) override;
    void KillElementTimer(uint32_t id) override;
    void InvalidateRect(const QRect& rect) override;
    int32_t WindowHandle() const override;
    void InvalidateWindow(int32_t handle) override;
    bool IsMaximized() const override;
    bool HasMaxButton() const override { return maxButton_; }
    void Minimize() override;
    void Maximize() override;
    void Restore() override;
    void PostClose() override;
    void NcButton(NcMouse kind, int code, QPoint clientPoint) override;
    bool CursorInClient() const override;
    bool ShowPendingMenu(CSkinMenu* menu, QPoint screen) override;
    QWidget* ControlParent() override;

    // ---- for the widget and for tests
    QWidget* Widget() const;
    CSkinFrame* RootFrame() const { return root_.get(); }
    CSkinResources* Resources() const { return resources_.get(); }
    // Counts of the background drawn and of the shape set, since the object was made.
    int BackgroundPaints() const { return backgroundPaints_; }
    int RegionSets() const { return regionSets_; }
    bool Modal() const { return modal_; }
    CSkinElementBase* Hovered() const { return hoverBase_; }
    CSkinElementBase* Captured() const { return capturedBase_; }
    // The timer of a pending auto-size (0 when none): tests deliver its tick themselves.
    int AutoSizeTimer() const { return autoSizeTimer_.isActive() ? autoSizeTimer_.timerId() : 0; }
    // Runs before each element timer's tick; tests watch the ticks and re-enter with it.
    void SetTickObserver(std::function<void(uint32_t)> observer) { tickObserver_ = std::move(observer); }

    void PaintWindow(QPainter& painter, const QRect& update);
    void HandleClose();
    // The application is quitting: the window goes without events.
    void QuitClose();
    void HandleResize();
    void HandleMove(QPoint position);
    void HandleActivate(bool active, bool minimized);
    void HandleMouse(int kind, QPoint point, Qt::MouseButton button);
    void HandleMouseLeave();
    // The tooltip of the element at a client point, or none.
    void ShowToolTip(QPoint point, QPoint global);
    // Moves or sizes the window for a caption or border drag that reached `global`.
    void DragTo(QPoint global);
    // A key of the window, or of a child widget when `preview` (raised only with keyPreview).
    void HandleKey(bool down, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool preview = false);
    void HandleTimer(int id);
    // A host's timer set on the window's handle.
    void HandleHostTimer(uint32_t id);
    // The mouse grab ended other than by the element (hide, focus loss, another grab).
    void LoseCapture();
    // True when a handler set processed.
    bool HandleAppCommand(int32_t window, uint32_t lParam);
    // Tells the window manager the size limits of a framed window.
    void ApplySizeLimits();
    // The widget is going: the object is back to no window.
    void WidgetGone();
    // The widget is being deleted from outside (with its parent widget).
    void WidgetDestroyed(QWidget* widget);

private:
    struct Options;
    HRESULT BuildFromXml(const platform::xml::Node& window, int32_t hwndParent, const Options& options);
    HRESULT MakeWidget(int32_t hwndParent, const Options& options);
    void RunModalLoop();
    void DestroyWidget();
    void ApplyResizable();
    void LiftSizeLimits();
    void ApplyTransparency();
    void UpdateRegion();
    CSkinElementBase* ElementFromPoint(QPoint point, QPoint* relative);
    HRESULT Fire(DISPID id, std::vector<Variant> args);
    HRESULT NoWindow() const;
    // Sets or clears window flags of a top-level window, keeping its native window and geometry.
    void ChangeFlags(Qt::WindowFlags flags, bool on);
    // Moves or resizes the window as the position and size members do.
    HRESULT PlaceWindow(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                        std::optional<int> height);
    void ShowIcon();

    com::ConnectionPoint events_;
    QPointer<SkinWidget> widget_;
    com::ComPtr<CSkinWindow> self_;  // the widget's reference
    BStr name_;
    Variant param_;
    bool movable_ = true, resizable_ = true, ncArea_ = true, maxButton_ = true, minButton_ = true, systemMenu_ = true;
    int32_t minWidth_ = 0, minHeight_ = 0;
    // A caption or border drag of the window: its code, where it began and the window then.
    int dragCode_ = 0;
    QPoint dragFrom_;
    QRect dragRect_;
    com::ComPtr<CSkinFrame> root_;
    com::ComPtr<CSkinResources> resources_;
    com::ComPtr<ISkinElement> hover_, captured_;
    CSkinElementBase* hoverBase_ = nullptr;
    CSkinElementBase* capturedBase_ = nullptr;
    bool modal_ = false;
    QEventLoop* modalLoop_ = nullptr;
    bool keyPreview_ = false;
    BStr iconName_;
    com::ComPtr<CSkinIconResource> icon_;
    BStr contextMenuName_;
    com::ComPtr<CSkinMenu> contextMenu_;
    com::ComPtr<CSkinMenu> pendingMenu_;  // the menu waiting to pop up
    bool autoRegion_ = false;
    Variant outsideColorValue_;
    COLORREF outsideColor_ = MakeColorRef(255, 0, 255);
    bool autoSize_ = false;
    bool transparent_ = false;
    int32_t transparency_ = 0;
    QImage background_;
    bool painting_ = false;
    std::optional<QRegion> region_;
    int backgroundPaints_ = 0, regionSets_ = 0;
    struct ElementTimer {
        uint32_t interval;
        uint32_t due;  // tick count, compared by difference
        com::ComPtr<ISkinElement> element;
        CSkinElementBase* base;
    };
    std::map<uint32_t, ElementTimer> timers_;
    uint32_t lastTimerId_ = 0;
    QBasicTimer autoSizeTimer_, elementTick_;
    std::function<void(uint32_t)> tickObserver_;
};

}  // namespace tn::skin
