// The list control element's side of its drawing, scrolling and drag: the view's behaviour
// reads the element's properties as they are, and the scroll bar's moves and the range reach
// the view through it.

#include "skin/elements/CSkinListCtrl.h"
#include "skin/elements/ListCtrlView.h"

namespace tn::skin {

namespace {

// Every answer is read from the element at the moment of the call and nothing is cached here, so a
// changed property counts from the next read on. The element is held by plain reference: this
// object does not keep it alive, which is what Hold() is for.
class ListCtrlElementLook final : public ListCtrlLook {
public:
    explicit ListCtrlElementLook(const CSkinListCtrl& element) : e_(element) {}

    ListCtrlColours Colours() const override
    {
        ListCtrlColours c;
        c.bg = e_.ColourOf(CSkinListCtrl::Bg);
        c.text = e_.ColourOf(CSkinListCtrl::Text);
        c.hotText = e_.ColourOf(CSkinListCtrl::HotText);
        c.bg2 = e_.ColourOf(CSkinListCtrl::Bg2);
        c.selectItem = e_.ColourOf(CSkinListCtrl::SelectItem);
        c.hotItem = e_.ColourOf(CSkinListCtrl::HotItem);
        c.selectItemText = e_.ColourOf(CSkinListCtrl::SelectItemText);
        c.disableItemText = e_.ColourOf(CSkinListCtrl::DisableItemText);
        return c;
    }
    bool RepeatDraw() const override { return e_.RepeatDraw(); }
    bool DragDrop() const override { return e_.DragDropOn(); }
    bool ToolTip() const override { return e_.ToolTipOn(); }
    int32_t ItemHeight() const override { return e_.ItemHeight(); }
    int32_t ColumnCount() const override { return e_.Model().ColumnCount(); }
    ListColumnKind KindAt(int i) const override
    {
        // A missing definition, or a kind outside None to Check, is answered with None, so the
        // cast cannot yield a value the view has no case for. The cast relies on both enumerations
        // numbering their kinds alike.
        const ListColumnDef* def = e_.ColumnDefAt(i);
        return def && def->kind >= ListColumnDef::None && def->kind <= ListColumnDef::Check
                   ? ListColumnKind(def->kind)
                   : ListColumnKind::None;
    }
    const CSkinImageResource* ImageList() const override { return e_.ImageListResource(); }
    int32_t ResizeColumn() const override { return e_.ResizeColumn(); }
    QString ToolTipText() const override { return AnsiWindowText(e_.ListToolTip()); }
    // The shared pointer owns a counted reference from Own(), so the element stays referenced for
    // as long as the caller keeps the result, without the view knowing its type.
    std::shared_ptr<void> Hold() const override { return std::make_shared<com::ComPtr<ISkinElement>>(e_.Own()); }

private:
    const CSkinListCtrl& e_;
};

}  // namespace

void CSkinListCtrl::InstallViewHooks(QAbstractItemView* view)
{
    // Both the look and the event callback point back at this element, so neither may be called
    // once it is gone.
    input_ = new ListCtrlInput(
        view, model_, std::make_unique<ListCtrlElementLook>(*this),
        [this](com::DISPID id, std::vector<Variant> args) { InvokeSinkHelper(id, std::move(args)); }, scrollLink_);
    // Has to follow the assignment above, as ScrollRangeChanged does nothing while input_ is null.
    // It also catches up for a scroll bar that was attached before the view existed.
    ScrollRangeChanged();
}

void CSkinListCtrl::ScrollBarAttached() { ScrollRangeChanged(); }

void CSkinListCtrl::ScrollRangeChanged()
{
    if (input_)
        input_->UpdateScrollRange();
}

void CSkinListCtrl::ScrollBarMoved(int32_t from, int32_t to)
{
    if (input_)
        input_->ScrollBarMoved(from, to);
}

void CSkinListCtrl::OnCaptureLost()
{
    if (input_)
        input_->CaptureLost();
}

}  // namespace tn::skin
