#pragma once
// The text element: a string drawn with the DrawText flags its attributes choose, in a font
// and colour that follow the element's look, optionally sized to its text, and scrolled as a
// marquee when it is one line wider than the element. The marquee steps on an element timer of
// the window: each step moves the text `scrollAmount` pixels along a strip as wide as the text
// plus a gap, which wraps around.

#include "skin/elements/SkinLookElement.h"
#include "skin/resources/SkinValues.h"

#include <QImage>
#include <QString>

#include <array>
#include <string>

namespace tn::skin {

const com::CoClassInfo& SkinTextClass();

class CSkinText final
    : public com::ComObject<CSkinText, SkinLookElementImpl<ISkinText>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinTextClass>, com::SupportErrorInfoImpl<ISkinText>> {
public:
    CSkinText();
    ~CSkinText() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    void MoveElement(const QRect& rect, bool repaint) override;
    bool CreateElementWindow(ISkinSite* site) override;
    void PaintElement(QPainter& painter, const QRect* clip) override;
    void OnElementTimer(uint32_t id) override;
    void DestroyElementWindow() override;
    void SetElementFont(CSkinFontResource* font) override;

    uint32_t DrawFlags() const { return flags_; }
    // The marquee: its timer (0: none), offset and strip width (the cycle).
    uint32_t MarqueeTimer() const { return timerId_; }
    int MarqueeOffset() const { return offset_; }
    int StripWidth() const { return strip_.width(); }
    COLORREF CurrentColor() const { return currentColor_; }
    CSkinFontResource* CurrentFont() const { return currentFont_.get(); }

    // ---- ISkinText
    HRESULT get_text(BStr* out) override;
    HRESULT put_text(const BStrArg& value) override;
    HRESULT get_color(Variant* out) override { return GetCopy(colorValue_, out); }
    HRESULT put_color(const Variant& value) override;
    HRESULT get_align(Variant* out) override { return GetCopy(alignValue_, out); }
    HRESULT put_align(const Variant& value) override;
    HRESULT get_valign(Variant* out) override { return GetCopy(valignValue_, out); }
    HRESULT put_valign(const Variant& value) override;
    HRESULT get_endEllipsis(VARIANT_BOOL* out) override;
    HRESULT put_endEllipsis(VARIANT_BOOL value) override;
    HRESULT get_pathEllipsis(VARIANT_BOOL* out) override;
    HRESULT put_pathEllipsis(VARIANT_BOOL value) override;
    HRESULT get_wordEllipsis(VARIANT_BOOL* out) override;
    HRESULT put_wordEllipsis(VARIANT_BOOL value) override;
    HRESULT get_wordBreak(VARIANT_BOOL* out) override;
    HRESULT put_wordBreak(VARIANT_BOOL value) override;
    HRESULT get_expandTabs(VARIANT_BOOL* out) override;
    HRESULT put_expandTabs(VARIANT_BOOL value) override;
    HRESULT get_singleLine(VARIANT_BOOL* out) override;
    HRESULT put_singleLine(VARIANT_BOOL value) override;
    HRESULT get_prefix(VARIANT_BOOL* out) override;
    HRESULT put_prefix(VARIANT_BOOL value) override;
    HRESULT get_hoverFont(Variant* out) override { return GetCopy(Look(ElementLook::Hover).font, out); }
    HRESULT put_hoverFont(const Variant& value) override { return PutFont(ElementLook::Hover, value); }
    HRESULT get_hoverColor(Variant* out) override { return GetCopy(Look(ElementLook::Hover).color, out); }
    HRESULT put_hoverColor(const Variant& value) override { return PutColor(ElementLook::Hover, value); }
    HRESULT get_downFont(Variant* out) override { return GetCopy(Look(ElementLook::Down).font, out); }
    HRESULT put_downFont(const Variant& value) override { return PutFont(ElementLook::Down, value); }
    HRESULT get_downColor(Variant* out) override { return GetCopy(Look(ElementLook::Down).color, out); }
    HRESULT put_downColor(const Variant& value) override { return PutColor(ElementLook::Down, value); }
    HRESULT get_disabledFont(Variant* out) override { return GetCopy(Look(ElementLook::Disabled).font, out); }
    HRESULT put_disabledFont(const Variant& value) override { return PutFont(ElementLook::Disabled, value); }
    HRESULT get_disabledColor(Variant* out) override { return GetCopy(Look(ElementLook::Disabled).color, out); }
    HRESULT put_disabledColor(const Variant& value) override { return PutColor(ElementLook::Disabled, value); }
    HRESULT get_marquee(VARIANT_BOOL* out) override;
    HRESULT put_marquee(VARIANT_BOOL value) override;
    HRESULT get_scrollAmount(int32_t* out) override;
    HRESULT put_scrollAmount(int32_t value) override;
    HRESULT get_scrollDelay(uint32_t* out) override;
    HRESULT put_scrollDelay(uint32_t value) override;
    HRESULT get_autoSize(VARIANT_BOOL* out) override;
    HRESULT put_autoSize(VARIANT_BOOL value) override;

private:
    // A look's own font and colour values, and the font resolved from the first.
    struct LookStyle {
        Variant font;
        Variant color;
        com::ComPtr<CSkinFontResource> resolved;
    };

    void ApplyLook(ElementLook look) override;
    const com::ConnectionPoint& LookEvents() const override { return events_; }

    LookStyle& Look(ElementLook look) { return looks_[size_t(look)]; }
    HRESULT PutFont(ElementLook look, const Variant& value);
    HRESULT PutColor(ElementLook look, const Variant& value);
    HRESULT GetFlag(uint32_t flag, VARIANT_BOOL* out) const;
    HRESULT PutFlag(uint32_t flag, bool set);
    void SetFlags(uint32_t flags);
    QFont DrawFont() const;
    bool MarqueeCanRun() const;
    void Restart(bool fromStart);
    void Measure();
    // The strip with the text on a clear background, made again when what it shows changed.
    const QImage& Strip(const QFont& font, int height);

    com::ConnectionPoint events_;
    Variant alignValue_, valignValue_, colorValue_;
    std::array<LookStyle, 4> looks_;  // by ElementLook; the normal one unused
    com::ComPtr<CSkinFontResource> currentFont_;
    std::string text_;  // CP949
    QString drawnText_;
    uint32_t flags_ = 0x800;
    COLORREF normalColor_ = 0;
    COLORREF currentColor_ = 0;
    bool marquee_ = false;
    int32_t scrollAmount_ = 0;
    uint32_t scrollDelay_ = 0;
    uint32_t timerId_ = 0;
    int offset_ = 0;
    bool pending_ = false;
    QRect strip_;
    bool autoSize_ = false;

    struct StripKey {
        QString text;
        QFont font;
        COLORREF color = 0;
        uint32_t flags = 0;
        QSize size;
        bool operator==(const StripKey&) const = default;
    };
    StripKey stripKey_;
    QImage stripImage_;
    int stripLeft_ = 0;  // where stripImage_ starts along the strip
};

}  // namespace tn::skin
