/*
 * Keeps a position inside its range, turns it into track, thumb and fill geometry, paints that and
 * lets the mouse drag it. Scripts reach the position through SetPosition, while the mouse goes
 * through PointerToPos and DragStep; both routes store the value, rebuild the geometry, ask for a
 * repaint and then fire the change event. UpdateGeometry is the one place where geometry is
 * derived, and painting reads its results without working them out again. Setters that only store
 * a value, such as those of the range and the thumb size, therefore show once the geometry is next
 * rebuilt.
 */
#include "skin/elements/CSkinProgressBar.h"

#include "skin/resources/DrawTextGdi.h"
#include "skin/resources/ImageDraw.h"
#include "skin/resources/SkinModule.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace tn::skin {

using com::ComPtr;

// A function-local static is built on the first call and lives until the program ends, so the
// returned reference can be kept.
const com::CoClassInfo& SkinProgressBarClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinProgressBar,
        .name = "CSkinProgressBar",
        .description = "SkinProgressBar Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinProgressBar::table(),
        .sourceInterface = &ISkinProgressBar::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

// How far a position is along its range, 0 to 1. An empty or inverted range has no length:
// everything sits at its lower end.
double Fraction(uint32_t pos, uint32_t lower, uint32_t upper)
{
    if (upper <= lower)
        return 0;
    // Both differences are taken in 64 bits because unsigned ones would wrap: position 5 with a
    // lower bound of 10 gives -5 and is clamped to 0. Position 30 in 20 to 120 gives 10 / 100 =
    // 0.1.
    const double r = double(int64_t(pos) - int64_t(lower)) / double(int64_t(upper) - int64_t(lower));
    return std::clamp(r, 0.0, 1.0);
}

// Cuts towards zero: half of 101 is 50, and half of -5 is -2. Negative lengths occur when the
// thumb is longer than the track.
int64_t Scaled(double r, int64_t length) { return int64_t(std::trunc(r * double(length))); }

// The fallback stands in whenever ValueInt returns anything other than S_OK.
uint32_t ReadNumber(const platform::xml::Node& node, std::string_view name, uint32_t fallback)
{
    int32_t n = 0;
    return ValueInt(AttributeValue(node, name), &n) == com::S_OK ? uint32_t(n) : fallback;
}

VARIANT_BOOL ReadFlag(const platform::xml::Node& node, std::string_view name, bool fallback)
{
    return ValueBool(AttributeValue(node, name)).value_or(fallback) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
}

QRect ToRect(const CSkinProgressBar::Edges& e) { return EdgeRect(e.left, e.top, e.right, e.bottom); }

}  // namespace

CSkinProgressBar::CSkinProgressBar() : ComObject(SkinModule()), events_(*this, ISkinProgressBar::events()) {}

// Sinks are let go before the members they were connected through are destroyed.
CSkinProgressBar::~CSkinProgressBar() { events_.disconnectAll(); }

// ---- operations of the element base -----------------------------------------------------------

bool CSkinProgressBar::ParseXml(const platform::xml::Node& node)
{
    // The bounds come before the position because put_pos clamps to them. With upper 200 and pos
    // 150, reading pos first would cut it to the initial upper bound of 100.
    lower_ = ReadNumber(node, "lower", 0);
    upper_ = ReadNumber(node, "upper", 100);
    put_pos(ReadNumber(node, "pos", 0));
    put_slider(ReadFlag(node, "slider", true));
    put_buffer(ReadFlag(node, "buffer", false));
    // Same order as above: put_bufferPos clamps to the buffer bounds, so they have to be in place
    // first.
    bufferUpper_ = ReadNumber(node, "bufferUpper", 100);
    bufferLower_ = ReadNumber(node, "bufferLower", 0);
    put_bufferPos(ReadNumber(node, "bufferPos", 0));
    put_vertical(ReadFlag(node, "vertical", false));
    put_progressbarColor(AttributeValue(node, "progressbarColor"));
    put_fgcolor(AttributeValue(node, "fgcolor"));
    put_bgcolor(AttributeValue(node, "bgcolor"));
    put_bufferColor(AttributeValue(node, "bufferColor"));
    put_barColor(AttributeValue(node, "barColor"));
    put_barHoverColor(AttributeValue(node, "barHoverColor"));
    barHeight_ = ReadNumber(node, "barHeight", 6);
    barWidth_ = ReadNumber(node, "barWidth", 8);
    sliderLineWidth_ = ReadNumber(node, "sliderLineWidth", 1);
    image_ = ReadFlag(node, "image", false) != 0;
    put_progressbarImage(AttributeValue(node, "progressbarImage"));
    put_fgImage(AttributeValue(node, "fgImage"));
    put_bgImage(AttributeValue(node, "bgImage"));
    put_bufferImage(AttributeValue(node, "bufferImage"));
    put_barImage(AttributeValue(node, "barImage"));
    put_barHoverImage(AttributeValue(node, "barHoverImage"));
    put_stretchImage(ReadFlag(node, "stretchImage", false));
    // Only a string variant becomes the caption; any other type leaves it empty.
    const Variant text = AttributeValue(node, "text");
    put_text(text.vt() == com::VT_BSTR ? BStrArg(text.bstrVal()) : BStrArg(BStr()));
    put_textColor(AttributeValue(node, "textColor"));
    put_bgTextColor(AttributeValue(node, "bgTextColor"));
    put_startbgImage(AttributeValue(node, "startbgImage"));
    put_endbgImage(AttributeValue(node, "endbgImage"));
    userControl_ = ReadFlag(node, "userControl", true) != 0;
    put_startfgImage(AttributeValue(node, "startfgImage"));
    put_endfgImage(AttributeValue(node, "endfgImage"));
    put_progressendImage(AttributeValue(node, "progressendImage"));
    return true;
}

void CSkinProgressBar::MoveElement(const QRect& rect, bool)
{
    rect_ = rect;
    UpdateGeometry();
}

// Shrinks the element to the track between its two background caps, then places the position
// point, the thumb and the buffer point on it. An element from x 10, 200 wide, with caps of 8 and
// 12 gets a track from 18 to 198. The paint examples below use the same track.
void CSkinProgressBar::UpdateGeometry()
{
    // Right and bottom are excluded, hence left plus width: 10 + 200 = 210, where QRect::right()
    // would say 209.
    const Edges e{rect_.left(), rect_.top(), int64_t(rect_.left()) + rect_.width(), int64_t(rect_.top()) + rect_.height()};
    track_ = e;
    if (vertical_) {
        track_.top += startbgImage_.Height();
        track_.bottom -= endbgImage_.Height();
    } else {
        track_.left += startbgImage_.Width();
        track_.right -= endbgImage_.Width();
    }
    const int64_t width = track_.right - track_.left, height = track_.bottom - track_.top;
    const int64_t bw = barWidth_, bh = barHeight_;
    // Window y grows downwards, so a vertical bar measures from the top with 1 - r. With r = 0.25
    // on a track 200 high the point lies 150 below the top, a quarter of the way up.
    auto pointOf = [&](double r) {
        return vertical_ ? Point{track_.left + width / 2, track_.top + Scaled(1 - r, height)}
                         : Point{track_.left + Scaled(r, width), track_.top + height / 2};
    };
    const double r = Fraction(pos_, lower_, upper_);
    posPoint_ = pointOf(r);
    // The thumb travels the track less its own length, so it stays inside at both ends. On the
    // track of 180 with a thumb of 8 the travel is 172, and r = 0.5 puts the thumb's left edge 86
    // in. The position point uses the full length, so away from the middle it is not the thumb's
    // exact centre.
    const bool moved = pos_ > lower_;
    if (vertical_) {
        thumb_.bottom = track_.bottom - (moved ? Scaled(r, height - bh) : 0);
        thumb_.top = thumb_.bottom - bh;
        thumb_.left = track_.left + (width - bw) / 2;
        thumb_.right = thumb_.left + bw;
    } else {
        thumb_.left = track_.left + (moved ? Scaled(r, width - bw) : 0);
        thumb_.right = thumb_.left + bw;
        // Centred across the track. A thumb thicker than the track gets a negative offset and
        // sticks out on both sides: height 4 with a thumb of 6 starts 1 above.
        thumb_.top = track_.top + (height - bh) / 2;
        thumb_.bottom = thumb_.top + bh;
    }
    bufferPoint_ = pointOf(Fraction(bufferPos_, bufferLower_, bufferUpper_));
}

// Reverses the thumb placement of UpdateGeometry by taking the pointer as the thumb's centre. For
// the track 18 to 198, a thumb of 8 and the range 0 to 100, x = 108 gives offset 108 - 4 - 18 =
// 86, and 86 * 100 / 172 = 50. A pointer within half a thumb of an end, or beyond it, gives that
// end's bound.
uint32_t CSkinProgressBar::PointerToPos(QPoint point) const
{
    const int64_t span = int64_t(upper_) - int64_t(lower_);
    const int64_t bw = barWidth_, bh = barHeight_;
    int64_t offset = 0, travel = 0;
    if (vertical_) {
        if (point.y() + bh / 2 >= track_.bottom)
            return lower_;
        if (point.y() - bh / 2 <= track_.top)
            return upper_;
        // Measured from the top, where the upper bound lies, so the share is taken off upper_ at
        // the end instead of being added to lower_.
        offset = point.y() - bh / 2 - track_.top;
        travel = track_.bottom - bh - track_.top;
    } else {
        if (point.x() - bw / 2 <= track_.left)
            return lower_;
        if (point.x() + bw / 2 >= track_.right)
            return upper_;
        offset = point.x() - bw / 2 - track_.left;
        travel = track_.right - bw - track_.left;
    }
    // The division below needs a positive travel and the clamp a span that is not negative.
    if (span <= 0 || travel <= 0)
        return lower_;
    // Both ends are inside the travel here: the share stays within the range.
    const int64_t share = std::clamp<int64_t>(int64_t(std::trunc(double(offset) * double(span) / double(travel))), 0, span);
    return uint32_t(vertical_ ? int64_t(upper_) - share : int64_t(lower_) + share);
}

// Each cap fills exactly the strip that UpdateGeometry set aside between the element's edge and
// the track, so caps and track meet without a gap.
void CSkinProgressBar::PaintBackground(QPainter& painter)
{
    const QRect e = rect_;
    const Edges& t = track_;
    const int64_t el = e.left(), et = e.top(), er = el + e.width(), eb = et + e.height();
    if (vertical_) {
        startbgImage_.Draw(painter, EdgeRect(el, et, t.right, t.top), false, true);
        endbgImage_.Draw(painter, EdgeRect(t.left, t.bottom, er, eb), false, true);
    } else {
        startbgImage_.Draw(painter, EdgeRect(el, et, t.left, t.bottom), false, true);
        endbgImage_.Draw(painter, EdgeRect(t.right, t.top, er, eb), false, true);
    }
    bgImage_.Draw(painter, ToRect(t), false, true);
}

void CSkinProgressBar::RoundRect(QPainter& painter, const Edges& edges, COLORREF fill) const
{
    // Inverted edges are dropped here, before they are converted to a QRect. They arise when the
    // caps together are longer than the element.
    if (edges.right <= edges.left || edges.bottom <= edges.top)
        return;
    // Kept to the element and a pixel around it: a script's huge thumb or line would
    // otherwise paint over the neighbours, slowly.
    const QRect r = ToRect(edges).intersected(rect_.adjusted(-1, -1, 1, 1));
    if (r.isEmpty())
        return;
    painter.setPen(QPen(QColor(0x64, 0x64, 0x64), 1));
    painter.setBrush(ToQColor(fill));
    // A one-pixel pen draws its right and bottom lines just past the rectangle's size, so both are
    // reduced by one to keep the outline inside r: a width of 10 is passed as 9 and covers 10
    // pixels.
    painter.drawRoundedRect(QRect(r.topLeft(), QSize(r.width() - 1, r.height() - 1)), 1, 1);
}

void CSkinProgressBar::PaintBuffer(QPainter& painter) const
{
    if (!buffer_)
        return;
    // The buffer covers the track's full thickness, in slider style too, from the lower end to the
    // buffer point. On a vertical bar the lower end is the bottom.
    const Edges part = vertical_ ? Edges{track_.left, bufferPoint_.y, track_.right, track_.bottom}
                                 : Edges{track_.left, track_.top, bufferPoint_.x, track_.bottom};
    if (bufferImage_.Present())
        bufferImage_.Draw(painter, ToRect(part), false, true);
    else if (part.right > part.left && part.bottom > part.top)
        painter.fillRect(ToRect(part), ToQColor(bufferColor_.resolved));
}

// Both callers come here only when fgImage_ is present, so the cap pictures do not appear on a
// fill painted in plain colour. The fill goes first and the caps over it.
void CSkinProgressBar::PaintProgress(QPainter& painter, const Edges& fill) const
{
    fgImage_.Draw(painter, ToRect(fill), false, true);
    const int64_t el = rect_.left(), et = rect_.top(), er = el + rect_.width(), eb = et + rect_.height();
    // The caps mirror along the fill: the end cap sits where the fill ends, the start picture
    // where it begins, the far picture where a full fill reaches.
    if (vertical_) {
        // While the fill is shorter than the cap the cap is left out, as it would reach back past
        // the start of the track: a cap of 10 waits until the fill is 10 long.
        if (progressendImage_.Present() && fill.bottom - fill.top >= progressendImage_.Height())
            progressendImage_.Draw(painter, EdgeRect(fill.left, fill.top, fill.right, fill.top + progressendImage_.Height()),
                                   true, false);
        if (pos_ > lower_)
            startfgImage_.Draw(painter, EdgeRect(el, eb - startfgImage_.Height(), er, eb), false, true);
        if (pos_ == upper_)
            endfgImage_.Draw(painter, EdgeRect(el, et, er, et + endfgImage_.Height()), false, true);
    } else {
        if (progressendImage_.Present() && fill.right - fill.left >= progressendImage_.Width())
            progressendImage_.Draw(painter, EdgeRect(fill.right - progressendImage_.Width(), fill.top, fill.right, fill.bottom),
                                   true, false);
        // These two pictures are placed from the element's edges rather than the track's, so they
        // lie over the background caps. The start one needs a position above the lower bound, the
        // far one a position exactly at the upper bound.
        if (pos_ > lower_)
            startfgImage_.Draw(painter, EdgeRect(el, et, el + startfgImage_.Width(), eb), false, true);
        if (pos_ == upper_)
            endfgImage_.Draw(painter, EdgeRect(er - endfgImage_.Width(), et, er, eb), false, true);
    }
}

void CSkinProgressBar::PaintCaption(QPainter& painter) const
{
    // A caption is drawn only on a horizontal bar in progress style, since the two-colour split
    // below runs along x.
    if (vertical_ || slider_ || text_.empty())
        return;
    painter.save();
    if (FontObject())
        painter.setFont(FontObject()->Font());
    const QString caption = QString::fromStdU16String(text_);
    constexpr uint32_t flags = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    // Over the fill in one colour, over the rest in the other.
    QRect track = ToRect(track_);
    // The whole caption is drawn in the fill's text colour first, then drawn again clipped to the
    // part right of the position. On the track 18 to 198 at half way, the second pass covers 108
    // to 198.
    painter.setClipRect(track, Qt::IntersectClip);
    painter.setPen(ToQColor(textColor_.resolved));
    DrawTextGdi(painter, caption, track, flags);
    // The second pass starts from the same rectangle and flags as the first; any difference would
    // shift the letters at the seam between the colours.
    track = ToRect(track_);
    painter.setClipRect(EdgeRect(posPoint_.x, track_.top, track_.right, track_.bottom), Qt::IntersectClip);
    painter.setPen(ToQColor(bgTextColor_.resolved));
    DrawTextGdi(painter, caption, track, flags);
    painter.restore();
}

// Painting goes from back to front: background, buffer, fill, then the thumb or the caption. The
// clip rectangle is not used, so the element is drawn whole each time.
void CSkinProgressBar::PaintElement(QPainter& painter, const QRect*)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (slider_) {
        // The two extra pixels make room for the outline on either side of the line. A width of 1
        // gives lw 3, half 1 and extra 1, so the line runs from y - 1 up to but not including y +
        // 2, with one row of fill between the outlines.
        const int64_t lw = int64_t(sliderLineWidth_) + 2, half = lw / 2, extra = lw % 2;
        Edges filled, rest;
        if (vertical_) {
            const int64_t l = posPoint_.x - half, r = posPoint_.x + half + extra;
            filled = {l, posPoint_.y, r, track_.bottom};
            rest = {l, track_.top, r, posPoint_.y};
        } else {
            const int64_t t = posPoint_.y - half, b = posPoint_.y + half + extra;
            filled = {track_.left, t, posPoint_.x, b};
            rest = {posPoint_.x, t, track_.right, b};
        }
        // A background picture replaces the plain line for the part beyond the position; the two
        // are not combined.
        if (bgImage_.Present())
            PaintBackground(painter);
        else
            RoundRect(painter, rest, bgcolor_.resolved);
        PaintBuffer(painter);
        if (fgImage_.Present())
            PaintProgress(painter, filled);
        else
            RoundRect(painter, filled, fgcolor_.resolved);
        if (barImage_.Present()) {
            barImage_.Draw(painter, ToRect(thumb_), false, true);
        } else {
            RoundRect(painter, thumb_, barColor_.resolved);
            painter.setPen(QPen(QColor(0x64, 0x64, 0x64), 1));
            // Positions are 64-bit while QPoint takes int, so they are brought into int range
            // before the cast.
            const QPoint p(int(std::clamp<int64_t>(posPoint_.x, INT32_MIN / 2, INT32_MAX / 2)),
                           int(std::clamp<int64_t>(posPoint_.y, INT32_MIN / 2, INT32_MAX / 2)));
            // The grip: a line across the thumb's middle, short of its ends.
            if (vertical_ && thumb_.bottom - 4 > thumb_.top + 4)
                painter.drawLine(p.x(), int(thumb_.top + 4), p.x(), int(thumb_.bottom - 5));
            else if (!vertical_ && thumb_.right - 4 > thumb_.left + 4)
                painter.drawLine(int(thumb_.left + 4), p.y(), int(thumb_.right - 5), p.y());
        }
    } else {
        // The fill takes the track's full thickness in this style and comes from fgImage_ alone;
        // fgcolor_ is used by the slider style.
        PaintBackground(painter);
        PaintBuffer(painter);
        if (fgImage_.Present())
            PaintProgress(painter, vertical_ ? Edges{track_.left, posPoint_.y, track_.right, track_.bottom}
                                             : Edges{track_.left, track_.top, posPoint_.x, track_.bottom});
        PaintCaption(painter);
    }
    painter.restore();
}

// A press moves the position to the pointer at once. The local reference keeps the element alive
// to the end of the method, since the event fired by DragStep may lead a script to remove it.
void CSkinProgressBar::OnMouseDown(QPoint point)
{
    ComPtr<ISkinElement> hold(own_);
    if (userControl_) {
        dragging_ = true;
        if (site_)
            site_->BeginCapture(this);
        // Mouse points arrive relative to the element, while the track is in window coordinates,
        // so the element's corner is added.
        DragStep(point + rect_.topLeft());
    }
    CSkinElementBase::OnMouseDown(point);
}

void CSkinProgressBar::OnMouseMove(QPoint point)
{
    if (userControl_ && dragging_)
        DragStep(point + rect_.topLeft());
    CSkinElementBase::OnMouseMove(point);
}

void CSkinProgressBar::OnMouseUp(QPoint point)
{
    ComPtr<ISkinElement> hold(own_);
    // A button let go over the bar after a press elsewhere moves nothing.
    if (userControl_ && dragging_) {
        // Cleared before the capture is released, so an OnCaptureLost arriving out of EndCapture
        // finds no drag and the final event is fired once. It is fired even if the drag ended
        // where it began.
        dragging_ = false;
        if (site_)
            site_->EndCapture(this);
        DragStep(point + rect_.topLeft());
        Fire(DISPID_SKIN_ONCHANGELASTPOS, pos_);
    }
    CSkinElementBase::OnMouseUp(point);
}

// Ends the drag where it stands: there is no pointer to follow, so the last position is kept and
// reported as final. Without a drag under way it does nothing.
void CSkinProgressBar::OnCaptureLost()
{
    if (!dragging_)
        return;
    ComPtr<ISkinElement> hold(own_);
    dragging_ = false;
    Fire(DISPID_SKIN_ONCHANGELASTPOS, pos_);
}

void CSkinProgressBar::DragStep(QPoint windowPoint)
{
    const uint32_t value = PointerToPos(windowPoint);
    if (value == pos_)
        return;
    // The value and the geometry are updated before the event, so a handler that reads them sees
    // the new state.
    pos_ = value;
    UpdateGeometry();
    Invalidate();
    Fire(DISPID_SKIN_ONCHANGEPOS, pos_);
}

// Unlike put_pos this does not look at dragging_, so OffsetPos takes effect during a drag as well.
// With the range 0 to 100 and the position at 100, a value of 150 is clamped to 100 and fires
// nothing.
void CSkinProgressBar::SetPosition(uint32_t value)
{
    const uint32_t clamped = value < lower_ ? lower_ : value > upper_ ? upper_ : value;
    // Only a change is news: a value past the end again leaves the position where it is.
    if (clamped == pos_)
        return;
    pos_ = clamped;
    UpdateGeometry();
    Invalidate();
    Fire(DISPID_SKIN_ONCHANGEPOS, pos_);
}

void CSkinProgressBar::Fire(DISPID id, uint32_t value)
{
    // A handler may remove the element.
    ComPtr<ISkinElement> hold(own_);
    events_.fire(id, {Variant(int32_t(value))});
}

// ---- ISkinProgressBar --------------------------------------------------------------------------

HRESULT CSkinProgressBar::put_pos(uint32_t value)
{
    // While the user drags, a script's value is dropped though the call still succeeds, so
    // periodic updates cannot pull the thumb from under the pointer.
    if (!dragging_)
        SetPosition(value);
    return com::S_OK;
}

// Either pointer may be null when the caller wants only one bound.
HRESULT CSkinProgressBar::GetRange(uint32_t* lower, uint32_t* upper)
{
    if (lower)
        *lower = lower_;
    if (upper)
        *upper = upper_;
    return com::S_OK;
}

// Only stores the bounds. The position is not clamped to them until it is next set, so callers set
// the range first and the position after it.
HRESULT CSkinProgressBar::SetRange(uint32_t lower, uint32_t upper)
{
    lower_ = lower;
    upper_ = upper;
    return com::S_OK;
}

HRESULT CSkinProgressBar::OffsetPos(int32_t delta)
{
    // Summed in 64 bits so neither end wraps: position 3 with delta -10 gives -7 and ends at the
    // lower bound. A sum too large for 32 bits is capped before the cast, and SetPosition then
    // applies the upper bound.
    const int64_t sum = int64_t(pos_) + delta;
    SetPosition(sum < int64_t(lower_) ? lower_ : uint32_t(std::min<int64_t>(sum, UINT32_MAX)));
    return com::S_OK;
}

// The buffer position fires no event and asks for no repaint of its own; the new point shows with
// the next paint.
HRESULT CSkinProgressBar::put_bufferPos(uint32_t value)
{
    bufferPos_ = value > bufferUpper_ ? bufferUpper_ : value < bufferLower_ ? bufferLower_ : value;
    UpdateGeometry();
    return com::S_OK;
}

HRESULT CSkinProgressBar::get_image(VARIANT_BOOL* out)
{
    if (out)
        *out = image_ ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return com::E_NOTIMPL;
}

HRESULT CSkinProgressBar::put_image(VARIANT_BOOL value)
{
    image_ = value != 0;
    return com::E_NOTIMPL;
}

HRESULT CSkinProgressBar::put_stretchImage(VARIANT_BOOL value)
{
    stretchImage_ = value != 0;
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinProgressBar::get_text(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    *out = text_;
    return com::S_OK;
}

HRESULT CSkinProgressBar::put_text(const BStrArg& value)
{
    // An absent argument becomes the empty string, for which PaintCaption draws nothing.
    text_ = value.value_or(BStr());
    Invalidate();
    return com::S_OK;
}

// Compares truth values, so 1 and VARIANT_TRUE count as the same setting and cause no second
// repaint.
HRESULT CSkinProgressBar::PutRedrawnFlag(bool& flag, VARIANT_BOOL value)
{
    if (flag != (value != 0)) {
        flag = value != 0;
        Invalidate();
    }
    return com::S_OK;
}

// Stores the value as given next to the colour worked out from it. Without redraw the new colour
// waits for the next paint.
HRESULT CSkinProgressBar::PutColor(Colour& colour, const Variant& value, COLORREF fallback, bool redraw)
{
    colour.value = value;
    colour.resolved = ParseColor(value, fallback);
    if (redraw)
        Invalidate();
    return com::S_OK;
}

HRESULT CSkinProgressBar::PutPicture(ElementPicture& picture, const Variant& value, bool redraw)
{
    picture.Assign(resources_.get(), value);
    if (redraw)
        Invalidate();
    return com::S_OK;
}

// A repaint alone would bring back the old picture from the cache, so the cache is reset as well.
// A new cap picture of another size changes the track only when UpdateGeometry next runs.
HRESULT CSkinProgressBar::PutBackgroundPicture(ElementPicture& picture, const Variant& value)
{
    // These pictures are part of the window's cached background too.
    if (site_)
        site_->ResetCache();
    return PutPicture(picture, value, true);
}

}  // namespace tn::skin
