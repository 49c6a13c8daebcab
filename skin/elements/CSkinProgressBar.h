/*
 * Declares the scriptable bar as a COM object whose bounds, positions and look are properties.
 * Accessors that merely store or copy are written in place; those that clamp, recompute or reset a
 * cache live in the source file. The state comes in two layers: the values a script or the mouse
 * sets, and the edges and points derived from them, which painting and hit testing share. A change
 * in the first layer shows in the second only after UpdateGeometry has run, which a move of the
 * element or a changed position brings about.
 */
#pragma once
// The progress bar and slider element: a position between two bounds along a horizontal or
// vertical track, an optional buffer position and caption, drawn from pictures (progress
// style) or as a line with a thumb (slider style); under user control the mouse drags the
// position. Positions and geometry are worked out in 64 bits and doubles, so any range a
// script sets, empty or inverted ones too, draws and maps without overflow.

#include "platform/com/Events.h"
#include "skin/elements/CSkinElementBase.h"
#include "skin/elements/ElementPicture.h"
#include "skin/resources/SkinValues.h"

namespace tn::skin {

// Declared ahead of the class because its address is a template argument in the list of bases.
const com::CoClassInfo& SkinProgressBarClass();

// The bases supply the shared element behaviour, the event connection points, the class
// information and the error support, so only the bar's own properties and its painting and mouse
// handling are written here.
class CSkinProgressBar final
    : public com::ComObject<CSkinProgressBar, SkinElementImpl<ISkinProgressBar>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinProgressBarClass>,
                            com::SupportErrorInfoImpl<ISkinProgressBar>> {
public:
    CSkinProgressBar();
    ~CSkinProgressBar() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    void MoveElement(const QRect& rect, bool repaint) override;
    void PaintElement(QPainter& painter, const QRect* clip) override;
    void PaintBackground(QPainter& painter) override;
    // The mouse handlers take points relative to the element, while PointerToPos below wants
    // window coordinates.
    void OnMouseDown(QPoint point) override;
    void OnMouseUp(QPoint point) override;
    void OnMouseMove(QPoint point) override;
    void OnCaptureLost() override;

    // Edges with right and bottom excluded, in window client coordinates.
    struct Edges {
        // The length is simply right minus left, and edges with right at or below left are empty.
        // The 64 bits leave room for a thumb size anywhere in the unsigned 32-bit range without
        // overflow.
        int64_t left = 0, top = 0, right = 0, bottom = 0;
        friend bool operator==(const Edges&, const Edges&) = default;
    };
    struct Point {
        int64_t x = 0, y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    // These report what the last UpdateGeometry worked out, so after a bare change of the range or
    // the direction they still describe the earlier layout.
    const Edges& Track() const { return track_; }
    const Edges& Thumb() const { return thumb_; }
    Point PosPoint() const { return posPoint_; }
    Point BufferPoint() const { return bufferPoint_; }
    // True from a press under user control until the release or the loss of the capture ends the
    // drag; put_pos has no effect meanwhile.
    bool Dragging() const { return dragging_; }
    // The position a pointer at a window point stands for.
    uint32_t PointerToPos(QPoint point) const;

    // ---- ISkinProgressBar
    HRESULT get_pos(uint32_t* out) override { return Get(pos_, out); }
    HRESULT put_pos(uint32_t value) override;
    HRESULT GetRange(uint32_t* lower, uint32_t* upper) override;
    HRESULT SetRange(uint32_t lower, uint32_t upper) override;
    HRESULT OffsetPos(int32_t delta) override;
    HRESULT get_lower(uint32_t* out) override { return Get(lower_, out); }
    // Stores the bound and returns S_OK in one comma expression. The position keeps its value even
    // if it now lies outside: with pos 80, an upper bound of 50 leaves get_pos at 80 until the
    // position is set again, while the drawing already treats it as full once the geometry is
    // rebuilt.
    HRESULT put_lower(uint32_t value) override { return lower_ = value, com::S_OK; }
    HRESULT get_upper(uint32_t* out) override { return Get(upper_, out); }
    HRESULT put_upper(uint32_t value) override { return upper_ = value, com::S_OK; }
    HRESULT get_slider(VARIANT_BOOL* out) override { return Flag(slider_, out); }
    // A repaint is enough here, because the geometry is the same for both styles and PaintElement
    // picks the style as it draws.
    HRESULT put_slider(VARIANT_BOOL value) override { return PutRedrawnFlag(slider_, value); }
    HRESULT get_bufferUpper(uint32_t* out) override { return Get(bufferUpper_, out); }
    // The buffer has bounds of its own, independent of the main range, and put_bufferPos clamps to
    // them; set them before the buffer position.
    HRESULT put_bufferUpper(uint32_t value) override { return bufferUpper_ = value, com::S_OK; }
    HRESULT get_bufferLower(uint32_t* out) override { return Get(bufferLower_, out); }
    HRESULT put_bufferLower(uint32_t value) override { return bufferLower_ = value, com::S_OK; }
    HRESULT get_bufferPos(uint32_t* out) override { return Get(bufferPos_, out); }
    HRESULT put_bufferPos(uint32_t value) override;
    HRESULT get_buffer(VARIANT_BOOL* out) override { return Flag(buffer_, out); }
    HRESULT put_buffer(VARIANT_BOOL value) override { return PutRedrawnFlag(buffer_, value); }
    HRESULT get_vertical(VARIANT_BOOL* out) override { return Flag(vertical_, out); }
    // The geometry depends on the direction, and this only stores it: the track, thumb and points
    // follow at the next UpdateGeometry.
    HRESULT put_vertical(VARIANT_BOOL value) override { return vertical_ = value != 0, com::S_OK; }
    HRESULT get_fgcolor(Variant* out) override { return GetCopy(fgcolor_.value, out); }
    // The fallbacks here and below are COLORREF values with red in the lowest byte, so the
    // 0x0000FF of textColor is pure red.
    HRESULT put_fgcolor(const Variant& v) override { return PutColor(fgcolor_, v, 0x4AE793, true); }
    HRESULT get_bgcolor(Variant* out) override { return GetCopy(bgcolor_.value, out); }
    HRESULT put_bgcolor(const Variant& v) override { return PutColor(bgcolor_, v, 0x969696, true); }
    HRESULT get_bufferColor(Variant* out) override { return GetCopy(bufferColor_.value, out); }
    HRESULT put_bufferColor(const Variant& v) override { return PutColor(bufferColor_, v, 0xFFFFFF, true); }
    HRESULT get_barColor(Variant* out) override { return GetCopy(barColor_.value, out); }
    HRESULT put_barColor(const Variant& v) override { return PutColor(barColor_, v, 0xFFFFFF, true); }
    HRESULT get_barHoverColor(Variant* out) override { return GetCopy(barHoverColor_.value, out); }
    HRESULT put_barHoverColor(const Variant& v) override { return PutColor(barHoverColor_, v, 0x4AE793, false); }
    HRESULT get_barHeight(uint32_t* out) override { return Get(barHeight_, out); }
    // Height and width keep their meaning in both directions: a vertical thumb travels the track
    // less barHeight, a horizontal one the track less barWidth.
    HRESULT put_barHeight(uint32_t value) override { return barHeight_ = value, com::S_OK; }
    HRESULT get_barWidth(uint32_t* out) override { return Get(barWidth_, out); }
    HRESULT put_barWidth(uint32_t value) override { return barWidth_ = value, com::S_OK; }
    HRESULT get_sliderLineWidth(uint32_t* out) override { return Get(sliderLineWidth_, out); }
    // Read while painting, not by UpdateGeometry, so it takes effect with the next paint; the line
    // is drawn two pixels thicker than this value.
    HRESULT put_sliderLineWidth(uint32_t value) override { return sliderLineWidth_ = value, com::S_OK; }
    HRESULT get_image(VARIANT_BOOL* out) override;
    HRESULT put_image(VARIANT_BOOL value) override;
    HRESULT get_progressbarColor(Variant* out) override { return GetCopy(progressbarColor_.value, out); }
    HRESULT put_progressbarColor(const Variant& v) override { return PutColor(progressbarColor_, v, 0xE6E6E6, false); }
    HRESULT get_progressbarImage(Variant* out) override { return GetCopy(progressbarImage_.value, out); }
    HRESULT put_progressbarImage(const Variant& v) override { return PutPicture(progressbarImage_, v, false); }
    HRESULT get_fgImage(Variant* out) override { return GetCopy(fgImage_.value, out); }
    HRESULT put_fgImage(const Variant& v) override { return PutPicture(fgImage_, v, true); }
    HRESULT get_bgImage(Variant* out) override { return GetCopy(bgImage_.value, out); }
    // The background picture and its two caps go through PutBackgroundPicture, as the window keeps
    // them in its cached background; the other pictures only need a repaint.
    HRESULT put_bgImage(const Variant& v) override { return PutBackgroundPicture(bgImage_, v); }
    HRESULT get_bufferImage(Variant* out) override { return GetCopy(bufferImage_.value, out); }
    HRESULT put_bufferImage(const Variant& v) override { return PutPicture(bufferImage_, v, true); }
    HRESULT get_barImage(Variant* out) override { return GetCopy(barImage_.value, out); }
    HRESULT put_barImage(const Variant& v) override { return PutPicture(barImage_, v, true); }
    HRESULT get_barHoverImage(Variant* out) override { return GetCopy(barHoverImage_.value, out); }
    HRESULT put_barHoverImage(const Variant& v) override { return PutPicture(barHoverImage_, v, false); }
    HRESULT get_stretchImage(VARIANT_BOOL* out) override { return Flag(stretchImage_, out); }
    HRESULT put_stretchImage(VARIANT_BOOL value) override;
    HRESULT get_text(BStr* out) override;
    HRESULT put_text(const BStrArg& value) override;
    HRESULT get_textColor(Variant* out) override { return GetCopy(textColor_.value, out); }
    // Colours the caption over the fill, while bgTextColor colours the rest. Neither asks for a
    // repaint.
    HRESULT put_textColor(const Variant& v) override { return PutColor(textColor_, v, 0x0000FF, false); }
    HRESULT get_startbgImage(Variant* out) override { return GetCopy(startbgImage_.value, out); }
    HRESULT put_startbgImage(const Variant& v) override { return PutBackgroundPicture(startbgImage_, v); }
    HRESULT get_endbgImage(Variant* out) override { return GetCopy(endbgImage_.value, out); }
    HRESULT put_endbgImage(const Variant& v) override { return PutBackgroundPicture(endbgImage_, v); }
    HRESULT get_bgTextColor(Variant* out) override { return GetCopy(bgTextColor_.value, out); }
    HRESULT put_bgTextColor(const Variant& v) override { return PutColor(bgTextColor_, v, 0x000096, false); }
    HRESULT get_userControl(VARIANT_BOOL* out) override { return Flag(userControl_, out); }
    HRESULT put_userControl(VARIANT_BOOL value) override { return userControl_ = value != 0, com::S_OK; }
    HRESULT get_startfgImage(Variant* out) override { return GetCopy(startfgImage_.value, out); }
    HRESULT put_startfgImage(const Variant& v) override { return PutPicture(startfgImage_, v, true); }
    HRESULT get_endfgImage(Variant* out) override { return GetCopy(endfgImage_.value, out); }
    HRESULT put_endfgImage(const Variant& v) override { return PutPicture(endfgImage_, v, true); }
    HRESULT get_progressendImage(Variant* out) override { return GetCopy(progressendImage_.value, out); }
    HRESULT put_progressendImage(const Variant& v) override { return PutPicture(progressendImage_, v, true); }

private:
    // The getters hand back value just as it was set, while painting uses resolved, so no colour
    // is parsed during a paint.
    struct Colour {
        Variant value;
        COLORREF resolved;
    };
    // Shared by the plain number getters: a null out pointer gives E_POINTER and nothing is
    // written.
    template <class T>
    static HRESULT Get(T value, T* out)
    {
        if (!out)
            return com::E_POINTER;
        *out = value;
        return com::S_OK;
    }
    HRESULT PutRedrawnFlag(bool& flag, VARIANT_BOOL value);
    HRESULT PutColor(Colour& colour, const Variant& value, COLORREF fallback, bool redraw);
    HRESULT PutPicture(ElementPicture& picture, const Variant& value, bool redraw);
    HRESULT PutBackgroundPicture(ElementPicture& picture, const Variant& value);

    void SetPosition(uint32_t value);
    void DragStep(QPoint windowPoint);
    // Has to run after a change to the element's rectangle, a bound, a position, the direction,
    // the thumb size or a background cap before that change can show.
    void UpdateGeometry();
    void Fire(DISPID id, uint32_t value);
    void RoundRect(QPainter& painter, const Edges& edges, COLORREF fill) const;
    // The fill from the lower end to the position, and the pictures at its ends.
    void PaintProgress(QPainter& painter, const Edges& fill) const;
    void PaintBuffer(QPainter& painter) const;
    void PaintCaption(QPainter& painter) const;

    com::ConnectionPoint events_;
    // Setting the position keeps it within the bounds of that moment; later changes to the bounds
    // do not touch it.
    uint32_t upper_ = 100, lower_ = 0, pos_ = 0;
    uint32_t bufferUpper_ = 100, bufferLower_ = 0, bufferPos_ = 0;
    bool slider_ = true, buffer_ = false, vertical_ = false, image_ = false, stretchImage_ = false, userControl_ = true;
    // These colours hold only until the matching setter first runs. ParseXml runs all of the
    // colour setters, and they bring their own fallbacks: 0x969696 for bgcolor_, for instance,
    // against 0 here.
    Colour progressbarColor_{{}, 0xC8C8C8}, fgcolor_{{}, 0x4AE793}, bgcolor_{{}, 0}, bufferColor_{{}, 0xFFFFFF},
        barColor_{{}, 0xFFFFFF}, barHoverColor_{{}, 0xC8C8C8}, textColor_{{}, 0}, bgTextColor_{{}, 0};
    uint32_t barHeight_ = 6, barWidth_ = 12, sliderLineWidth_ = 3;
    ElementPicture progressbarImage_, fgImage_, bgImage_, bufferImage_, barImage_, barHoverImage_, startbgImage_,
        endbgImage_, startfgImage_, endfgImage_, progressendImage_;
    BStr text_;
    bool dragging_ = false;
    // Derived values, written by UpdateGeometry alone; a direct change elsewhere would be lost at
    // its next run.
    Edges thumb_, track_;
    Point posPoint_, bufferPoint_;
};

}  // namespace tn::skin
