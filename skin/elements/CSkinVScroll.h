/*
 * Declares a COM object in which the skin window, scripts and event sinks meet on one set of
 * scroll state. The window drives it through the element-base overrides for layout, painting,
 * mouse input and timers; scripts use the ISkinVScroll calls and can listen through the connection
 * point. Range, position, rectangles and press flags are private members shared by both sides. The
 * picture properties follow one pattern: a getter copies the stored variant out, a setter goes
 * through PutPicture.
 */
#pragma once
// The vertical scroll bar element: up and down boxes, a track and a thumb drawn from
// pictures, a range, page and position moved by the boxes (repeating every 100 ms while held),
// by dragging the thumb or by clicking the track, each move reported by MoveScrollPosition.
// Range and thumb arithmetic runs in 64 bits and lands back in 32.

#include "platform/com/Events.h"
#include "skin/elements/CSkinElementBase.h"
#include "skin/elements/ElementPicture.h"

namespace tn::skin {

// Declared ahead of the class because its address is a template argument of ProvideClassInfo2Impl
// in the base list.
const com::CoClassInfo& SkinVScrollClass();

class CSkinVScroll final
    : public com::ComObject<CSkinVScroll, SkinElementImpl<ISkinVScroll>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinVScrollClass>, com::SupportErrorInfoImpl<ISkinVScroll>> {
public:
    // The repeat period of a held box.
    static constexpr uint32_t kRepeatMs = 100;

    CSkinVScroll();
    ~CSkinVScroll() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    void MoveElement(const QRect& rect, bool repaint) override;
    void PaintElement(QPainter& painter, const QRect* clip) override;
    // The second press of a quick pair arrives as a double click instead of a press. Treating it
    // as a press keeps fast clicking on a box from losing steps.
    void OnLButtonDblClk(QPoint point) override { OnMouseDown(point); }
    void OnMouseDown(QPoint point) override;
    void OnMouseUp(QPoint point) override;
    void OnMouseMove(QPoint point) override;
    void OnCaptureLost() override;
    void OnElementTimer(uint32_t id) override;
    void DestroyElementWindow() override;

    // These accessors return references to the live members, so a caller that needs the rectangle
    // as it was must copy it.
    const QRect& UpBoxRect() const { return upBox_; }
    const QRect& DownBoxRect() const { return downBox_; }
    const QRect& ThumbRect() const { return thumb_; }
    const QRect& TrackRect() const { return track_; }
    bool ThumbDragging() const { return dragging_; }

    // ---- ISkinVScroll
    HRESULT get_startbgImage(Variant* out) override { return GetCopy(startbg_.value, out); }
    HRESULT put_startbgImage(const Variant& v) override { return PutPicture(startbg_, v); }
    HRESULT get_endbgImage(Variant* out) override { return GetCopy(endbg_.value, out); }
    HRESULT put_endbgImage(const Variant& v) override { return PutPicture(endbg_, v); }
    HRESULT get_expandImage(Variant* out) override { return GetCopy(expand_.value, out); }
    HRESULT put_expandImage(const Variant& v) override { return PutPicture(expand_, v); }
    HRESULT get_upBox(Variant* out) override { return GetCopy(upBoxImage_.value, out); }
    HRESULT put_upBox(const Variant& v) override { return PutPicture(upBoxImage_, v); }
    HRESULT get_downBox(Variant* out) override { return GetCopy(downBoxImage_.value, out); }
    HRESULT put_downBox(const Variant& v) override { return PutPicture(downBoxImage_, v); }
    HRESULT get_thumbImage(Variant* out) override { return GetCopy(thumbImage_.value, out); }
    HRESULT put_thumbImage(const Variant& v) override { return PutPicture(thumbImage_, v); }
    HRESULT SetSkinScrollRange(int32_t nMin, int32_t nMax, int32_t nPage) override;
    HRESULT GetSkinScrollRange(int32_t* pnMin, int32_t* pnMax, int32_t* pnPage, int32_t* pnPos) override;
    HRESULT SetSkinScrollPos(int32_t nPos) override;
    HRESULT GetSkinScrollPos(int32_t* pnPos) override;
    HRESULT get_upBoxDown(Variant* out) override { return GetCopy(upBoxDown_.value, out); }
    HRESULT put_upBoxDown(const Variant& v) override { return PutPicture(upBoxDown_, v); }
    HRESULT get_downBoxDown(Variant* out) override { return GetCopy(downBoxDown_.value, out); }
    HRESULT put_downBoxDown(const Variant& v) override { return PutPicture(downBoxDown_, v); }
    HRESULT get_thumbImageDown(Variant* out) override { return GetCopy(thumbImageDown_.value, out); }
    HRESULT put_thumbImageDown(const Variant& v) override { return PutPicture(thumbImageDown_, v); }
    HRESULT OffsetPos(int32_t nOffset, int32_t* pnRet) override;

private:
    // The one path behind all nine picture setters. The slot is passed by reference, so a change
    // here reaches each picture property at once.
    HRESULT PutPicture(ElementPicture& picture, const Variant& value);
    void Layout();
    void DragStep(int32_t y);
    void StopTimers();
    void Fire(int32_t from, int32_t to);

    com::ConnectionPoint events_;
    // A fresh bar has min_ equal to max_, a span of zero, so arithmetic that divides by the span
    // has to deal with that case first.
    int32_t min_ = 0, max_ = 0, pos_ = 0, page_ = 0;
    ElementPicture startbg_, endbg_, expand_, upBoxImage_, upBoxDown_, downBoxImage_, downBoxDown_, thumbImage_,
        thumbImageDown_;
    // Default rectangles are null and contain no point, so a hit test made before they are filled
    // in matches nothing.
    QRect upBox_, downBox_, thumb_, track_;
    bool dragging_ = false, upPressed_ = false, downPressed_ = false;
    // Repeat timers of the boxes; 0 while not running.
    uint32_t upTimer_ = 0, downTimer_ = 0;
};

}  // namespace tn::skin
