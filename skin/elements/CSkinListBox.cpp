/*
 * Runs a single-selection list on a Qt list widget, reports clicks and selection changes as
 * events, and keeps a separate scroll bar element in step with the list. Input enters through
 * ListControl, which calls the element; Delegate sends owner-drawn rows back to PaintItem, and
 * ScrollSink brings in the bar's moves. Refresh gives the bar its range and SyncPosition its
 * position, both read from the list. Methods that change rows or selection raise scripted_
 * meanwhile, so that only the user's selection changes fire an event. The helpers point back to
 * the element without a count, so each must be told to forget it.
 */
#include "skin/elements/CSkinListBox.h"

#include "skin/resources/DrawTextGdi.h"
#include "skin/resources/SkinModule.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

namespace tn::skin {

using com::ComPtr;

// The static is built on the first call and the same object is returned from then on, so callers
// may keep the reference.
const com::CoClassInfo& SkinListBoxClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinListBox,
        .name = "CSkinListBox",
        .description = "SkinListBox Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinListBox::table(),
        .sourceInterface = &ISkinListBox::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

// Moves each channel the fraction x of its way to 255: with x 0.5, a channel of 100 becomes 177
// (177.5 cut off). The test is written as a negation so that a NaN also returns the colour
// unchanged.
COLORREF LightenColor(double x, COLORREF c)
{
    if (!(x > 0 && x <= 1))
        return c;
    auto lighten = [x](uint8_t v) { return uint8_t(std::trunc(v + x * (255 - v))); };
    return MakeColorRef(lighten(RedOf(c)), lighten(GreenOf(c)), lighten(BlueOf(c)));
}

namespace {

// DT_VCENTER takes effect only together with DT_SINGLELINE, and DT_NOPREFIX draws an ampersand as
// itself instead of underlining the next letter.
constexpr uint32_t kDtListItem = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;

// Key-state flags of the mouse messages.
constexpr int32_t kMkLButton = 0x1, kMkRButton = 0x2, kMkShift = 0x4, kMkControl = 0x8, kMkMButton = 0x10;

QColor ColourOf(COLORREF c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// Builds the flags from the buttons held after the event, so a left press with Shift gives 5,
// while the matching release gives 4 because Qt no longer counts the released button.
int32_t KeyState(const QMouseEvent* e)
{
    int32_t state = 0;
    if (e->buttons() & Qt::LeftButton)
        state |= kMkLButton;
    if (e->buttons() & Qt::RightButton)
        state |= kMkRButton;
    if (e->buttons() & Qt::MiddleButton)
        state |= kMkMButton;
    if (e->modifiers() & Qt::ShiftModifier)
        state |= kMkShift;
    if (e->modifiers() & Qt::ControlModifier)
        state |= kMkControl;
    return state;
}

}  // namespace

// ---- the control ------------------------------------------------------------------------------

// The list widget: mouse, wheel, keys and size reach the element before (or after) the list's
// own handling, as the system list box's messages did. The element lets go in ControlGoing.
class CSkinListBox::ListControl final : public QListWidget {
public:
    ListControl(CSkinListBox* owner, QWidget* parent) : QListWidget(parent), owner_(owner) {}
    void Forget() { owner_ = nullptr; }
    CSkinListBox* Owner() const { return owner_; }
    // Lays out items added since the last layout, so scrolling sees them.
    void Flush() { executeDelayedItemsLayout(); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The part below the last item (all of an empty list) shows the background colour.
        if (owner_) {
            // The painter lives only in this block: it must be finished before the base class
            // opens its own on the same viewport.
            QPainter painter(viewport());
            painter.fillRect(e->rect(), ColourOf(owner_->back_));
        }
        QListWidget::paintEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // The event goes out before the base class handles the press, so a handler still sees the
        // old selection.
        if (e->button() == Qt::LeftButton && owner_)
            owner_->MouseButton(DISPID_SKIN_LISTBOX_LBUTTONDOWN, e);
        // A press below the items changes nothing, as in the system's list.
        if (!indexAt(e->position().toPoint()).isValid()) {
            setFocus(Qt::MouseFocusReason);
            return;
        }
        QListWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && owner_)
            owner_->MouseButton(DISPID_SKIN_LISTBOX_LBUTTONUP, e);
        QListWidget::mouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && owner_)
            owner_->MouseButton(DISPID_SKIN_LISTBOX_LBUTTONDBLCLK, e);
        if (!indexAt(e->position().toPoint()).isValid())
            return;
        QListWidget::mouseDoubleClickEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Hot tracking only: a drag does not select along, as in the system's list.
        if (owner_)
            owner_->MouseMoved(e->position().toPoint());
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // The element's step comes first, then the list's own scrolling, and the bar is set last
        // from where the list ended up. The owner is tested again because it may have let go in
        // between.
        if (owner_)
            owner_->WheelStep(e->angleDelta().y());
        QListWidget::wheelEvent(e);
        if (owner_)
            owner_->SyncPosition();
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        // These keys can move the list, so the bar is brought level when they are released.
        switch (e->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (owner_)
                owner_->SyncPosition();
            break;
        default:
            break;
        }
        QListWidget::keyReleaseEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        // The base class deals with the new size first; Refresh then derives the bar's page from
        // the viewport height.
        QListWidget::resizeEvent(e);
        if (owner_)
            owner_->Refresh();
    }
    bool viewportEvent(QEvent* e) override
    {
        // No move event follows once the pointer is outside, so the row under the mouse has to be
        // cleared here.
        if (e->type() == QEvent::Leave && owner_)
            owner_->MouseLeft();
        return QListWidget::viewportEvent(e);
    }

private:
    CSkinListBox* owner_;
};

// Rows of the element's height; owner-drawn lists paint through the element.
class CSkinListBox::Delegate final : public QStyledItemDelegate {
public:
    Delegate(CSkinListBox* owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}
    void Forget() { owner_ = nullptr; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!owner_)
            return;
        if (owner_->ownerDrawn_) {
            owner_->PaintItem(*painter, option, index.row());
            return;
        }
        // The system's own look: items on the window colour over the list's background.
        painter->fillRect(option.rect, QApplication::palette().color(QPalette::Base));
        QStyledItemDelegate::paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The height is the same for every row, which setUniformItemSizes in MakeControl relies
        // on.
        return QSize(option.rect.width(), owner_ ? owner_->RowHeight() : option.fontMetrics.height());
    }

private:
    CSkinListBox* owner_;
};

// The list box's sink on its scroll bar's events. It holds no count on the list box; the list
// box clears it when the link ends, so a bar that still has it in hand calls nothing.
class CSkinListBox::ScrollSink final : public com::ComObject<ScrollSink, IDispatch> {
public:
    explicit ScrollSink(CSkinListBox* owner) : ComObject(SkinModule()), owner_(owner) {}
    void Forget() { owner_ = nullptr; }

    HRESULT GetTypeInfoCount(unsigned* count) override
    {
        if (count)
            *count = 0;
        return com::S_OK;
    }
    HRESULT GetTypeInfo(unsigned, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    HRESULT GetIDsOfNames(const com::IID&, const char16_t* const*, unsigned, com::LCID, DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    HRESULT Invoke(DISPID id, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS* params, Variant*,
                   com::EXCEPINFO*, unsigned*) override
    {
        // MoveScrollPosition(from, to): the arguments come last first.
        int32_t to = 0;
        // For a move from 3 to 7, rgvarg[0] holds 7 and rgvarg[1] holds 3, so only the first entry
        // is read. Other events, short argument lists and a target that is no number are ignored
        // with success.
        if (id != DISPID_SKIN_ONMOVESCROLLPOSITION || !owner_ || !params || params->cArgs < 2 || !params->rgvarg ||
            ValueInt(params->rgvarg[0], &to) != com::S_OK)
            return com::S_OK;
        owner_->ScrollBarMoved(to);
        return com::S_OK;
    }

protected:
    void* queryExtra(const com::IID& iid) override
    {
        // The events interface is a dispatch interface, so a bar that asks for it by its own id
        // gets the plain IDispatch.
        return iid == IID__ISkinVScrollEvents ? static_cast<IDispatch*>(this) : nullptr;
    }

private:
    CSkinListBox* owner_;
};

// ---- creation -----------------------------------------------------------------------------------

CSkinListBox::CSkinListBox() : ComObject(SkinModule()), events_(*this, ISkinListBox::events()) {}

CSkinListBox::~CSkinListBox()
{
    // The event listeners go first, then the bar link, then the control, so the teardown of the
    // later ones reaches no listener.
    events_.disconnectAll();
    Detach();
    DestroyControl();
}

bool CSkinListBox::ParseXml(const platform::xml::Node& node)
{
    // An attribute that is absent or does not read as a boolean takes the fallback.
    auto flag = [&](std::string_view name, bool fallback) {
        return ValueBool(AttributeValue(node, name)).value_or(fallback) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    };
    put_align(AttributeValue(node, "align"));
    put_ownerDraw(flag("ownerDraw", false));
    put_measureItem(flag("measureItem", false));
    int32_t height = -1;
    // Sets the height back to -1 whatever the failed conversion left in it; RowHeight then uses
    // the font's height.
    if (ValueInt(AttributeValue(node, "itemHeight"), &height) != com::S_OK)
        height = -1;
    put_itemHeight(height);
    put_hideSystemscroll(flag("hideSystemscroll", true));
    put_bgcolor(AttributeValue(node, "bgcolor"));
    put_textColor(AttributeValue(node, "textColor"));
    put_bgImage(AttributeValue(node, "bgImage"));
    put_selectItemColor(AttributeValue(node, "selectItemColor"));
    put_selectItemFont(AttributeValue(node, "selectItemFont"));
    put_selectItemTextColor(AttributeValue(node, "selectItemTextColor"));
    put_hotItemFont(AttributeValue(node, "hotItemFont"));
    put_hotItemTextColor(AttributeValue(node, "hotItemTextColor"));
    put_hotItemColor(AttributeValue(node, "hotItemColor"));
    return true;
}

bool CSkinListBox::GetCreateParams(BStr& text, uint32_t& style, uint32_t&)
{
    text.clear();
    // The scroll style alone shows no bar: MakeControl sets the bar's policy from
    // hideSystemscroll_.
    style |= kWsVScroll | kLbsNotify;
    return true;
}

QWidget* CSkinListBox::MakeControl(QWidget* parent, const QString&, uint32_t style)
{
    // Fixed and variable owner drawing both count here, and both paint through PaintItem with one
    // height for all rows.
    ownerDrawn_ = (style & (kLbsOwnerDrawFixed | kLbsOwnerDrawVariable)) != 0;
    mouseOverItem_ = -1;
    auto* list = new ListControl(this, parent);
    list->setItemDelegate(new Delegate(this, list));
    list->setUniformItemSizes(true);
    // Scrolling by item makes the bar's value the index of the first visible row. TopIndex,
    // ScrollTo and the linked bar all depend on this unit; scrolling by pixel would break them.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTextElideMode(Qt::ElideNone);
    list->setMouseTracking(true);
    // ListControl::paintEvent fills the background itself.
    list->viewport()->setAutoFillBackground(false);
    // Through the control: once the element lets go, the signals reach nothing.
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list] {
        if (CSkinListBox* owner = list->Owner())
            owner->UserSelectionChanged();
    });
    QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, list, [list] {
        // Covers scrolling that starts inside the list, such as by keys or scrollToItem, so the
        // linked bar follows it too.
        if (CSkinListBox* owner = list->Owner())
            owner->SyncPosition();
    });
    // Show the system bar only when asked: style bits as created, the flag from then on.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(hideSystemscroll_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    return list;
}

void CSkinListBox::ControlGoing()
{
    QListWidget* list = List();
    if (!list)
        return;
    // Both helpers hold a plain pointer to the element and may still receive calls while Qt takes
    // the widget down, so both pointers are cleared first.
    static_cast<ListControl*>(list)->Forget();
    if (auto* delegate = dynamic_cast<Delegate*>(list->itemDelegate()))
        delegate->Forget();
    mouseOverItem_ = -1;
}

void CSkinListBox::DestroyElementWindow()
{
    // A list box out of its window takes no more of its bar's events.
    Detach();
    CSkinWindowedBase::DestroyElementWindow();
}

// The control is always the list this element made.
QListWidget* CSkinListBox::List() const { return static_cast<ListControl*>(Control()); }

int CSkinListBox::TopIndex() const
{
    QListWidget* list = List();
    // Without a control the first row counts as 0, which is also what the linked bar is then told.
    return list ? list->verticalScrollBar()->value() : 0;
}

// A positive item height counts only for owner-drawn lists and is capped, so 70000 gives 65535.
// Otherwise the font decides. The result is at least 1, and Refresh and PutHot divide by it
// without a test of their own.
int CSkinListBox::RowHeight() const
{
    if (ownerDrawn_ && itemHeight_ > 0)
        return std::min(itemHeight_, 0xFFFF);
    const QWidget* control = Control();
    return std::max(1, (control ? control->fontMetrics() : QFontMetrics(QApplication::font())).height());
}

// ---- drawing ------------------------------------------------------------------------------------

bool CSkinListBox::IsHot(int row) const
{
    for (int32_t hot : hotItem_) {
        if (hot >= 0 && hot == row)
            return true;
    }
    return false;
}

// Paints in layers, each over the one before: background or mouse-over colour, hot colour,
// selection colour, focus frame, text. A row both hot and selected therefore shows the selection's
// colours, but keeps the hot font when no selection font is set.
void CSkinListBox::PaintItem(QPainter& painter, const QStyleOptionViewItem& option, int row)
{
    QListWidget* list = List();
    if (!list || row < 0 || row >= list->count())
        return;
    const QString text = list->item(row)->text();
    QFont font = list->font();
    COLORREF textColour = text_;
    const QRect rect = option.rect;
    painter.save();
    painter.fillRect(rect, ColourOf(row == mouseOverItem_ ? LightenColor(0.5, select_) : back_));
    if (IsHot(row)) {
        if (hotFont_)
            font = hotFont_->Font();
        painter.fillRect(rect, ColourOf(hot_));
        textColour = hotText_;
    }
    if (option.state & QStyle::State_Selected) {
        if (selectFont_)
            font = selectFont_->Font();
        painter.fillRect(rect, ColourOf(select_));
        textColour = selectText_;
    }
    if (option.state & QStyle::State_HasFocus) {
        painter.setPen(ColourOf(LightenColor(0.5, select_)));
        painter.setBrush(Qt::NoBrush);
        // With a one-pixel pen drawRect reaches one pixel past the width and height, so the frame
        // is shrunk to stay within the row.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    painter.setFont(font);
    painter.setPen(ColourOf(textColour));
    QRect textRect = rect;
    DrawTextGdi(painter, text, textRect, align_ | kDtListItem);
    painter.restore();
}

void CSkinListBox::InvalidateItem(int row)
{
    QListWidget* list = List();
    // Callers pass rows unchecked, including -1 for no row and hot rows set by scripts, so the
    // range test belongs here.
    if (!list || row < 0 || row >= list->count())
        return;
    const QRect rect = list->visualItemRect(list->item(row));
    if (!rect.isEmpty())
        list->viewport()->update(rect);
}

// ---- input ----------------------------------------------------------------------------------------

void CSkinListBox::MouseButton(DISPID event, const QMouseEvent* e)
{
    QListWidget* list = List();
    if (!list)
        return;
    // Coordinates are cut to 16 bits and widened without sign below, so a y of -3 is reported as
    // 65533. A point below the last item reports row -1.
    const QPoint point = e->position().toPoint();
    const QModelIndex index = list->indexAt(point);
    // The point as the low and high words of the message, unsigned.
    InvokeSinkHelper(event, {Variant(KeyState(e)), Variant(int32_t(uint16_t(point.x()))),
                             Variant(int32_t(uint16_t(point.y()))), Variant(int32_t(index.isValid() ? index.row() : -1))});
}

void CSkinListBox::MouseMoved(QPoint point)
{
    QListWidget* list = List();
    if (!list)
        return;
    const QModelIndex index = list->indexAt(point);
    const int row = index.isValid() ? index.row() : -1;
    // Moves within one row end here and cause no repaint.
    if (row == mouseOverItem_)
        return;
    // Both the row left and the row entered need painting. The update only schedules it, so by
    // then mouseOverItem_ has its new value for both.
    InvalidateItem(mouseOverItem_);
    mouseOverItem_ = row;
    InvalidateItem(row);
}

void CSkinListBox::MouseLeft()
{
    InvalidateItem(mouseOverItem_);
    mouseOverItem_ = -1;
}

void CSkinListBox::WheelStep(int delta)
{
    // One item along, by the bar's range, before the list scrolls by its own rule; the bar then
    // takes the list's first item (SyncPosition), so the two never drift apart.
    ComPtr<ISkinVScroll> bar = scroll_;
    if (!bar)
        return;
    int32_t min = 0, max = 0, page = 0, pos = 0;
    bar->GetSkinScrollRange(&min, &max, &page, &pos);
    // A positive delta turns towards the top. From position 4 a delta of -120 gives 5, and from 0
    // a delta of 120 stays at 0. The sum is made in 64 bits so a position at the upper limit
    // cannot overflow.
    const int64_t step = std::max<int64_t>(int64_t(pos) + (delta > 0 ? -1 : 1), 0);
    if (step >= min && step <= max)
        ScrollTo(int32_t(step));
}

void CSkinListBox::ScrollBarMoved(int32_t to)
{
    // When SyncPosition moves the bar and the bar reports that move back, the positions already
    // agree and the exchange ends here.
    if (to != TopIndex())
        ScrollTo(to);
}

void CSkinListBox::ScrollTo(int32_t top)
{
    auto* list = static_cast<ListControl*>(List());
    if (!list)
        return;
    // Keeps a count on the element for the length of the call, since the calls to the bar may run
    // code that drops the last other one.
    ComPtr<ISkinElement> hold(own_);
    // Qt clamps the value to the bar's range, which without this layout would not yet include rows
    // just added.
    list->Flush();
    list->verticalScrollBar()->setValue(top);
    // Needed even when the value did not change: with 10 rows and 4 visible, a request for 9 ends
    // at 6, and the linked bar must be set back to 6.
    SyncPosition();
}

void CSkinListBox::Refresh()
{
    ComPtr<ISkinVScroll> bar = scroll_;
    if (!bar)
        return;
    ComPtr<ISkinElement> hold(own_);
    QListWidget* list = List();
    // Only whole rows count: a viewport 105 high with rows of 20 gives a page of 5.
    const int32_t rows = list ? list->viewport()->height() / RowHeight() : 0;
    bar->SetSkinScrollRange(0, list ? list->count() : 0, rows);
    // Setting the range may run code that links another bar or none, so the position goes only to
    // the bar still linked.
    if (scroll_ == bar)
        bar->SetSkinScrollPos(TopIndex());
}

void CSkinListBox::SyncPosition()
{
    ComPtr<ISkinVScroll> bar = scroll_;
    if (!bar || !List())
        return;
    ComPtr<ISkinElement> hold(own_);
    bar->SetSkinScrollPos(TopIndex());
}

void CSkinListBox::UserSelectionChanged()
{
    // A counter and not a flag, so a nested change by a method does not end the silence of the
    // outer one.
    if (scripted_ == 0)
        InvokeSinkHelper(DISPID_SKIN_ONSELCHANGE);
}

// ---- the scroll bar link -----------------------------------------------------------------------

void CSkinListBox::Detach()
{
    // The members are emptied before any call goes out, so a call that comes back in finds no link
    // and does not end it twice.
    ComPtr<ISkinVScroll> bar = std::move(scroll_);
    ComPtr<ScrollSink> sink = std::move(sink_);
    // Done before Unadvise, so an event already under way finds no owner, and the link is dead
    // even if the bar cannot be reached to disconnect.
    if (sink)
        sink->Forget();
    if (!bar)
        return;
    ComPtr<com::IConnectionPointContainer> container;
    ComPtr<com::IConnectionPoint> point;
    if (cookie_ && bar->QueryInterface(com::IConnectionPointContainer::kIid, container.putVoid()) == com::S_OK &&
        container && container->FindConnectionPoint(IID__ISkinVScrollEvents, point.put()) == com::S_OK && point)
        point->Unadvise(cookie_);
    cookie_ = 0;
}

HRESULT CSkinListBox::SetVScroll(IDispatch* scroll)
{
    ComPtr<ISkinElement> hold(own_);
    Detach();
    // The old link has already ended by now, so passing null works as unlinking although it
    // returns an error.
    if (!scroll)
        return com::E_POINTER;
    ComPtr<ISkinVScroll> bar;
    if (scroll->QueryInterface(ISkinVScroll::kIid, bar.putVoid()) != com::S_OK || !bar)
        return com::E_NOINTERFACE;
    scroll_ = bar;
    // The range is set before the sink is connected, so the bar's answer to it does not come back
    // as a move.
    Refresh();
    // Setting the range may have led to another SetVScroll or Detach; that later call wins and
    // this one must not connect.
    if (scroll_ != bar)
        return com::S_OK;
    sink_ = com::makeObject<ScrollSink>(this);
    ComPtr<com::IConnectionPointContainer> container;
    ComPtr<com::IConnectionPoint> point;
    // A bar without this connection point still counts as linked: the list drives it, but its own
    // moves do not reach the list, and the cookie stays 0.
    if (bar->QueryInterface(com::IConnectionPointContainer::kIid, container.putVoid()) == com::S_OK && container &&
        container->FindConnectionPoint(IID__ISkinVScrollEvents, point.put()) == com::S_OK && point)
        point->Advise(static_cast<IDispatch*>(sink_.get()), &cookie_);
    return com::S_OK;
}

// ---- ISkinListBox -----------------------------------------------------------------------------

HRESULT CSkinListBox::Number(int32_t value, int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = value;
    return com::S_OK;
}

// Inserts before the given row, or at the end for -1 or an omitted index. With 3 items, index 3
// also appends, while 4 inserts nothing and answers -1 with a success code. An index that does not
// convert returns its error.
HRESULT CSkinListBox::InsertString(const BStrArg& item, const Variant& index, int32_t* out)
{
    int32_t at = -1;
    if (!index.isMissing() && index.vt() != com::VT_EMPTY) {
        if (HRESULT hr = ValueInt(index, &at); hr != com::S_OK)
            return hr;
    }
    QListWidget* list = List();
    int32_t answer = -1;
    if (list && at >= -1 && at <= list->count()) {
        const int row = at == -1 ? list->count() : at;
        // Qt may signal a selection change while rows shift, and that must not look like the
        // user's doing.
        ++scripted_;
        list->insertItem(row, AnsiWindowText(item.value_or(BStr())));
        --scripted_;
        answer = row;
        Refresh();
    }
    if (out)
        *out = answer;
    return com::S_OK;
}

HRESULT CSkinListBox::AddString(const BStrArg& item, int32_t* out)
{
    QListWidget* list = List();
    // Unlike InsertString, this fails when there is no control.
    if (!list)
        return com::E_FAIL;
    const int row = list->count();
    if (row == INT32_MAX)
        return com::E_OUTOFMEMORY;
    ++scripted_;
    list->addItem(AnsiWindowText(item.value_or(BStr())));
    --scripted_;
    if (out)
        *out = row;
    Refresh();
    return com::S_OK;
}

HRESULT CSkinListBox::DeleteString(int32_t index)
{
    QListWidget* list = List();
    if (!list || index < 0 || index >= list->count())
        return com::S_OK;
    ++scripted_;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete list->takeItem(index);
    --scripted_;
    // The row under the mouse is kept as a number, so it may now lie past the end.
    if (mouseOverItem_ >= list->count())
        mouseOverItem_ = -1;
    Refresh();
    return com::S_OK;
}

HRESULT CSkinListBox::ResetContent()
{
    if (QListWidget* list = List()) {
        ++scripted_;
        list->clear();
        --scripted_;
        mouseOverItem_ = -1;
        Refresh();
    }
    return com::S_OK;
}

HRESULT CSkinListBox::get_selectedIndex(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = -1;
    if (QListWidget* list = List()) {
        // Selection is single, so the first entry is the whole selection; without one the answer
        // stays -1.
        const QList<QListWidgetItem*> selected = list->selectedItems();
        if (!selected.isEmpty())
            *out = list->row(selected.front());
    }
    return com::S_OK;
}

HRESULT CSkinListBox::put_selectedIndex(int32_t value)
{
    QListWidget* list = List();
    if (!list)
        return com::S_OK;
    ++scripted_;
    // A valid row is selected and scrolled into view. Any other value, such as -1, clears the
    // selection, though Qt keeps its current row.
    if (value >= 0 && value < list->count()) {
        list->setCurrentRow(value, QItemSelectionModel::ClearAndSelect);
        list->scrollToItem(list->item(value));
    } else {
        list->clearSelection();
    }
    --scripted_;
    return com::S_OK;
}

HRESULT CSkinListBox::GetDrawBit(uint32_t bit, VARIANT_BOOL on, VARIANT_BOOL* out) const
{
    if (!out)
        return com::E_POINTER;
    // Read from the kept style; the control's style word is not overwritten by a getter.
    *out = (Style() & bit) ? on : com::VARIANT_FALSE;
    return com::S_OK;
}

HRESULT CSkinListBox::PutDrawBit(uint32_t bit, VARIANT_BOOL value)
{
    // In the system's list an owner-drawn style keeps item texts only with kLbsHasStrings, so the
    // two are switched on together.
    SetStyleBits(bit | kLbsHasStrings, value ? bit | kLbsHasStrings : 0, bit);
    return com::S_OK;
}

HRESULT CSkinListBox::PutColour(Variant& field, COLORREF& colour, COLORREF fallback, const Variant& value)
{
    // Shown at the next paint.
    field = value;
    colour = ParseColor(value, fallback);
    return com::S_OK;
}

HRESULT CSkinListBox::PutFont(Variant& field, ComPtr<CSkinFontResource>& font, const Variant& value)
{
    field = value;
    // The old font is dropped first, so a value that is no string, or one not found, leaves none
    // and PaintItem uses the list's own font.
    font = nullptr;
    if (value.vt() == com::VT_BSTR && resources_)
        resources_->GetFont(value, font);
    return com::S_OK;
}

HRESULT CSkinListBox::put_bgImage(const Variant& value)
{
    // Kept for scripts; the list does not draw it.
    bgImageValue_ = value;
    bgImage_ = nullptr;
    if (value.vt() == com::VT_BSTR && resources_)
        resources_->GetImage(value, bgImage_);
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinListBox::put_align(const Variant& value)
{
    alignValue_ = value;
    // Any value other than center or right, including an absent one, means left.
    align_ = TextIs(value, "center") ? DT_CENTER : TextIs(value, "right") ? DT_RIGHT : DT_LEFT;
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinListBox::get_itemHeight(int32_t* out) { return Number(itemHeight_, out); }

HRESULT CSkinListBox::get_hideSystemscroll(VARIANT_BOOL* out) { return Flag(hideSystemscroll_, out); }

HRESULT CSkinListBox::put_hideSystemscroll(VARIANT_BOOL value)
{
    hideSystemscroll_ = value != 0;
    constexpr uint32_t kScrollBars = kWsVScroll | kWsHScroll;
    // The style bits record the choice, while ApplyScrollBars changes a list that already exists.
    SetStyleBits(kScrollBars, hideSystemscroll_ ? 0 : kScrollBars, kScrollBars);
    ApplyScrollBars();
    return com::S_OK;
}

void CSkinListBox::ApplyScrollBars()
{
    // With no control yet there is nothing to do, as MakeControl reads the same flag.
    if (QListWidget* list = List())
        list->setVerticalScrollBarPolicy(hideSystemscroll_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

HRESULT CSkinListBox::get_moveSelectItemCenter(VARIANT_BOOL* out) { return Flag(centre_, out); }

// Stores one of the hot rows and repaints the old and the new one. The value is not checked, as
// InvalidateItem and IsHot pass over rows that do not exist. Only slot 0 scrolls the list, and
// only while centring is on.
HRESULT CSkinListBox::PutHot(int which, int32_t value)
{
    const int32_t old = hotItem_[which];
    hotItem_[which] = value;
    InvalidateItem(old);
    InvalidateItem(value);
    QListWidget* list = List();
    if (which == 0 && centre_ && list) {
        const int64_t rows = list->viewport()->height() / RowHeight();
        // With a viewport of 200 and rows of 20, 10 rows fit, so hot row 12 puts row 7 at the top.
        // Row 4 would give -1, and the list stays where it is. The 64-bit sum keeps a very low
        // value from overflowing.
        const int64_t top = int64_t(value) - rows / 2;
        if (top > 0)
            ScrollTo(int32_t(top));
    }
    return com::S_OK;
}

}  // namespace tn::skin
