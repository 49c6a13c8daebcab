/*
 * Draws a string with DrawText flags, either straight into the element or as a marquee that
 * scrolls round a strip. Setters store a value and ask for a repaint; those that affect the
 * marquee also go through Restart, which stops the timer and leaves pending_ set if the marquee
 * may run. The next PaintElement then measures the text and starts a timer only if the text is too
 * wide. From there OnElementTimer just moves offset_ and invalidates, and painting copies one or
 * two pieces of the image that Strip caches. Font and colour come from ApplyLook, which has to run
 * before the text is measured.
 */
#include "skin/elements/CSkinText.h"

#include "platform/Text.h"
#include "skin/resources/DrawTextGdi.h"
#include "skin/resources/ImageDraw.h"
#include "skin/resources/SkinModule.h"
#include "ui/Text.h"

#include <QPainter>

#include <algorithm>
#include <climits>

namespace tn::skin {

using com::ComPtr;

const com::CoClassInfo& SkinTextClass()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinText,
        .name = "CSkinText",
        .description = "SkinText Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinText::table(),
        .sourceInterface = &ISkinText::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

// The bits put_align and put_valign replace as a group; with none of a group set the text sits at
// the left or at the top.
constexpr uint32_t kHorizontal = DT_CENTER | DT_RIGHT;
constexpr uint32_t kVertical = DT_VCENTER | DT_BOTTOM;
// Between the end of a marquee's text and its start coming round again, beside the step.
constexpr int kMarqueeGap = 15;

// The keyword's bit, ASCII case ignored; 0 for other values.
uint32_t KeywordBit(const Variant& value, std::initializer_list<std::pair<std::u16string_view, uint32_t>> words)
{
    // Anything but a string counts as no keyword. The words in the list must be lower case, since
    // only the value's letters are folded.
    if (value.vt() != com::VT_BSTR)
        return 0;
    const std::u16string_view text = value.bstrVal();
    for (const auto& [word, bit] : words) {
        if (text.size() == word.size() &&
            std::equal(text.begin(), text.end(), word.begin(), [](char16_t a, char16_t b) {
                return (a >= u'A' && a <= u'Z' ? char16_t(a - u'A' + u'a') : a) == b;
            }))
            return bit;
    }
    return 0;
}

VARIANT_BOOL Bool(bool value) { return value ? com::VARIANT_TRUE : com::VARIANT_FALSE; }

bool BoolAttribute(const platform::xml::Node& node, std::string_view name, bool fallback)
{
    return ValueBool(AttributeValue(node, name)).value_or(fallback);
}

int32_t IntAttribute(const platform::xml::Node& node, std::string_view name)
{
    // A value that can't be read as a number gives 0, which for the scroll attributes means no
    // marquee.
    int32_t n = 0;
    return ValueInt(AttributeValue(node, name), &n) == com::S_OK ? n : 0;
}

}  // namespace

CSkinText::CSkinText() : ComObject(SkinModule()), events_(*this, ISkinText::events()) {}

CSkinText::~CSkinText() { events_.disconnectAll(); }

// ---- operations of the element base ---------------------------------------------------------

bool CSkinText::ParseXml(const platform::xml::Node& node)
{
    // The text goes through code page 949 and back, so characters that page lacks are shown, and
    // returned by get_text, as their replacements.
    text_ = platform::utf8ToCp949Replacing(node.text());
    drawnText_ = ui::FromAnsi(text_);
    put_align(AttributeValue(node, "align"));
    put_valign(AttributeValue(node, "valign"));
    put_color(AttributeValue(node, "color"));
    put_endEllipsis(Bool(BoolAttribute(node, "endEllipsis", false)));
    put_pathEllipsis(Bool(BoolAttribute(node, "pathEllipsis", false)));
    put_wordEllipsis(Bool(BoolAttribute(node, "wordEllipsis", false)));
    put_wordBreak(Bool(BoolAttribute(node, "wordBreak", false)));
    put_expandTabs(Bool(BoolAttribute(node, "expandTabs", false)));
    // The only flag that is on by default; MarqueeCanRun depends on it.
    put_singleLine(Bool(BoolAttribute(node, "singleLine", true)));
    put_prefix(Bool(BoolAttribute(node, "prefix", false)));
    put_downFont(AttributeValue(node, "downFont"));
    put_hoverFont(AttributeValue(node, "hoverFont"));
    put_disabledFont(AttributeValue(node, "disabledFont"));
    // The colours are stored without PutColor, as the ApplyLook at the end picks the current
    // colour once for all of them.
    Look(ElementLook::Down).color = AttributeValue(node, "downColor");
    Look(ElementLook::Hover).color = AttributeValue(node, "hoverColor");
    Look(ElementLook::Disabled).color = AttributeValue(node, "disabledColor");
    put_marquee(Bool(BoolAttribute(node, "marquee", false)));
    put_scrollAmount(IntAttribute(node, "scrollAmount"));
    put_scrollDelay(uint32_t(IntAttribute(node, "scrollDelay")));
    // Set directly rather than through put_autoSize, so nothing is measured yet;
    // CreateElementWindow does that.
    autoSize_ = BoolAttribute(node, "autoSize", false);
    if (const Variant tooltip = AttributeValue(node, "tooltip"); tooltip.vt() == com::VT_BSTR)
        put_tooltip(BStr(tooltip.bstrVal()));
    ApplyLook(ElementLook::Normal);
    return true;
}

void CSkinText::MoveElement(const QRect& rect, bool)
{
    // An unchanged place leaves the marquee running: frames lay their children out again often.
    if (rect == rect_)
        return;
    // The offset is kept, so a moved or resized marquee carries on from where it was, but the next
    // paint measures again because the new width may now hold the whole text.
    rect_ = rect;
    Restart(false);
}

bool CSkinText::CreateElementWindow(ISkinSite* site)
{
    if (!CSkinElementBase::CreateElementWindow(site))
        return false;
    // These come after the base call because Restart returns early while site_ is null.
    Measure();
    Restart(true);
    return true;
}

void CSkinText::DestroyElementWindow()
{
    // A timer can only be killed through site_, so this comes before the base takes the window
    // down.
    if (timerId_ && site_)
        site_->KillElementTimer(timerId_);
    timerId_ = 0;
    pending_ = false;
    CSkinElementBase::DestroyElementWindow();
}

void CSkinText::SetElementFont(CSkinFontResource* font)
{
    CSkinElementBase::SetElementFont(font);
    // A look without its own font uses the element's, so currentFont_ is picked again first;
    // Measure reads it through DrawFont.
    ApplyLook(look_);
    Measure();
    Restart(true);
}

QFont CSkinText::DrawFont() const { return currentFont_ ? currentFont_->Font() : QFont(); }

void CSkinText::PaintElement(QPainter& painter, const QRect* clip)
{
    // A null clip means the whole element is painted.
    if (clip && !clip->intersects(rect_))
        return;
    const QFont font = DrawFont();
    const int width = rect_.width(), height = rect_.height();
    // The marquee is settled here and not in Restart, because the text has to be measured for the
    // device it is painted on.
    if (pending_) {
        if (timerId_ && site_)
            site_->KillElementTimer(timerId_);
        timerId_ = 0;
        if (MarqueeCanRun()) {
            QRect measured(0, 0, width, height);
            MeasureTextGdi(font, drawnText_, measured, flags_ | DT_CALCRECT, painter.device());
            strip_ = QRect(0, 0, measured.width(), height);
            if (measured.width() > width) {
                // Text 200 wide in an element 120 wide, moved 2 at a time, gives a cycle of 200 +
                // 2 + 15 = 217. The sum is taken in 64 bits since scrollAmount_ may be any 32-bit
                // value.
                const int64_t cycle = int64_t(measured.width()) + scrollAmount_ + kMarqueeGap;
                strip_.setWidth(int(std::clamp<int64_t>(cycle, INT_MIN, INT_MAX)));
                timerId_ = site_ ? site_->SetElementTimer(this, scrollDelay_) : 0;
            } else {
                // The text fits: no timer is started, and a zero offset makes the code below draw
                // it directly.
                offset_ = 0;
            }
        }
        pending_ = false;
    }

    const int cycle = strip_.width();
    // At offset zero no strip is needed, and a cycle of zero or less must not reach the remainder
    // below.
    if (offset_ <= 0 || cycle <= 0) {
        painter.save();
        painter.setFont(font);
        painter.setPen(ToQColor(currentColor_));
        QRect r = rect_;
        DrawTextGdi(painter, drawnText_, r, flags_);
        painter.restore();
        return;
    }
    // Restart(false) keeps the offset while the strip may have become shorter: 300 on a cycle of
    // 217 becomes 83.
    offset_ %= cycle;
    // The strip seen from `offset` on, wrapping round to its start.
    const int first = std::min(cycle - offset_, width);
    // With a cycle of 217, a width of 120 and an offset of 150, the first piece is the last 67
    // pixels of the strip and the second fills the other 53 from its start.
    const int second = first < width ? width - first : 0;
    const QImage& strip = Strip(font, height);
    // Only the part of the strip the text covers is kept; the rest shows the background.
    auto piece = [&](int from, int length, int x) {
        // Both ends are positions along the strip; taking stripLeft_ off turns them into image
        // columns. A null image has width 0, so a < b fails and nothing is drawn.
        const int a = std::max(from, stripLeft_), b = std::min(from + length, stripLeft_ + int(strip.width()));
        if (a < b)
            painter.drawImage(QPoint(x + a - from, rect_.top()), strip, QRect(a - stripLeft_, 0, b - a, height));
    };
    piece(offset_, first, rect_.left());
    if (second > 0)
        piece(0, second, rect_.left() + first);
}

const QImage& CSkinText::Strip(const QFont& font, int height)
{
    // The key holds everything the picture depends on, so setters needn't drop the cache and a
    // timer step normally reuses the image. Anything new that changes the drawing has to be added
    // to the key.
    StripKey key{drawnText_, font, currentColor_, flags_, QSize(strip_.width(), height)};
    if (key == stripKey_)
        return stripImage_;
    // Where the line lies along the strip, with room for glyphs that reach past their advance.
    const int cycle = key.size.width();
    QRect line(0, 0, cycle, height);
    MeasureTextGdi(font, drawnText_, line, flags_ | DT_CALCRECT);
    const int64_t textWidth = std::min(line.width(), cycle);
    // In a cycle of 217, text 200 wide starts at 8 when centred, at 17 when right-aligned and at 0
    // otherwise.
    const int64_t start = flags_ & DT_CENTER ? (cycle - textWidth) / 2 : flags_ & DT_RIGHT ? cycle - textWidth : 0;
    const int64_t margin = height;
    // The margin on each side is one element height, cut off at the strip's ends.
    stripLeft_ = int(std::clamp<int64_t>(start - margin, 0, cycle));
    const int right = int(std::clamp<int64_t>(start + textWidth + margin, 0, cycle));
    stripImage_ = QImage(right - stripLeft_, height, QImage::Format_ARGB32_Premultiplied);
    if (!stripImage_.isNull()) {
        stripImage_.fill(Qt::transparent);
        QPainter p(&stripImage_);
        // The text is laid out in the full strip's rectangle so that its alignment matches; the
        // shift brings the kept part to the image's left edge.
        p.translate(-stripLeft_, 0);
        p.setFont(font);
        p.setPen(ToQColor(currentColor_));
        QRect r(0, 0, cycle, height);
        DrawTextGdi(p, drawnText_, r, flags_);
    }
    // Stored even when the image came out null, so the same key isn't tried again.
    stripKey_ = std::move(key);
    return stripImage_;
}

void CSkinText::OnElementTimer(uint32_t id)
{
    // Ignores a tick from a timer that has since been replaced, and 0, which stands for no timer.
    if (id != timerId_ || id == 0)
        return;
    int64_t offset = int64_t(offset_) + scrollAmount_;
    // Where the strip wraps the offset may wrap too: the same picture, and no overflow.
    if (offset > 0 && strip_.width() > 0)
        offset %= strip_.width();
    offset_ = int(std::clamp<int64_t>(offset, INT_MIN, INT_MAX));
    if (scrollAmount_ != 0)
        Invalidate();
}

// ---- look, size and marquee ---------------------------------------------------------------------

void CSkinText::ApplyLook(ElementLook look)
{
    // A disabled element shows the disabled look whatever was asked for, and look_ records the
    // look really used.
    if (!IsEnabled())
        look = ElementLook::Disabled;
    look_ = look;
    // Kept only to compare addresses; the font may be released by the assignments below, so it
    // must not be used through this pointer.
    const CSkinFontResource* fontBefore = currentFont_.get();
    const COLORREF colourBefore = currentColor_;
    if (look == ElementLook::Normal) {
        currentFont_ = FontObject();
        currentColor_ = normalColor_;
    } else {
        const LookStyle& style = Look(look);
        // A look whose font was not resolved falls back to the element's own.
        currentFont_ = style.resolved ? style.resolved : ComPtr<CSkinFontResource>(FontObject());
        currentColor_ = ParseColor(style.color, normalColor_);
    }
    if (currentFont_.get() != fontBefore || currentColor_ != colourBefore)
        Invalidate();
}

bool CSkinText::MarqueeCanRun() const
{
    // Both scroll values start at 0, so setting marquee alone starts nothing; text of several
    // lines never scrolls.
    return marquee_ && scrollAmount_ != 0 && scrollDelay_ > 0 && (flags_ & DT_SINGLELINE);
}

// Stops the running timer and leaves starting a new one to the next paint. Callers pass true when
// the text or font changed and must be read from its beginning, and false when only the place or
// speed did.
void CSkinText::Restart(bool fromStart)
{
    if (fromStart)
        offset_ = 0;
    if (!site_)
        return;
    if (timerId_)
        site_->KillElementTimer(timerId_);
    timerId_ = 0;
    if (MarqueeCanRun()) {
        pending_ = true;
        Invalidate();
    }
}

void CSkinText::Measure()
{
    if (!autoSize_)
        return;
    // One unbroken line per line of text, as the text shows its prefixes and tabs.
    QRect r;
    MeasureTextGdi(DrawFont(), drawnText_, r, DT_CALCRECT | (flags_ & (DT_NOPREFIX | DT_EXPANDTABS)));
    SetDefaultSize(r.width(), r.height(), true);
}

// ---- ISkinText ------------------------------------------------------------------------------------

HRESULT CSkinText::get_text(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    *out = drawnText_.toStdU16String();
    return com::S_OK;
}

HRESULT CSkinText::put_text(const BStrArg& value)
{
    // A null argument empties the text.
    text_ = value ? platform::utf16ToCp949Replacing(*value) : std::string();
    drawnText_ = ui::FromAnsi(text_);
    Measure();
    // Needed besides Restart, which asks for a repaint only when the marquee can run.
    Invalidate();
    Restart(true);
    return com::S_OK;
}

HRESULT CSkinText::put_color(const Variant& value)
{
    // The value is kept as given for get_color, while the parsed colour becomes the base for the
    // normal look.
    colorValue_ = value;
    normalColor_ = ParseColor(value, 0);
    ApplyLook(look_);
    Invalidate();
    return com::S_OK;
}

void CSkinText::SetFlags(uint32_t flags)
{
    // Alignment and flag setters all end here, so setting what is already set costs no repaint.
    if (flags == flags_)
        return;
    flags_ = flags;
    Invalidate();
}

HRESULT CSkinText::put_align(const Variant& value)
{
    alignValue_ = value;
    // Both bits are cleared before one is set, so going from "center" to "right" leaves only
    // DT_RIGHT. An unknown word, or "left", adds no bit and gives left alignment.
    SetFlags((flags_ & ~kHorizontal) | KeywordBit(value, {{u"center", DT_CENTER}, {u"right", DT_RIGHT}}));
    return com::S_OK;
}

HRESULT CSkinText::put_valign(const Variant& value)
{
    valignValue_ = value;
    SetFlags((flags_ & ~kVertical) | KeywordBit(value, {{u"middle", DT_VCENTER}, {u"bottom", DT_BOTTOM}}));
    return com::S_OK;
}

HRESULT CSkinText::GetFlag(uint32_t flag, VARIANT_BOOL* out) const
{
    if (!out)
        return com::E_POINTER;
    *out = Bool(flags_ & flag);
    return com::S_OK;
}

HRESULT CSkinText::PutFlag(uint32_t flag, bool set)
{
    SetFlags(set ? flags_ | flag : flags_ & ~flag);
    return com::S_OK;
}

HRESULT CSkinText::get_endEllipsis(VARIANT_BOOL* out) { return GetFlag(DT_END_ELLIPSIS, out); }
// Any nonzero value counts as true, not just VARIANT_TRUE; the setters below do the same.
HRESULT CSkinText::put_endEllipsis(VARIANT_BOOL v) { return PutFlag(DT_END_ELLIPSIS, v != 0); }
HRESULT CSkinText::get_pathEllipsis(VARIANT_BOOL* out) { return GetFlag(DT_PATH_ELLIPSIS, out); }
HRESULT CSkinText::put_pathEllipsis(VARIANT_BOOL v) { return PutFlag(DT_PATH_ELLIPSIS, v != 0); }
HRESULT CSkinText::get_wordEllipsis(VARIANT_BOOL* out) { return GetFlag(DT_WORD_ELLIPSIS, out); }
HRESULT CSkinText::put_wordEllipsis(VARIANT_BOOL v) { return PutFlag(DT_WORD_ELLIPSIS, v != 0); }
HRESULT CSkinText::get_wordBreak(VARIANT_BOOL* out) { return GetFlag(DT_WORDBREAK, out); }
HRESULT CSkinText::put_wordBreak(VARIANT_BOOL v) { return PutFlag(DT_WORDBREAK, v != 0); }
HRESULT CSkinText::get_expandTabs(VARIANT_BOOL* out) { return GetFlag(DT_EXPANDTABS, out); }
HRESULT CSkinText::put_expandTabs(VARIANT_BOOL v) { return PutFlag(DT_EXPANDTABS, v != 0); }
HRESULT CSkinText::get_singleLine(VARIANT_BOOL* out) { return GetFlag(DT_SINGLELINE, out); }
HRESULT CSkinText::put_singleLine(VARIANT_BOOL v) { return PutFlag(DT_SINGLELINE, v != 0); }

HRESULT CSkinText::get_prefix(VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    *out = Bool(!(flags_ & DT_NOPREFIX));
    return com::S_OK;
}

// Stored the other way round: the flag says that prefixes are off, so false sets it.
HRESULT CSkinText::put_prefix(VARIANT_BOOL v) { return PutFlag(DT_NOPREFIX, v == 0); }

HRESULT CSkinText::PutFont(ElementLook look, const Variant& value)
{
    LookStyle& style = Look(look);
    style.font = value;
    // Without resources only the value is remembered. With them the old font is dropped first, so
    // a value that finds no font falls back to the element's.
    if (resources_) {
        style.resolved = nullptr;
        if (ComPtr<CSkinFontResource> font; resources_->GetFont(value, font))
            style.resolved = font;
    }
    // Applies the look shown now, so changing the font of another look repaints nothing.
    ApplyLook(look_);
    return com::S_OK;
}

HRESULT CSkinText::PutColor(ElementLook look, const Variant& value)
{
    Look(look).color = value;
    ApplyLook(look_);
    return com::S_OK;
}

HRESULT CSkinText::get_marquee(VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    *out = Bool(marquee_);
    return com::S_OK;
}

HRESULT CSkinText::put_marquee(VARIANT_BOOL value)
{
    // Compared as booleans, so setting a running marquee to true again doesn't send it back to the
    // start.
    if ((value != 0) != marquee_) {
        marquee_ = value != 0;
        Restart(true);
    }
    return com::S_OK;
}

HRESULT CSkinText::get_scrollAmount(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = scrollAmount_;
    return com::S_OK;
}

HRESULT CSkinText::put_scrollAmount(int32_t value)
{
    if (value != scrollAmount_) {
        scrollAmount_ = value;
        // The cycle includes scrollAmount_, so the strip has to be worked out again; the offset
        // stays, and the text doesn't jump.
        Restart(false);
    }
    return com::S_OK;
}

HRESULT CSkinText::get_scrollDelay(uint32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = scrollDelay_;
    return com::S_OK;
}

HRESULT CSkinText::put_scrollDelay(uint32_t value)
{
    if (value != scrollDelay_) {
        scrollDelay_ = value;
        // The delay is handed over when the timer is set, so a new one takes effect only with a
        // new timer.
        Restart(false);
    }
    return com::S_OK;
}

HRESULT CSkinText::get_autoSize(VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    *out = Bool(autoSize_);
    return com::S_OK;
}

HRESULT CSkinText::put_autoSize(VARIANT_BOOL value)
{
    if ((value != 0) == autoSize_)
        return com::S_OK;
    // Stored before measuring, because Measure does nothing while autoSize_ is false.
    autoSize_ = value != 0;
    if (autoSize_)
        Measure();
    else
        SetDefaultSize(-1, -1, true);
    return com::S_OK;
}

}  // namespace tn::skin
