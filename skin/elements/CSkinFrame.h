#pragma once
// The frame: an element that stacks its children along one axis (top to bottom or left to
// right) inside its margins, fills its background with a colour or a tiled image, paints and
// hit-tests its children, passes state changes down, and may act as a splitter bar that
// resizes a sibling when dragged. The window's root is a frame; the factory here makes every
// element below it from its XML element.

#include "platform/com/Events.h"
#include "skin/elements/CSkinElementBase.h"
#include "skin/elements/CSkinElements.h"
#include "skin/resources/SkinValues.h"

#include <vector>

namespace tn::skin {

// The frame's class: made only by the window and the element factory, never from outside.
const com::CoClassInfo& SkinFrameClass();

class CSkinFrame final
    : public com::ComObject<CSkinFrame, SkinElementImpl<ISkinFrame>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinFrameClass>, com::SupportErrorInfoImpl<ISkinFrame>> {
public:
    CSkinFrame();
    ~CSkinFrame() override;

    // ---- operations of the element base
    void GetSizeConstraints(int32_t* minW, int32_t* maxW, int32_t* minH, int32_t* maxH, bool pinFixed) override;
    bool ParseXml(const platform::xml::Node& node) override;
    void MoveElement(const QRect& rect, bool repaint) override;
    bool CreateElementWindow(ISkinSite* site) override;
    void PaintElement(QPainter& painter, const QRect* clip) override;
    void PaintBackground(QPainter& painter) override;
    CSkinElementBase* HitTest(QPoint point) override;
    void EnableByCode(int code, bool enable) override;
    void ShowByCode(int code, bool show) override;
    void OnMouseDown(QPoint point) override;
    void OnMouseUp(QPoint point) override;
    void OnClick() override;
    void OnMouseMove(QPoint point) override;
    void OnCaptureLost() override;
    void DestroyElementWindow() override;
    ISkinElement* FindByName(const BStr& name, int32_t& index) override;
    void CollectByName(const BStr& name, CSkinElements& collection) override;
    void ShowElementWindow(bool show) override;
    void SetVisible(bool show) override;
    void SetElementFont(CSkinFontResource* font) override;

    // ---- the frame's own
    // Places the children; true when a child's rectangle changed.
    bool Layout(bool repaint);
    // Makes the element of a node (nothing for a tag it does not know); false only when a
    // known element fails to initialise.
    bool CreateChildElement(const platform::xml::Node& node, com::ComPtr<ISkinElement>& out);
    void GetChildConstraints(int32_t* minW, int32_t* maxW, int32_t* minH, int32_t* maxH, bool pinFixed,
                             CSkinElementBase* excluded);
    void MoveSplitter(CSkinElementBase* splitter, bool towardsNext, int32_t newLeft, int32_t newTop);

    const std::vector<CSkinElementBase*>& Children() const { return children_; }
    bool Vertical() const { return vertical_; }
    int32_t LeftMargin() const { return leftMargin_; }
    int32_t TopMargin() const { return topMargin_; }
    int32_t RightMargin() const { return rightMargin_; }
    int32_t BottomMargin() const { return bottomMargin_; }
    int32_t ElementSpace() const { return elementSpace_; }
    std::optional<COLORREF> BgColor() const { return bgcolor_; }

    // ---- ISkinFrame
    HRESULT get_children(IDispatch** out) override;
    HRESULT get_orientation(Variant* out) override { return GetCopy(orientationValue_, out); }
    HRESULT put_orientation(const Variant& value) override;
    HRESULT get_bgcolor(Variant* out) override { return GetCopy(bgcolorValue_, out); }
    HRESULT put_bgcolor(const Variant& value) override;
    HRESULT get_background(Variant* out) override { return GetCopy(backgroundValue_, out); }
    HRESULT put_background(const Variant& value) override;
    HRESULT get_align(Variant* out) override { return GetCopy(alignValue_, out); }
    HRESULT put_align(const Variant& value) override;
    HRESULT get_valign(Variant* out) override { return GetCopy(valignValue_, out); }
    HRESULT put_valign(const Variant& value) override;
    HRESULT get_margin(Variant* out) override { return GetCopy(marginValue_, out); }
    HRESULT put_margin(const Variant& value) override;
    HRESULT get_leftMargin(Variant* out) override { return GetCopy(sideValues_[0], out); }
    HRESULT put_leftMargin(const Variant& value) override { return PutSide(0, value); }
    HRESULT get_rightMargin(Variant* out) override { return GetCopy(sideValues_[1], out); }
    HRESULT put_rightMargin(const Variant& value) override { return PutSide(1, value); }
    HRESULT get_topMargin(Variant* out) override { return GetCopy(sideValues_[2], out); }
    HRESULT put_topMargin(const Variant& value) override { return PutSide(2, value); }
    HRESULT get_bottomMargin(Variant* out) override { return GetCopy(sideValues_[3], out); }
    HRESULT put_bottomMargin(const Variant& value) override { return PutSide(3, value); }
    HRESULT get_elementSpace(Variant* out) override { return GetCopy(elementSpaceValue_, out); }
    HRESULT put_elementSpace(const Variant& value) override;
    HRESULT get_splitter(Variant* out) override { return GetCopy(splitterValue_, out); }
    HRESULT put_splitter(const Variant& value) override;
    HRESULT AddChild(const BStrArg& xml, IDispatch** element) override;
    HRESULT RemoveChild(const Variant& index, const Variant& subIndex) override;
    HRESULT RemoveAllChildren() override;

private:
    HRESULT PutSide(int side, const Variant& value);
    // Margins from the stored values; relays out when they changed.
    void ApplyMargins();
    void Relayout();
    void RemoveAt(size_t index);

    std::vector<CSkinElementBase*> children_;
    com::ComPtr<CSkinElements> collection_;
    com::ConnectionPoint events_;
    Variant orientationValue_, bgcolorValue_, backgroundValue_, alignValue_, valignValue_, marginValue_,
        elementSpaceValue_, splitterValue_;
    Variant sideValues_[4];  // left, right, top, bottom
    bool vertical_ = true;
    int align_ = 0;
    int valign_ = 0;
    std::optional<COLORREF> bgcolor_;
    com::ComPtr<CSkinImageResource> background_;
    int32_t leftMargin_ = 0, rightMargin_ = 0, topMargin_ = 0, bottomMargin_ = 0, elementSpace_ = 0;
    int splitter_ = 0;
    bool dragging_ = false;
    QPoint dragStart_;
};

}  // namespace tn::skin
