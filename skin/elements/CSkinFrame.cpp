/*
 * Arranges child elements in one row or column and passes painting, hit tests, visibility and name
 * searches down to them. children_ holds plain pointers in layout order, while collection_ holds
 * the references that keep those elements alive, so both lists must change together and keep the
 * same order. Size needs travel up through GetSizeConstraints and rectangles travel down through
 * Layout and MoveElement. A setter keeps the raw value for its getter and, where the parsed value
 * affects the layout and has changed, lays the frame out again. A frame that is a splitter turns
 * mouse moves into a MoveSplitter call on its parent, which fixes the size of a neighbour.
 */
#include "skin/elements/CSkinFrame.h"

#include "platform/Text.h"
#include "skin/elements/CSkinButton.h"
#include "skin/elements/CSkinComboBox.h"
#include "skin/elements/CSkinEdit.h"
#include "skin/elements/CSkinEmbed.h"
#include "skin/elements/CSkinImage.h"
#include "skin/elements/CSkinProgressBar.h"
#include "skin/elements/CSkinText.h"
#include "skin/elements/CSkinVScroll.h"
#include "skin/elements/CSkinListBox.h"
#include "skin/elements/CSkinListCtrl.h"
#include "skin/elements/CSkinWebBrowser.h"
#include "skin/elements/SkinErrors.h"
#include "skin/resources/SkinModule.h"

#include <QPainter>

#include <algorithm>

namespace tn::skin {

using com::ComPtr;

const com::CoClassInfo& SkinFrameClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinFrame,
        .name = "CSkinFrame",
        .description = "SkinFrame Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinFrame::table(),
        .sourceInterface = &ISkinFrame::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

constexpr std::u16string_view kFrameSource = u"CSkinFrame";

// Text that is no number counts as 0, so a bad margin or space in a skin never stops the load.
int32_t IntOrZero(const Variant& value)
{
    int32_t n = 0;
    return ValueInt(value, &n) == com::S_OK ? n : 0;
}

bool AbsentOrEmpty(const Variant& value)
{
    return IsAbsent(value) || (value.vt() == com::VT_BSTR && value.bstrVal().empty());
}

// The lower limit is one above the smallest int because an empty QRect stores its right edge as
// left - 1, which has to fit as well.
int64_t Fit(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX); }

// A rectangle whose edges and size all fit in int, however far out the layout put it.
QRect FitRect(int64_t x, int64_t y, int64_t w, int64_t h)
{
    x = Fit(x);
    y = Fit(y);
    // QRect adds size to edge before taking one off.
    w = std::clamp<int64_t>(w, 0, std::min<int64_t>(INT32_MAX, INT32_MAX - x));
    // The limit is what is left before the largest int: at y 2147483600 a height of 100 becomes
    // 47. Negative sizes become 0.
    h = std::clamp<int64_t>(h, 0, std::min<int64_t>(INT32_MAX, INT32_MAX - y));
    return QRect(int(x), int(y), int(w), int(h));
}

// Along the main axis of a frame.
int32_t Length(const QRect& r, bool vertical) { return vertical ? r.height() : r.width(); }

}  // namespace

CSkinFrame::CSkinFrame()
    : ComObject(SkinModule()), collection_(com::makeObject<CSkinElements>()), events_(*this, ISkinFrame::events())
{
}

CSkinFrame::~CSkinFrame()
{
    events_.disconnectAll();
    // The children are torn down while collection_ still holds them; its references go only after
    // this body has run.
    for (CSkinElementBase* child : children_)
        child->DestroyElementWindow();
}

// ---- operations of the element base -----------------------------------------------------------

void CSkinFrame::GetSizeConstraints(int32_t* minW, int32_t* maxW, int32_t* minH, int32_t* maxH, bool pinFixed)
{
    GetChildConstraints(minW, maxW, minH, maxH, pinFixed, nullptr);
    // Merges the children's range with the frame's own, where a maximum of -1 means none. The
    // larger minimum and the smaller maximum win, and the minimum wins over the maximum: children
    // asking for at least 50 with an own maximum of 40 give 50 to 50.
    auto combine = [](const SizeConstraint& own, int32_t* mn, int32_t* mx, bool pin) {
        int32_t ownMin = 0, ownMax = -1;
        own.GetConstraints(&ownMin, &ownMax, pin);
        *mn = std::max(*mn, ownMin);
        if (*mx == -1)
            *mx = ownMax;
        else if (ownMax != -1)
            *mx = std::min(*mx, ownMax);
        if (*mx != -1 && *mx < *mn)
            *mx = *mn;
    };
    combine(width_, minW, maxW, pinFixed);
    combine(height_, minH, maxH, pinFixed);
}

bool CSkinFrame::ParseXml(const platform::xml::Node& node)
{
    // Attributes come before the children on purpose: the relayouts these setters ask for end at
    // once while children_ is empty.
    put_orientation(AttributeValue(node, "orientation"));
    put_bgcolor(AttributeValue(node, "bgcolor"));
    put_background(AttributeValue(node, "background"));
    put_align(AttributeValue(node, "align"));
    put_valign(AttributeValue(node, "valign"));
    put_margin(AttributeValue(node, "margin"));
    put_leftMargin(AttributeValue(node, "leftMargin"));
    put_rightMargin(AttributeValue(node, "rightMargin"));
    put_topMargin(AttributeValue(node, "topMargin"));
    put_bottomMargin(AttributeValue(node, "bottomMargin"));
    put_elementSpace(AttributeValue(node, "elementSpace"));
    put_splitter(AttributeValue(node, "splitter"));
    for (const platform::xml::Node& child : node.children()) {
        if (child.kind() != platform::xml::NodeKind::Element)
            continue;
        ComPtr<ISkinElement> element;
        // One bad child fails the whole frame. Children made before it stay in the lists until the
        // caller tears this frame down, as CreateChildElement does after a failed Init.
        if (!CreateChildElement(child, element))
            return false;
    }
    return true;
}

void CSkinFrame::MoveElement(const QRect& rect, bool repaint)
{
    // With repaint set, the layout runs even for an unchanged rectangle, because the children's
    // own needs may have changed.
    if (!repaint && rect == rect_)
        return;
    rect_ = rect;
    Layout(repaint);
}

bool CSkinFrame::CreateElementWindow(ISkinSite* site)
{
    if (!CSkinElementBase::CreateElementWindow(site))
        return false;
    for (CSkinElementBase* child : children_) {
        if (!child->CreateElementWindow(site))
            return false;
    }
    return true;
}

void CSkinFrame::PaintElement(QPainter& painter, const QRect* clip)
{
    if (!IsVisible() || (clip && !clip->intersects(rect_)))
        return;
    for (CSkinElementBase* child : children_) {
        if (child->IsVisible() && (!clip || clip->intersects(child->GetElementRect())))
            child->PaintElement(painter, clip);
    }
}

void CSkinFrame::PaintBackground(QPainter& painter)
{
    if (!IsVisible())
        return;
    // An image replaces the colour rather than lying over it. The frame paints before its
    // children, so that nested backgrounds end up on top.
    if (background_)
        background_->Draw(painter, rect_, 0, false, 0, false, true);
    else if (bgcolor_)
        painter.fillRect(rect_, QColor::fromRgb(RedOf(*bgcolor_), GreenOf(*bgcolor_), BlueOf(*bgcolor_)));
    for (CSkinElementBase* child : children_) {
        if (child->IsVisible())
            child->PaintBackground(painter);
    }
}

CSkinElementBase* CSkinFrame::HitTest(QPoint point)
{
    // A disabled or hidden frame shields its whole subtree from the mouse.
    if (!IsEnabled() || !IsVisible() || !rect_.contains(point))
        return nullptr;
    for (CSkinElementBase* child : children_) {
        if (CSkinElementBase* hit = child->HitTest(point))
            return hit;
    }
    // A point in a margin or gap, or over a child that takes no mouse, belongs to the frame
    // itself; a splitter frame is grabbed this way.
    return this;
}

void CSkinFrame::EnableByCode(int code, bool enable)
{
    CSkinElementBase::EnableByCode(code, enable);
    for (CSkinElementBase* child : children_)
        child->EnableByCode(code, enable);
}

void CSkinFrame::ShowByCode(int code, bool show)
{
    CSkinElementBase::ShowByCode(code, show);
    for (CSkinElementBase* child : children_)
        child->ShowByCode(code, show);
}

void CSkinFrame::OnMouseDown(QPoint point)
{
    CSkinElementBase::OnMouseDown(point);
    if (splitter_ != 0 && site_) {
        dragStart_ = point;
        site_->BeginCapture(this);
        dragging_ = true;
    }
}

void CSkinFrame::OnMouseUp(QPoint point)
{
    ComPtr<ISkinElement> hold(own_);
    CSkinElementBase::OnMouseUp(point);
    if (splitter_ != 0 && site_)
        site_->EndCapture(this);
}

void CSkinFrame::OnClick()
{
    // A handler may remove this very frame through RemoveChild, which drops the collection's
    // reference; this one keeps the object alive for the base call.
    ComPtr<ISkinElement> hold(own_);
    events_.fire(DISPID_SKIN_ONCLICK, {});
    CSkinElementBase::OnClick();
}

void CSkinFrame::OnMouseMove(QPoint point)
{
    // The frame does not move itself: its parent owns the layout and resizes the neighbour, 2
    // standing for the next one and 1 for the previous one.
    if (splitter_ != 0 && dragging_ && parent_)
        parent_->MoveSplitter(this, splitter_ == 2, rect_.left() + point.x() - dragStart_.x(),
                              rect_.top() + point.y() - dragStart_.y());
}

// The drag ends here and not in OnMouseUp, so that it also stops when the capture is lost for
// another reason.
void CSkinFrame::OnCaptureLost() { dragging_ = false; }

void CSkinFrame::DestroyElementWindow()
{
    ComPtr<ISkinElement> hold(own_);
    std::vector<CSkinElementBase*> children;
    // Emptying children_ first means that a call coming back during the teardown finds no children
    // to destroy twice. The plain pointers in the local list stay valid because collection_ is
    // cleared only after the loop.
    children.swap(children_);
    for (CSkinElementBase* child : children)
        child->DestroyElementWindow();
    collection_->Clear();
    background_ = nullptr;
    CSkinElementBase::DestroyElementWindow();
}

ISkinElement* CSkinFrame::FindByName(const BStr& name, int32_t& index)
{
    // Searches depth first, the frame before its children. index goes by reference through the
    // whole walk, so the elements work on one shared count.
    if (ISkinElement* found = CSkinElementBase::FindByName(name, index))
        return found;
    for (CSkinElementBase* child : children_) {
        if (ISkinElement* found = child->FindByName(name, index))
            return found;
    }
    return nullptr;
}

void CSkinFrame::CollectByName(const BStr& name, CSkinElements& collection)
{
    CSkinElementBase::CollectByName(name, collection);
    for (CSkinElementBase* child : children_)
        child->CollectByName(name, collection);
}

void CSkinFrame::ShowElementWindow(bool show)
{
    // Visibility is not filtered here; an embed asks parent_->IsShown() for itself.
    for (CSkinElementBase* child : children_)
        child->ShowElementWindow(show);
}

void CSkinFrame::SetVisible(bool show)
{
    // The frame's own state has to change first, because an embed child asks its parent whether it
    // is shown.
    CSkinElementBase::SetVisible(show);
    for (CSkinElementBase* child : children_)
        child->ShowElementWindow(show);
}

void CSkinFrame::SetElementFont(CSkinFontResource*)
{
    Invalidate();
    for (CSkinElementBase* child : children_) {
        // A child whose font is given as text keeps it; the others look theirs up again.
        if (child->font_.vt() != com::VT_BSTR)
            child->ResolveFont();
    }
}

// ---- layout ---------------------------------------------------------------------------------

bool CSkinFrame::Layout(bool repaint)
{
    // Runs in four passes: measure the visible children, shrink fixed ones if room is short, share
    // out the rest by weight, then move each child. The result tells whether a rectangle changed,
    // and is false when there is nothing to place.
    if (children_.empty())
        return false;
    // Margins come from the skin as any int: sums are taken in 64 bits, and a margin wider than
    // the frame leaves an empty inner area at the frame's far edge.
    const int64_t frameRight = int64_t(rect_.left()) + rect_.width();
    const int64_t frameBottom = int64_t(rect_.top()) + rect_.height();
    const int64_t left = Fit(std::min(int64_t(rect_.left()) + leftMargin_, frameRight));
    const int64_t top = Fit(std::min(int64_t(rect_.top()) + topMargin_, frameBottom));
    // The right and bottom edges never come before the left and top ones. In a frame 100 wide at
    // 0, margins of 30 and 90 give left 30 and right 30, an inner width of 0 instead of -20.
    const int64_t right = std::max(left, Fit(frameRight - rightMargin_));
    const int64_t bottom = std::max(top, Fit(frameBottom - bottomMargin_));
    const QRect inner = FitRect(left, top, right - left, bottom - top);
    const int32_t innerLength = vertical_ ? inner.height() : inner.width();
    const int32_t innerCross = vertical_ ? inner.width() : inner.height();

    // Main axis lengths of weighted children stay 0 until the last pass, when the room left over
    // is known.
    struct Place {
        CSkinElementBase* child;
        int32_t cross = 0, crossOffset = 0, length = 0, weight = 0, min = 0;
        bool weighted = false;
    };
    std::vector<Place> places;
    int64_t remaining = innerLength;
    int64_t totalWeight = 0;
    int64_t minSum = 0;
    for (CSkinElementBase* child : children_) {
        if (!child->IsVisible())
            continue;
        Place p{child};
        int32_t minW = 0, maxW = -1, minH = 0, maxH = -1;
        // Only the minimum along the main axis is used from this, as the floor for the shrinking
        // pass below.
        child->GetSizeConstraints(&minW, &maxW, &minH, &maxH, false);
        const SizeConstraint& main = vertical_ ? child->Height() : child->Width();
        const SizeConstraint& crossAxis = vertical_ ? child->Width() : child->Height();
        p.min = vertical_ ? minH : minW;
        p.cross = crossAxis.ComputeLength(innerCross, true);
        // Across the frame align_ places the children of a column and valign_ those of a row. Only
        // a child narrower than the inner area is shifted.
        const int placement = vertical_ ? align_ : valign_;
        if (p.cross < innerCross)
            p.crossOffset = placement == 1 ? (innerCross - p.cross) / 2 : placement == 2 ? innerCross - p.cross : 0;
        if (main.EffectiveMode() == SizeMode::Weight) {
            p.weighted = true;
            // For a weighted child this is its weight, not a length in pixels.
            p.weight = main.ComputeLength(innerLength, false);
            totalWeight += p.weight;
            minSum += p.min;
        } else {
            p.length = main.ComputeLength(innerLength, true);
            remaining -= p.length;
        }
        places.push_back(p);
    }
    if (places.empty())
        return false;
    // Gaps lie only between visible children. With an inner length of 300, a space of 10, a fixed
    // child of 100 and weights 1 and 2, 300 - 100 - 20 = 180 remains, shared as 60 and 120.
    remaining -= int64_t(places.size() - 1) * elementSpace_;

    // Too little room for the weighted children's minima: fixed children give up what they
    // have above their own minimum, first child first, and keep that size.
    if (remaining < minSum) {
        // For example, with 300 of room, a fixed child of 200 whose minimum is 50 and a weighted
        // one that needs 150, 100 remains and 50 is missing: the fixed child goes down to 150.
        int64_t missing = minSum - remaining;
        for (Place& p : places) {
            if (missing <= 0)
                break;
            if (p.weighted)
                continue;
            const int64_t shrinkable = int64_t(p.length) - p.min;
            if (shrinkable <= 0)
                continue;
            const int64_t give = std::min(shrinkable, missing);
            p.length = int32_t(p.length - give);
            (vertical_ ? p.child->Height() : p.child->Width()).SetFixed(p.length);
            remaining += give;
            missing -= give;
        }
    }
    // If shrinking was not enough, the weighted children get a share of 0 instead of a negative
    // one, and only their own limits give them a size.
    remaining = std::max<int64_t>(remaining, 0);

    int64_t start = vertical_ ? top : left;
    // Weighted children take up the free room, so there is something to align along the main axis
    // only without them. Here the roles swap: valign_ serves a column and align_ a row.
    if (totalWeight == 0 && remaining > 0) {
        const int placement = vertical_ ? valign_ : align_;
        start += placement == 1 ? remaining / 2 : placement == 2 ? remaining : 0;
    }
    bool changed = false;
    for (Place& p : places) {
        const SizeConstraint& main = vertical_ ? p.child->Height() : p.child->Width();
        if (p.weighted) {
            // The division rounds down and the lost pixels stay free at the end: three equal
            // weights in 100 get 33 each.
            const int64_t share = totalWeight > 0 ? int64_t(p.weight) * remaining / totalWeight : 0;
            // The child's own limits may change its share; the others are not recomputed, so the
            // sum can pass or miss the inner edge.
            p.length = main.ClampSize(int32_t(std::clamp<int64_t>(share, INT32_MIN, INT32_MAX)));
        }
        const QRect r = vertical_ ? FitRect(left + p.crossOffset, start, p.cross, p.length)
                                  : FitRect(start, top + p.crossOffset, p.length, p.cross);
        start += int64_t(p.length) + elementSpace_;
        // A child that is empty or reaches out of the inner area means the window is too small for
        // its content, so the site is asked to resize it.
        if (repaint && site_ && (r.isEmpty() || !inner.contains(r)))
            site_->RequestAutoSize();
        // Must be compared before MoveElement, which stores the new rectangle in the child.
        changed = changed || r != p.child->GetElementRect();
        p.child->MoveElement(r, repaint);
    }
    return changed;
}

void CSkinFrame::GetChildConstraints(int32_t* minW, int32_t* maxW, int32_t* minH, int32_t* maxH, bool pinFixed,
                                     CSkinElementBase* excluded)
{
    // Along the main axis sizes add up; across it the largest child decides. One child without a
    // maximum makes that axis unbounded for the whole frame.
    int64_t mainMin = 0, mainMax = 0, crossMin = 0, crossMax = 0;
    bool mainUnbounded = false, crossUnbounded = false;
    int counted = 0, visible = 0;
    for (CSkinElementBase* child : children_) {
        if (!child->IsVisible())
            continue;
        // The excluded child is still counted as visible, so that its gaps remain in the sum:
        // three visible children with a space of 10 add 20 even when one of them is left out.
        ++visible;
        if (child == excluded)
            continue;
        ++counted;
        int32_t cMinW = 0, cMaxW = -1, cMinH = 0, cMaxH = -1;
        child->GetSizeConstraints(&cMinW, &cMaxW, &cMinH, &cMaxH, pinFixed);
        const int32_t cMainMin = vertical_ ? cMinH : cMinW, cMainMax = vertical_ ? cMaxH : cMaxW;
        const int32_t cCrossMin = vertical_ ? cMinW : cMinH, cCrossMax = vertical_ ? cMaxW : cMaxH;
        mainMin += cMainMin;
        if (cMainMax == -1)
            mainUnbounded = true;
        else
            mainMax += cMainMax;
        crossMin = std::max<int64_t>(crossMin, cCrossMin);
        if (cCrossMax == -1)
            crossUnbounded = true;
        else
            crossMax = std::max<int64_t>(crossMax, cCrossMax);
    }
    // With no child to limit it, the frame may grow freely.
    if (counted == 0)
        mainUnbounded = crossUnbounded = true;
    if (visible > 1)
        mainMin += int64_t(visible - 1) * elementSpace_;
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // Turns main and cross back into width and height; the margins belong to the minimum.
    int64_t wMin = vertical_ ? crossMin : mainMin, hMin = vertical_ ? mainMin : crossMin;
    wMin += int64_t(leftMargin_) + rightMargin_;
    hMin += int64_t(topMargin_) + bottomMargin_;
    *minW = fit(wMin);
    *minH = fit(hMin);
    const bool wUnbounded = vertical_ ? crossUnbounded : mainUnbounded;
    const bool hUnbounded = vertical_ ? mainUnbounded : crossUnbounded;
    *maxW = wUnbounded ? -1 : fit(vertical_ ? crossMax : mainMax);
    *maxH = hUnbounded ? -1 : fit(vertical_ ? mainMax : crossMax);
}

void CSkinFrame::MoveSplitter(CSkinElementBase* splitter, bool towardsNext, int32_t newLeft, int32_t newTop)
{
    const auto at = std::find(children_.begin(), children_.end(), splitter);
    if (at == children_.end())
        return;
    const size_t index = size_t(at - children_.begin());
    // A splitter at the outer end has no neighbour on that side and does nothing.
    if (towardsNext ? index + 1 >= children_.size() : index == 0)
        return;
    CSkinElementBase* neighbour = children_[towardsNext ? index + 1 : index - 1];
    if (!neighbour->IsVisible())
        return;
    const QRect splitterRect = splitter->GetElementRect();
    // The distance is taken from where the splitter is now, not from the start of the drag, so
    // repeated calls with one position do not add up.
    int64_t delta = vertical_ ? int64_t(newTop) - splitterRect.top() : int64_t(newLeft) - splitterRect.left();
    // Moving the splitter towards the next child makes that child smaller. Going from 100 to 120
    // grows a previous neighbour by 20 and shrinks a next one by 20.
    if (towardsNext)
        delta = -delta;
    if (delta == 0)
        return;
    int32_t minW = 0, maxW = -1, minH = 0, maxH = -1;
    // What all others need at least, gaps and margins included, with the neighbour left out
    // because its size is what changes.
    GetChildConstraints(&minW, &maxW, &minH, &maxH, true, neighbour);
    const int64_t others = vertical_ ? minH : minW;
    const int64_t size = Length(neighbour->GetElementRect(), vertical_);
    const int64_t parentLength = Length(rect_, vertical_);
    // Stops the neighbour from pushing the others out. In a parent of 400 with a neighbour of 200
    // and others needing 150, a move of 80 is cut to 50.
    if (size + delta + others > parentLength)
        delta = parentLength - size - others;
    const int64_t newLength = std::clamp<int64_t>(size + delta, 0, parentLength);
    (vertical_ ? neighbour->Height() : neighbour->Width()).SetFixed(int32_t(newLength));
    neighbour->RequestParentLayout();
}

bool CSkinFrame::CreateChildElement(const platform::xml::Node& node, ComPtr<ISkinElement>& out)
{
    // out stays null when the tag is unknown although the call succeeds, so callers must test it
    // before use.
    out = nullptr;
    const std::string tag = node.name();
    CSkinElementBase* base = nullptr;
    // The other element types come with their own classes; until then their tags are skipped.
    // Makes an element of a class, keeping the class's reference in `out`.
    auto make = [&]<class T>(com::ComPtr<T> element) {
        // Both point to one object: out owns the reference, base gives access to the internal
        // operations. The reference passes to collection_ further down.
        base = element.get();
        out = element.get();
    };
    if (tag == "frame") {
        make(com::makeObject<CSkinFrame>());
    } else if (tag == "image") {
        make(com::makeObject<CSkinImage>());
    } else if (tag == "text") {
        make(com::makeObject<CSkinText>());
    } else if (tag == "progressbar") {
        make(com::makeObject<CSkinProgressBar>());
    } else if (tag == "scroll") {
        make(com::makeObject<CSkinVScroll>());
    } else if (tag == "embed") {
        make(com::makeObject<CSkinEmbed>());
    } else if (tag == "button") {
        make(com::makeObject<CSkinButton>());
    } else if (tag == "edit") {
        make(com::makeObject<CSkinEdit>());
    } else if (tag == "combobox") {
        make(com::makeObject<CSkinComboBox>());
    } else if (tag == "listbox") {
        make(com::makeObject<CSkinListBox>());
    } else if (tag == "listctrl") {
        make(com::makeObject<CSkinListCtrl>());
    } else if (tag == "webbrowser") {
        make(com::makeObject<CSkinWebBrowser>());
    } else {
        return true;
    }
    // The child joins the lists only after Init has succeeded, so a half-made element never takes
    // part in a layout or a search.
    if (!base->Init(node, resources_.get(), this)) {
        base->DestroyElementWindow();
        out = nullptr;
        return false;
    }
    // Appended to both lists together, which keeps the indexes equal for RemoveAt.
    children_.push_back(base);
    collection_->Append(out.get());
    // Only a frame that is already live has a site here. While a skin is being read there is none,
    // and CreateElementWindow reaches the children later.
    if (site_)
        base->CreateElementWindow(site_);
    return true;
}

// ---- ISkinFrame ---------------------------------------------------------------------------------

HRESULT CSkinFrame::get_children(IDispatch** out)
{
    // Hands out the live collection, not a copy: a script that keeps it sees children come and go.
    if (!out)
        return com::E_POINTER;
    *out = collection_.get();
    (*out)->AddRef();
    return com::S_OK;
}

void CSkinFrame::Relayout()
{
    Layout(true);
    Invalidate();
}

HRESULT CSkinFrame::put_orientation(const Variant& value)
{
    orientationValue_ = value;
    // A missing or non-text value means vertical; any text other than "vertical" gives a row.
    const bool vertical = value.vt() != com::VT_BSTR || TextIs(value, "vertical");
    if (vertical != vertical_) {
        vertical_ = vertical;
        Relayout();
    }
    return com::S_OK;
}

HRESULT CSkinFrame::put_bgcolor(const Variant& value)
{
    bgcolorValue_ = value;
    // An absent value means no fill at all, which is not the same as black; 0 is only the fallback
    // passed to ParseColor.
    bgcolor_ = IsAbsent(value) ? std::nullopt : std::optional<COLORREF>(ParseColor(value, 0));
    if (site_)
        site_->ResetCache();
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinFrame::put_background(const Variant& value)
{
    // Images are looked up in the resources, so without them the call fails before anything is
    // stored.
    if (!resources_)
        return com::E_FAIL;
    backgroundValue_ = value;
    // Dropping the old image first means a value that is not text leaves none, and PaintBackground
    // then uses bgcolor_.
    background_ = nullptr;
    if (value.vt() == com::VT_BSTR)
        resources_->GetImage(value, background_);
    if (site_)
        site_->ResetCache();
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinFrame::put_align(const Variant& value)
{
    alignValue_ = value;
    const int align = TextIs(value, "center") ? 1 : TextIs(value, "right") ? 2 : 0;
    if (align != align_) {
        align_ = align;
        Relayout();
    }
    return com::S_OK;
}

HRESULT CSkinFrame::put_valign(const Variant& value)
{
    valignValue_ = value;
    const int valign = TextIs(value, "middle") ? 1 : TextIs(value, "bottom") ? 2 : 0;
    if (valign != valign_) {
        valign_ = valign;
        Relayout();
    }
    return com::S_OK;
}

HRESULT CSkinFrame::put_margin(const Variant& value)
{
    marginValue_ = value;
    ApplyMargins();
    return com::S_OK;
}

HRESULT CSkinFrame::PutSide(int side, const Variant& value)
{
    // The sides are numbered 0 left, 1 right, 2 top and 3 bottom, the order ApplyMargins reads
    // them in.
    sideValues_[side] = value;
    ApplyMargins();
    return com::S_OK;
}

void CSkinFrame::ApplyMargins()
{
    const int32_t margin = IntOrZero(marginValue_);
    int32_t sides[4];
    // A side that is absent or empty text takes the common margin, while any other value stands
    // for itself: with a margin of 10, a left side of "" gives 10 and "0" gives 0.
    for (int i = 0; i < 4; ++i)
        sides[i] = AbsentOrEmpty(sideValues_[i]) ? margin : IntOrZero(sideValues_[i]);
    // ParseXml comes through here five times, and scripts may repeat a value; equal margins must
    // not cost a layout.
    if (sides[0] == leftMargin_ && sides[1] == rightMargin_ && sides[2] == topMargin_ && sides[3] == bottomMargin_)
        return;
    leftMargin_ = sides[0];
    rightMargin_ = sides[1];
    topMargin_ = sides[2];
    bottomMargin_ = sides[3];
    Relayout();
}

HRESULT CSkinFrame::put_elementSpace(const Variant& value)
{
    elementSpaceValue_ = value;
    // Negative values are kept and make neighbouring children overlap.
    const int32_t space = IntOrZero(value);
    if (space != elementSpace_) {
        elementSpace_ = space;
        Relayout();
    }
    return com::S_OK;
}

HRESULT CSkinFrame::put_splitter(const Variant& value)
{
    splitterValue_ = value;
    // No layout is needed, since the value only decides what a mouse drag on this frame does.
    splitter_ = TextIs(value, "previous") ? 1 : TextIs(value, "next") ? 2 : 0;
    return com::S_OK;
}

HRESULT CSkinFrame::AddChild(const BStrArg& xml, IDispatch** element)
{
    // Cleared first, so that the caller never reads a stale pointer after a failure.
    if (element)
        *element = nullptr;
    platform::xml::Document doc;
    if (!doc.loadText(std::u16string_view(xml ? *xml : BStr()))) {
        return ReportSkinError(SKIN_E_LOADFAILED, ISkinFrame::kIid, kFrameSource,
                               SkinFileErrorText(doc.error().line, doc.error().reason));
    }
    ComPtr<ISkinElement> child;
    if (!CreateChildElement(doc.root(), child))
        return ReportSkinError(SKIN_E_LOADFAILED, ISkinFrame::kIid, kFrameSource, SkinErrorText(kErrNotSkin));
    Relayout();
    // An unknown tag adds nothing and still returns S_OK, with element left null. Otherwise detach
    // gives the caller its own reference beside the collection's.
    if (element && child)
        *element = child.detach();
    return com::S_OK;
}

void CSkinFrame::RemoveAt(size_t index)
{
    ComPtr<ISkinElement> hold(own_);
    CSkinElementBase* child = children_[index];
    // The caller has checked the index. The child is torn down while collection_ still refers to
    // it, since dropping that entry may free the object.
    child->DestroyElementWindow();
    children_.erase(children_.begin() + std::ptrdiff_t(index));
    collection_->RemoveAt(index);
    Relayout();
}

HRESULT CSkinFrame::RemoveChild(const Variant& index, const Variant& subIndex)
{
    // A child is named by position, by name or by the object itself. Finding none is no error but
    // S_FALSE, and only direct children are searched.
    std::optional<size_t> found;
    switch (index.vt()) {
    case com::VT_I4:
        if (index.i4Val() < 0)
            return com::S_FALSE;
        found = size_t(index.i4Val());
        break;
    case com::VT_BSTR: {
        int32_t n = 0;
        if (!IsAbsent(subIndex) && ValueInt(subIndex, &n) != com::S_OK)
            return com::S_FALSE;
        for (size_t i = 0; i < children_.size(); ++i) {
            // n goes down only on a matching name, so subIndex counts from zero among children of
            // the same name: 1 removes the second. An absent subIndex takes the first, and a
            // negative one matches nothing.
            if (children_[i]->NameIs(index.bstrVal()) && n-- == 0) {
                found = i;
                break;
            }
        }
        break;
    }
    case com::VT_DISPATCH:
    case com::VT_UNKNOWN:
        for (size_t i = 0; i < children_.size(); ++i) {
            ISkinElement* own = children_[i]->Own();
            // Objects are compared by pointer. A script may pass the element as either interface,
            // so the dispatch pointer is tried too.
            if (index.unknownVal() == static_cast<IUnknown*>(own) ||
                (index.vt() == com::VT_DISPATCH && index.dispatchVal() == static_cast<IDispatch*>(own))) {
                found = i;
                break;
            }
        }
        break;
    default:
        break;
    }
    if (!found || *found >= children_.size())
        return com::S_FALSE;
    RemoveAt(*found);
    return com::S_OK;
}

HRESULT CSkinFrame::RemoveAllChildren()
{
    ComPtr<ISkinElement> hold(own_);
    // As in DestroyElementWindow, the list is emptied before the teardown and the references are
    // dropped after it; the frame itself stays usable and can take new children.
    std::vector<CSkinElementBase*> children;
    children.swap(children_);
    for (CSkinElementBase* child : children)
        child->DestroyElementWindow();
    collection_->Clear();
    Relayout();
    return com::S_OK;
}

}  // namespace tn::skin
