/*
 * Declares the skin's edit field as one COM object that joins the ISkinEdit properties to the
 * windowed element base, which asks it for a Qt widget through MakeControl. Attributes arrive
 * first: the base's Init calls ParseXml once the common attributes and the font are read, and a
 * false return fails the element's creation. After that, the property setters change the same
 * fields. Many getters answer from those fields rather than from the widget, so the fields and the
 * control have to be kept in step.
 */
#pragma once
// The edit element ("edit"): a single-line (QLineEdit) or multi-line (QPlainTextEdit, keeping
// Enter) text field chosen at creation, with its own colours, a password character, a length
// limit and the input filters for digits, upper and lower case on typed text. Positions count
// characters.

#include "platform/com/Events.h"
#include "skin/elements/CSkinWindowedElement.h"
#include "skin/resources/SkinValues.h"

namespace tn::skin {

const com::CoClassInfo& SkinEditClass();

// Edit style bits (the system's values).
inline constexpr uint32_t kEsCenter = 0x1;
inline constexpr uint32_t kEsRight = 0x2;
inline constexpr uint32_t kEsMultiLine = 0x4;
inline constexpr uint32_t kEsUppercase = 0x8;
inline constexpr uint32_t kEsLowercase = 0x10;
inline constexpr uint32_t kEsAutoVScroll = 0x40;
inline constexpr uint32_t kEsAutoHScroll = 0x80;
inline constexpr uint32_t kEsReadOnly = 0x800;
inline constexpr uint32_t kEsWantReturn = 0x1000;
inline constexpr uint32_t kEsNumber = 0x2000;

// SkinElementImpl supplies the members shared by all element interfaces (size, font, visibility
// and so on), so only the edit's own members are declared here. The event, class info and error
// info parts are mixed in as separate bases.
class CSkinEdit final
    : public com::ComObject<CSkinEdit, SkinElementImpl<ISkinEdit, CSkinWindowedBase>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinEditClass>, com::SupportErrorInfoImpl<ISkinEdit>> {
public:
    CSkinEdit();
    ~CSkinEdit() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    bool GetCreateParams(BStr& text, uint32_t& style, uint32_t& exStyle) override;
    QWidget* MakeControl(QWidget* parent, const QString& text, uint32_t style) override;
    void ControlCreated() override;
    bool ControlEvent(QEvent* event) override;
    const com::ConnectionPoint& EventPoint() const override { return events_; }
    // Reached from put_enabled and from EnableByCode. The plain element base only stores the flag.
    void SetEnabled(bool enable) override;

    // ---- ISkinEdit
    HRESULT get_text(BStr* out) override;
    HRESULT put_text(const BStrArg& value) override;
    HRESULT get_hWnd(int32_t* out) override { return GetHwnd(out); }
    // Returns color_, the value in its Variant form, while TextColor returns the separate
    // COLORREF. A change of colour has to reach both, or the property and the number in textColor_
    // disagree. The same holds for bgcolor_ and backColor_.
    HRESULT get_color(Variant* out) override { return GetCopy(color_, out); }
    HRESULT put_color(const Variant& value) override;
    HRESULT get_bgcolor(Variant* out) override { return GetCopy(bgcolor_, out); }
    HRESULT put_bgcolor(const Variant& value) override;
    HRESULT get_align(Variant* out) override { return GetCopy(align_, out); }
    HRESULT put_align(const Variant& value) override;
    // The Flag getters read the stored bool, answer VARIANT_TRUE or VARIANT_FALSE, and give
    // E_POINTER for a null out.
    HRESULT get_singleLine(VARIANT_BOOL* out) override { return Flag(singleLine_, out); }
    HRESULT put_singleLine(VARIANT_BOOL value) override;
    HRESULT get_maxLength(int32_t* out) override;
    HRESULT put_maxLength(int32_t value) override;
    HRESULT get_readOnly(VARIANT_BOOL* out) override { return Flag(readOnly_, out); }
    HRESULT put_readOnly(VARIANT_BOOL value) override;
    HRESULT get_passwordChar(BStr* out) override;
    HRESULT put_passwordChar(const BStrArg& value) override;
    HRESULT get_digitOnly(VARIANT_BOOL* out) override { return Flag(digitOnly_, out); }
    HRESULT put_digitOnly(VARIANT_BOOL value) override;
    HRESULT get_autoHScroll(VARIANT_BOOL* out) override { return Flag(autoHScroll_, out); }
    HRESULT put_autoHScroll(VARIANT_BOOL value) override;
    HRESULT get_autoVScroll(VARIANT_BOOL* out) override { return Flag(autoVScroll_, out); }
    HRESULT put_autoVScroll(VARIANT_BOOL value) override;
    HRESULT get_lowercase(VARIANT_BOOL* out) override { return Flag(lowercase_, out); }
    HRESULT put_lowercase(VARIANT_BOOL value) override;
    HRESULT get_uppercase(VARIANT_BOOL* out) override { return Flag(uppercase_, out); }
    HRESULT put_uppercase(VARIANT_BOOL value) override;
    HRESULT get_lineCount(int32_t* out) override;
    HRESULT get_modify(VARIANT_BOOL* out) override { return Flag(modify_, out); }
    HRESULT put_modify(VARIANT_BOOL value) override;
    HRESULT get_firstVisibleLine(int32_t* out) override;
    HRESULT get_selText(BStr* out) override;
    // The selected text can be read but not replaced through this property; the argument is
    // ignored.
    HRESULT put_selText(const BStrArg&) override { return com::E_NOTIMPL; }
    HRESULT get_selStart(int32_t* out) override;
    HRESULT put_selStart(int32_t value) override;
    HRESULT get_selLength(int32_t* out) override;
    // Not settable either: of the selection properties, only selStart has a working setter.
    HRESULT put_selLength(int32_t) override { return com::E_NOTIMPL; }
    HRESULT get_canUndo(VARIANT_BOOL* out) override;
    HRESULT SetFocus() override;
    HRESULT Undo() override;
    HRESULT LineScroll(int32_t lines, int32_t chars) override;
    HRESULT get_scrollbar(VARIANT_BOOL* out) override { return Flag(scrollbar_, out); }
    HRESULT put_scrollbar(VARIANT_BOOL value) override;

    COLORREF TextColor() const { return textColor_; }
    COLORREF BackColor() const { return backColor_; }

private:
    // Keeps a flag and its style bits together (live: the control changes at once).
    HRESULT PutFlag(bool& flag, VARIANT_BOOL value, uint32_t bits, bool live);
    // The element font, by contrast, is handled by the base through ResolveFont and
    // SetElementFont.
    void ApplyColours();
    // The selection as character positions (the caret twice without one).
    std::pair<int, int> Selection() const;

    com::ConnectionPoint events_;
    Variant color_, bgcolor_, align_;
    // State before any attribute is read: a single-line, writable field with no filter and no
    // scrolling options.
    bool singleLine_ = true, readOnly_ = false, digitOnly_ = false, autoHScroll_ = false, autoVScroll_ = false,
         uppercase_ = false, lowercase_ = false, modify_ = false, scrollbar_ = false;
    // A COLORREF keeps red in its lowest byte, then green, then blue. The defaults are black text
    // (0) on white (0xFFFFFF).
    COLORREF textColor_ = 0;
    COLORREF backColor_ = 0xFFFFFF;
    BStr passwordText_;
    int32_t maxLengthAttr_ = 0;
    int32_t limit_ = 0;
    // One byte wide, so it can't hold a character code above 255; passwordText_ keeps text
    // separately.
    uint8_t passwordChar_ = 0;
    bool settingText_ = false;
};

}  // namespace tn::skin
