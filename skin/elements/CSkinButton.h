#pragma once
// The button element ("button"): a push button, check box or radio button; with a normal image
// an image button that paints its image by state (disabled, pressed, hovered, normal, each
// falling back to the normal one) with the description's caption on top. Radio buttons run in
// groups from a control marked "group" to the next one, in the order the window's controls
// were made.

#include "platform/com/Events.h"
#include "skin/elements/CSkinWindowedElement.h"
#include "skin/resources/SkinValues.h"

class QPainter;

namespace tn::skin {

const com::CoClassInfo& SkinButtonClass();

// Button style bits (the system's values).
inline constexpr uint32_t kBsAutoCheckBox = 0x3;
inline constexpr uint32_t kBsAutoRadioButton = 0x9;
inline constexpr uint32_t kBsOwnerDraw = 0xB;

class CSkinButton final
    : public com::ComObject<CSkinButton, SkinElementImpl<ISkinButton, CSkinWindowedBase>,
                            com::ConnectionPointContainerImpl, com::ProvideClassInfo2Impl<&SkinButtonClass>,
                            com::SupportErrorInfoImpl<ISkinButton>> {
public:
    CSkinButton();
    ~CSkinButton() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    bool GetCreateParams(BStr& text, uint32_t& style, uint32_t& exStyle) override;
    QWidget* MakeControl(QWidget* parent, const QString& text, uint32_t style) override;
    void ControlCreated() override;
    void ControlGoing() override;
    bool ControlEvent(QEvent* event) override;
    const com::ConnectionPoint& EventPoint() const override { return events_; }

    // ---- ISkinButton
    HRESULT get_type(BStr* out) override;
    HRESULT get_hWnd(int32_t* out) override { return GetHwnd(out); }
    HRESULT get_text(BStr* out) override;
    HRESULT put_text(const BStrArg& value) override;
    HRESULT get_checked(VARIANT_BOOL* out) override;
    HRESULT put_checked(VARIANT_BOOL value) override;
    HRESULT get_transparent(VARIANT_BOOL* out) override;
    HRESULT put_transparent(VARIANT_BOOL value) override;
    HRESULT get_color(Variant* out) override { return GetCopy(color_, out); }
    HRESULT put_color(const Variant& value) override;
    HRESULT get_bgcolor(Variant* out) override { return GetCopy(bgcolor_, out); }
    HRESULT put_bgcolor(const Variant& value) override;
    HRESULT get_group(VARIANT_BOOL* out) override;
    HRESULT put_group(VARIANT_BOOL value) override;
    HRESULT get_image(Variant* out) override { return GetCopy(imageValue_[kNormal], out); }
    HRESULT put_image(const Variant& value) override { return PutImage(kNormal, value); }
    HRESULT get_downImage(Variant* out) override { return GetCopy(imageValue_[kDown], out); }
    HRESULT put_downImage(const Variant& value) override { return PutImage(kDown, value); }
    HRESULT get_hoverImage(Variant* out) override { return GetCopy(imageValue_[kHover], out); }
    HRESULT put_hoverImage(const Variant& value) override { return PutImage(kHover, value); }
    HRESULT get_disabledImage(Variant* out) override { return GetCopy(imageValue_[kDisabled], out); }
    HRESULT put_disabledImage(const Variant& value) override { return PutImage(kDisabled, value); }
    HRESULT SetFocus() override;

    // The image button's painting: the image of its state, then the caption.
    void PaintImageButton(QPainter& painter, const QRect& rect, bool enabled, bool down) const;
    bool Hover() const { return hover_; }

private:
    enum Slot { kNormal, kDown, kHover, kDisabled, kSlots };
    HRESULT PutImage(Slot slot, const Variant& value);
    // Colours and background of check boxes and radio buttons.
    void ApplyLook();
    void JoinRadioRun();
    bool OwnerDrawn() const { return (Style() & 0xF) == kBsOwnerDraw; }

    com::ConnectionPoint events_;
    BStr type_ = u"button";
    BStr caption_;
    bool checked_ = false;
    bool transparent_ = false;
    Variant color_, bgcolor_;
    Variant imageValue_[kSlots];
    com::ComPtr<CSkinImageResource> image_[kSlots];
    bool hover_ = false;
    COLORREF textColor_ = 0;
    COLORREF backColor_ = 0xFFFFFF;
};

}  // namespace tn::skin
