/*
 * Runs a scriptable list control for skins: items and columns live in model_, and a Qt view that
 * can be replaced at run time shows them. Skin attributes and script calls change style bits or
 * the model; the Qt adapter hears of a model change first, then Relay, which brings the view's
 * selection, focus and columns into line and fires the script events. In the other direction,
 * handlers on the view's selection and header write the user's actions back into the model. The
 * shared flag syncing_ keeps one direction from echoing into the other. Items, columns and states
 * belong to the model, not the view, so they outlast a change of view or a closed window.
 */
#include "skin/elements/CSkinListCtrl.h"
#include "skin/elements/ListCtrlView.h"

#include "platform/Text.h"
#include "skin/resources/SkinModule.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tn::skin {

using com::ComPtr;

const com::CoClassInfo& SkinListCtrlClass()
{
    // A function-local static is built on the first call and lives until the program ends, so the
    // returned reference can be kept.
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinListCtrl,
        .name = "CSkinListCtrl",
        .description = "SkinListCtrl Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinListCtrl::table(),
        .sourceInterface = &ISkinListCtrl::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

// The low half of the style word holds the list's own bits and the high half the general window
// bits; only the low half is handed to the model.
constexpr uint32_t kListStyleBits = 0x0000FFFF;

// The model keeps text as code page 949 bytes, so text from scripts and skins is converted here on
// its way in. The conversion loses characters the code page cannot hold.
std::string ToAnsi(std::u16string_view text) { return platform::utf16ToCp949Replacing(text); }

// The way back from the model to scripts. Empty text skips the conversion, and bytes that do not
// decode give a single "?" instead of an error.
BStr BStrFromAnsi(const std::string& text)
{
    return text.empty() ? BStr() : platform::cp949ToUtf16(text).value_or(u"?");
}

QColor QColorOf(COLORREF c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// Indexed by CSkinListCtrl::Colour, so the order here must follow that enumeration. The
// constructor starts from these values, and PutColour falls back to them when a value cannot be
// read as a colour.
constexpr COLORREF kDefaultColours[CSkinListCtrl::ColourCount] = {
    MakeColorRef(200, 200, 200), MakeColorRef(0, 0, 0),       MakeColorRef(0, 255, 255),
    MakeColorRef(255, 255, 255), MakeColorRef(100, 100, 100), MakeColorRef(100, 100, 100),
    MakeColorRef(50, 50, 50),    MakeColorRef(200, 200, 200),
};

// Cells of the views other than report, so that the model's grid and the view's agree.
QSize CellOf(uint32_t view, const QFontMetrics& metrics)
{
    // A line is never lower than 16 pixels: a font 12 high gives 14 and so 16, a font 18 high
    // gives 20. An icon cell is then 76 by 68 in the first case (32 + 4 + 2 * 16) and 76 by 76 in
    // the second.
    const int line = std::max(16, metrics.height() + 2);
    if (view == lv::kViewIcon)
        return QSize(76, 32 + 4 + 2 * line);
    return QSize(view == lv::kViewSmallIcon ? 120 : 160, line);
}

}  // namespace

// ---- the control --------------------------------------------------------------------------------

SkinListWidget::SkinListWidget(QWidget* parent) : QFrame(parent)
{
    // Given this widget as parent, the layout installs itself and is owned by it. Without margins
    // or spacing the view fills the control exactly, so a point in the control is the same point
    // in the view.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// Puts `view` in place of the present one and takes over its focus. A null `view` just retires the
// old one.
void SkinListWidget::SetView(QAbstractItemView* view)
{
    QAbstractItemView* old = view_.data();
    // The window's focus, whether or not the window is active.
    const QWidget* focus = old ? old->window()->focusWidget() : nullptr;
    // The focus may sit on a child of the view, such as its header or an editor, so descendants
    // count as well.
    const bool hadFocus = focus && (focus == old || old->isAncestorOf(focus));
    if (old)
        layout()->removeWidget(old);
    // Stored before the old view is hidden, so whatever runs during the hiding already finds the
    // new view through View().
    view_ = view;
    if (view) {
        view->setParent(this);
        layout()->addWidget(view);
        // A widget added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        view->show();
        // The focus stays with the list: hiding a focused view would hand it to the window's
        // next control.
        if (hadFocus)
            view->setFocus();
    }
    if (old) {
        // It may be inside one of its own handlers: it goes once that is over.
        old->blockSignals(true);
        // Deletion waits for the event loop, so the old view has to be hidden now or it would stay
        // on screen beside the new one.
        old->hide();
        old->deleteLater();
    }
}

// ---- model changes become events ---------------------------------------------------------------

// Registered after the Qt adapter, so the views have caught up before a script hears of a
// change and answers it.
class CSkinListCtrl::Relay final : public ListViewListener {
public:
    explicit Relay(CSkinListCtrl& owner) : owner_(owner) {}

    // Sends one event per row, numbered from the position at insertion: first 3 and count 2 give
    // events for 3 and 4. The numbers are not adjusted if a handler changes the list in between.
    // The scroll range is brought up to date first, so handlers see it already right.
    void ItemsInserted(int first, int count) override
    {
        // A handler may close the window: the element stays until the loop is done.
        ComPtr<ISkinElement> hold(owner_.Own());
        owner_.ScrollRangeChanged();
        for (int i = 0; i < count; ++i)
            owner_.InvokeSinkHelper(DISPID_SKIN_LISTCTRL_INSERTITEM, {Variant(int32_t(first + i))});
    }
    void ItemsRemoved(int first, int count) override
    {
        // As with insertion, a handler may drop the last outside reference, and owner_ is still
        // needed for the next turn of the loop.
        ComPtr<ISkinElement> hold(owner_.Own());
        for (int i = 0; i < count; ++i)
            owner_.InvokeSinkHelper(DISPID_SKIN_LISTCTRL_DELETEITEM, {Variant(int32_t(first + i))});
    }
    // Purely a notice to scripts: the outcome of the call is not used, so a handler cannot stop
    // the change here.
    void ItemChanging(int item, uint32_t oldState, uint32_t newState) override
    {
        owner_.InvokeSinkHelper(DISPID_SKIN_LISTCTRL_ITEMCHANGING,
                                {Variant(int32_t(item)), Variant::ui4(oldState), Variant::ui4(newState)});
    }
    void ItemChanged(int item, uint32_t oldState, uint32_t newState) override
    {
        // The exclusive or leaves just the bits that changed. Only selection and focus are
        // mirrored in the view, and not while syncing_ is set, because then the change came from
        // the view itself. The view is brought into line before the script hears of the change.
        if (((oldState ^ newState) & (lv::kSelected | lv::kFocused)) && !owner_.syncing_)
            owner_.PushRow(item, oldState, newState);
        owner_.InvokeSinkHelper(DISPID_SKIN_LISTCTRL_ITEMCHANGED,
                                {Variant(int32_t(item)), Variant::ui4(oldState), Variant::ui4(newState)});
    }
    void ColumnsChanged() override
    {
        // The selection is pushed again because its ranges run from the first to the last column,
        // and the last column may now be a different one.
        owner_.ApplyColumnsToView();
        owner_.PushSelection();
    }
    void ColumnChanged(int) override { owner_.ApplyColumnsToView(); }
    void ColumnOrderChanged() override { owner_.ApplyColumnsToView(); }

private:
    CSkinListCtrl& owner_;
};

// ---- creation -------------------------------------------------------------------------------------

CSkinListCtrl::CSkinListCtrl()
    : ComObject(SkinModule()), events_(*this, ISkinListCtrl::events()),
      itemModel_(std::make_unique<ListItemModel>(model_)), relay_(std::make_unique<Relay>(*this))
{
    // From here on model changes reach relay_, which needs events_ and itemModel_; both were built
    // in the initialiser list above.
    model_.AddListener(relay_.get());
    // Item 0 is hot from the start, the same default ParseXml uses when the skin gives no hotItem.
    model_.SetHotItem(0);
    for (int i = 0; i < ColourCount; ++i)
        colours_[i].colour = kDefaultColours[i];
}

CSkinListCtrl::~CSkinListCtrl()
{
    // Sinks are dropped first, so that taking the control down cannot call into a script with an
    // element that is already being destroyed.
    events_.disconnectAll();
    DestroyControl();
    scrollLink_.Detach();
}

// Sends the attributes through the same setters that scripts use, so both get the same conversions
// and defaults. Columns are only collected here; ControlCreated inserts them into the model.
bool CSkinListCtrl::ParseXml(const platform::xml::Node& node)
{
    // An attribute that is missing or not readable as a boolean takes the fallback. The flags
    // below are therefore always written, and a missing one clears its bit instead of leaving it
    // alone.
    auto flag = [&](std::string_view name, bool fallback = false) {
        return ValueBool(AttributeValue(node, name)).value_or(fallback) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    };
    // The fallback is returned explicitly on failure, so nothing depends on what a failed ValueInt
    // leaves in `value`.
    auto number = [&](std::string_view name, int32_t fallback) {
        int32_t value = fallback;
        return ValueInt(AttributeValue(node, name), &value) == com::S_OK ? value : fallback;
    };
    put_listStyle(AttributeValue(node, "listStyle"));
    put_alignLeft(flag("alignLeft"));
    put_alignTop(flag("alignTop"));
    put_autoArrange(flag("autoArrange"));
    put_editLabels(flag("editLabels"));
    put_exBorderSelect(flag("exBorderSelect"));
    put_exCheckBoxes(flag("exCheckBoxes"));
    put_exFlatsb(flag("exFlatsb"));
    put_exFullRowSelect(flag("exFullRowSelect"));
    put_exGridLines(flag("exGridLines"));
    put_exHeaderDragDrop(flag("exHeaderDragDrop"));
    // The skin attribute keeps the spelling skins were written with.
    put_noColumnHeader(flag("noColunmnHeader"));
    put_noLabelWrap(flag("noLabelWrap"));
    put_noScroll(flag("noScroll"));
    put_noSortHeader(flag("noSortHeader"));
    put_shareImageList(flag("shareImageList"));
    put_showSelAlways(flag("showSelAlways"));
    put_singleSel(flag("singleSel"));
    put_sortAscending(flag("sortAscending"));
    put_sortDescending(flag("sortDescending"));
    put_bgImage(AttributeValue(node, "bgImage"));
    put_hotItem(number("hotItem", 0));
    put_acceptFiles(flag("acceptFiles"));
    // The one flag that defaults to true: without the attribute both system scroll bars are
    // switched off.
    put_hideSystemscroll(flag("hideSystemscroll", true));
    put_ownerDraw(flag("ownerDraw"));
    put_dragDrop(flag("dragDrop"));
    put_tooltip(flag("tooltip"));
    // Set only when the skin names one, so that an absent attribute does not overwrite the stored
    // value.
    if (const Variant images = AttributeValue(node, "imageList"); !IsAbsent(images))
        put_imageList(images);
    put_bgcolor(AttributeValue(node, "bgcolor"));
    put_textColor(AttributeValue(node, "textColor"));
    put_hotTextColor(AttributeValue(node, "hotTextColor"));
    put_bgcolor2(AttributeValue(node, "bgcolor2"));
    put_selectItemColor(AttributeValue(node, "selectItemColor"));
    put_hotItemColor(AttributeValue(node, "hotItemColor"));
    put_selectItemTextColor(AttributeValue(node, "selectItemTextColor"));
    put_disableItemTextColor(AttributeValue(node, "disableItemTextColor"));
    put_repeatDraw(flag("repeatDraw"));
    put_itemHeight(number("itemHeight", 16));

    for (const platform::xml::Node& child : node.children()) {
        // Text, comments and elements of other names between the columns are passed over.
        if (child.kind() != platform::xml::NodeKind::Element || child.name() != "column")
            continue;
        ListColumnDef def;
        const Variant text = AttributeValue(child, "text");
        // A missing or unconvertible text leaves the heading as ListColumnDef initialises it.
        if (const auto t = ValueText(text); !IsAbsent(text) && t)
            def.text = ToAnsi(*t);
        const Variant type = AttributeValue(child, "type");
        // Any word other than the three known ones, or no attribute at all, gives None.
        def.kind = TextIs(type, "text")    ? ListColumnDef::Text
                   : TextIs(type, "image") ? ListColumnDef::Image
                   : TextIs(type, "check") ? ListColumnDef::Check
                                           : ListColumnDef::None;
        int32_t value = 0;
        // A width that is not a number keeps the definition's default; one that is gets clamped,
        // so -5 becomes 0.
        if (ValueInt(AttributeValue(child, "width"), &value) == com::S_OK)
            def.width = std::clamp(value, 0, lv::kMaxColumnWidth);
        const Variant align = AttributeValue(child, "align");
        // Centre is the default here: anything but "left" or "right" ends up centred.
        def.align = TextIs(align, "left") ? ListColumnDef::Left : TextIs(align, "right") ? ListColumnDef::Right
                                                                                         : ListColumnDef::Centre;
        value = 0;
        if (ValueInt(AttributeValue(child, "subItem"), &value) == com::S_OK)
            def.subItem = value;
        columnDefs_.push_back(std::move(def));
    }
    return true;
}

// The list has no window text, and the style words are passed on just as the caller filled them
// in.
bool CSkinListCtrl::GetCreateParams(BStr& text, uint32_t&, uint32_t&)
{
    text.clear();
    return true;
}

// Makes only the empty frame. Which view goes inside depends on the style the control really has,
// so ControlCreated adds it afterwards.
QWidget* CSkinListCtrl::MakeControl(QWidget* parent, const QString&, uint32_t)
{
    return new SkinListWidget(parent);
}

void CSkinListCtrl::ControlCreated()
{
    // Must come before MakeView, which asks the model, not the control, which kind of view to
    // build.
    model_.SetStyle(LiveStyle() & kListStyleBits);
    // The skin's columns, once: a window made again keeps the columns the list has.
    if (!columnsInserted_) {
        columnsInserted_ = true;
        // Each column goes in after the existing ones, so columns a script inserted before the
        // window was made stay in front of the skin's. The alignment value is passed on as the
        // column's format.
        for (const ListColumnDef& def : columnDefs_)
            model_.InsertColumn(model_.ColumnCount(), ListColumn{def.align, def.width, def.text, def.subItem});
    }
    // Comes last, so the new view finds style and columns already in the model.
    MakeView();
}

void CSkinListCtrl::ControlGoing() { LetGoOfView(); }

// Parts the present view from this element without destroying it. MakeView uses it before a swap
// and ControlGoing before the window closes; with nothing left to release it does nothing, so
// calling it twice does no harm.
void CSkinListCtrl::LetGoOfView()
{
    if (input_)
        input_->Detach();
    input_ = nullptr;
    // The selection's and the header's handlers hold this element; Qt's own wiring of the view
    // stays as it is.
    for (const QMetaObject::Connection& c : viewConnections_)
        QObject::disconnect(c);
    viewConnections_.clear();
    if (QAbstractItemView* view = View()) {
        // Taking the model away resets the view's selection. With the handlers cut above and
        // signals blocked, that reset cannot clear the selected and focused bits in model_, which
        // PushSelection later restores in the next view.
        view->blockSignals(true);
        view->setModel(nullptr);
    }
}

// Positions count the skin's <column> elements in file order. Null is returned outside them, for
// instance for a further column added by a script.
const ListColumnDef* CSkinListCtrl::ColumnDefAt(int position) const
{
    return position >= 0 && std::size_t(position) < columnDefs_.size() ? &columnDefs_[std::size_t(position)] : nullptr;
}

uint32_t CSkinListCtrl::LiveStyle() const
{
    // Once there is a control its own style word counts, since a host may have changed it; before
    // that, the kept word answers.
    return Control() ? ControlStyle(Control()) : Style();
}

// Null without a control, since casting a null pointer gives null. The methods below rely on this
// to do nothing while there is no window.
SkinListWidget* CSkinListCtrl::Widget() const { return dynamic_cast<SkinListWidget*>(Control()); }

QAbstractItemView* CSkinListCtrl::View() const
{
    SkinListWidget* w = Widget();
    return w ? w->View() : nullptr;
}

// Null both when there is no view and when the view is a QListView, so it also serves as the test
// for report mode.
QTreeView* CSkinListCtrl::ReportView() const { return qobject_cast<QTreeView*>(View()); }

// ---- the view ----------------------------------------------------------------------------------------

void CSkinListCtrl::MakeView()
{
    SkinListWidget* w = Widget();
    if (!w)
        return;
    // Release before building: the old view stays visible until SetView replaces it, but it no
    // longer writes to the model.
    LetGoOfView();
    QAbstractItemView* view = nullptr;
    // The report view alone needs a header and so a tree view; the other kinds share QListView and
    // differ only in what ApplyStyleToView sets.
    if (model_.View() == lv::kViewReport) {
        auto* tree = new QTreeView;
        tree->setRootIsDecorated(false);
        tree->setItemsExpandable(false);
        // Lets Qt measure one row and use that height for all of them. Geometry depends on this
        // too, as it takes the first visible row's height for every row.
        tree->setUniformRowHeights(true);
        tree->setAllColumnsShowFocus(true);
        // A stretched last section would change width with the window, and the sectionResized
        // handler below would write that width into the model.
        tree->header()->setStretchLastSection(false);
        tree->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        view = tree;
    } else {
        auto* list = new QListView;
        list->setUniformItemSizes(true);
        list->setMovement(QListView::Static);
        list->setResizeMode(QListView::Adjust);
        list->setWrapping(true);
        view = list;
    }
    view->setFrameShape(QFrame::NoFrame);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Has to come before selectionModel() is read below, because setting a model gives the view a
    // new selection model.
    view->setModel(itemModel_.get());
    // A view made while a script has drawing switched off must start switched off as well.
    view->setUpdatesEnabled(redraw_);
    w->SetView(view);

    // The user's selection and focus become state bits (and their events).
    QItemSelectionModel* selection = view->selectionModel();
    // The view is the context object, so Qt drops these connections when it is deleted. They are
    // also kept in viewConnections_, because LetGoOfView has to cut them earlier, while the view
    // still exists.
    viewConnections_.push_back(QObject::connect(
        selection, &QItemSelectionModel::selectionChanged, view,
        [this](const QItemSelection& selected, const QItemSelection& deselected) {
            // Rows leaving the view are deleted, not deselected.
            if (syncing_ || model_.Busy())
                return;
            // The item events' handlers may close the window.
            ComPtr<ISkinElement> hold(own_);
            // While this is set, Relay still sends the script events but does not push the row
            // back into the view that is just reporting it.
            syncing_ = true;
            // Deselected rows go first, so in a move of a single selection scripts see the old row
            // turned off before the new one is on. Ranges include both ends: top 2 and bottom 4
            // cover rows 2, 3 and 4. Rows whose bit is already right are skipped and cause no
            // event.
            for (const QItemSelectionRange& range : deselected)
                for (int row = range.top(); row <= range.bottom(); ++row)
                    if (model_.State(row, lv::kSelected))
                        model_.SetState(row, 0, lv::kSelected);
            for (const QItemSelectionRange& range : selected)
                for (int row = range.top(); row <= range.bottom(); ++row)
                    if (!model_.State(row, lv::kSelected))
                        model_.SetState(row, lv::kSelected, lv::kSelected);
            syncing_ = false;
        }));
    viewConnections_.push_back(
        QObject::connect(selection, &QItemSelectionModel::currentChanged, view, [this](const QModelIndex& current) {
            // Losing the current index altogether is not passed on; the model's focus bit stays as
            // it was.
            if (syncing_ || model_.Busy() || !current.isValid())
                return;
            ComPtr<ISkinElement> hold(own_);
            syncing_ = true;
            model_.SetState(current.row(), lv::kFocused, lv::kFocused);
            syncing_ = false;
        }));
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        QHeaderView* header = tree->header();
        viewConnections_.push_back(QObject::connect(header, &QHeaderView::sectionMoved, view, [this, header] {
            if (syncing_)
                return;
            // Lists the column shown at each position. With three columns, dragging the first to
            // the end gives 1, 2, 0.
            std::vector<int> order;
            for (int p = 0; p < header->count(); ++p)
                order.push_back(header->logicalIndex(p));
            // Setting the order makes Relay call ApplyColumnsToView; the flag turns that into a
            // no-op, so sections are not moved from inside the header's own signal.
            syncing_ = true;
            model_.SetColumnOrder(order);
            syncing_ = false;
        }));
        viewConnections_.push_back(
            QObject::connect(header, &QHeaderView::sectionResized, view, [this](int column, int, int size) {
                if (syncing_)
                    return;
                syncing_ = true;
                // An unchanged width is not written again, and a section the model has no column
                // for is ignored.
                if (const ListColumn* c = model_.Column(column); c && c->width != size)
                    model_.SetColumnWidth(column, size);
                syncing_ = false;
            }));
    }
    // Style comes first, as it settles modes and header; columns, colours and selection then fill
    // the view from the model. Input hooks go in last, on a finished view.
    ApplyStyleToView();
    ApplyColumnsToView();
    ApplyColoursToView();
    PushSelection();
    InstallViewHooks(view);
}

// Brings the view into line with the live style and the model's extended style, and rebuilds it
// when it is of the wrong kind.
void CSkinListCtrl::ApplyStyleToView()
{
    QAbstractItemView* view = View();
    if (!view)
        return;
    const uint32_t style = LiveStyle();
    const bool report = (style & lv::kViewMask) == lv::kViewReport;
    // True when exactly one of style and present view is a report. The model must already hold the
    // live style here, as ControlCreated and ChangeStyle see to, because MakeView chooses by the
    // model's style and then calls this method again. That inner call does the remaining work,
    // hence the return.
    if (report != (ReportView() != nullptr)) {
        MakeView();
        return;
    }
    view->setSelectionMode(style & lv::kSingleSel ? QAbstractItemView::SingleSelection
                                                  : QAbstractItemView::ExtendedSelection);
    // kNoScroll overrides the window's scroll bar bits. Switching a bar off only hides it: its
    // value still follows the scrolling, and Geometry reads it from there.
    const bool scrolls = !(style & lv::kNoScroll);
    view->setVerticalScrollBarPolicy(scrolls && (style & kWsVScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(scrolls && (style & kWsHScroll) ? Qt::ScrollBarAsNeeded
                                                                        : Qt::ScrollBarAlwaysOff);
    if (auto* tree = ReportView()) {
        QHeaderView* header = tree->header();
        header->setVisible(!(style & lv::kNoColumnHeader));
        header->setSectionsClickable(!(style & lv::kNoSortHeader));
        // Dragging columns is governed by an extended bit, which is kept in the model and not in
        // the style word.
        header->setSectionsMovable((model_.ExStyle() & lv::kExHeaderDragDrop) != 0);
    } else if (auto* list = qobject_cast<QListView*>(view)) {
        // setViewMode adjusts list properties that have not been set explicitly, so flow, wrapping
        // and movement are stated here for each kind. Only the list kind fills downwards before
        // starting the next column.
        const uint32_t kind = style & lv::kViewMask;
        list->setViewMode(kind == lv::kViewIcon ? QListView::IconMode : QListView::ListMode);
        list->setFlow(kind == lv::kViewList ? QListView::TopToBottom : QListView::LeftToRight);
        list->setWrapping(true);
        list->setMovement(QListView::Static);
        // Geometry passes this same grid size to the model, which keeps the model's hit testing on
        // the cells Qt lays out.
        list->setGridSize(CellOf(kind, list->fontMetrics()));
    }
}

// Pushes widths and order from the model to the header. It does nothing while syncing_ is set, for
// then the header itself was the source.
void CSkinListCtrl::ApplyColumnsToView()
{
    QTreeView* tree = ReportView();
    if (!tree || syncing_)
        return;
    syncing_ = true;
    QHeaderView* header = tree->header();
    // Both counts bound the loop, since the header and the model need not agree at every moment.
    for (int c = 0; c < model_.ColumnCount() && c < header->count(); ++c)
        header->resizeSection(c, std::max(0, model_.Column(c)->width));
    // Works from left to right: positions before p are already final, and moving a later section
    // to p shifts only those behind it. For order 2, 0, 1 from 0, 1, 2 the first step moves
    // section 2 to the front, and the other two then already fit. A negative index means the
    // header does not know the column.
    const std::vector<int>& order = model_.ColumnOrder();
    for (int p = 0; p < int(order.size()) && p < header->count(); ++p) {
        const int from = header->visualIndex(order[std::size_t(p)]);
        if (from != p && from >= 0)
            header->moveSection(from, p);
    }
    syncing_ = false;
}

// Only background and normal text go into the palette.
void CSkinListCtrl::ApplyColoursToView()
{
    QAbstractItemView* view = View();
    if (!view)
        return;
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, QColorOf(colours_[Bg].colour));
    palette.setColor(QPalette::Text, QColorOf(colours_[Text].colour));
    view->setPalette(palette);
    view->viewport()->update();
}

// Replaces the view's whole selection and current row with the model's. It is for a new view or
// changed columns; a single item's change goes through PushRow.
void CSkinListCtrl::PushSelection()
{
    QAbstractItemView* view = View();
    if (!view || !view->selectionModel() || syncing_)
        return;
    syncing_ = true;
    QItemSelection selection;
    const int columns = itemModel_->columnCount() - 1;
    for (int row = 0, n = model_.Count(); row < n; ++row) {
        if (!model_.State(row, lv::kSelected))
            continue;
        // Neighbouring selected rows are joined into one range, so long runs stay cheap: rows 2,
        // 3, 4 and 7 become 2 to 4 and 7. Setting row to the end of the run lets the outer loop
        // carry on behind it.
        int last = row;
        while (last + 1 < n && model_.State(last + 1, lv::kSelected))
            ++last;
        selection.select(itemModel_->index(row, 0), itemModel_->index(last, columns));
        row = last;
    }
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const int focus = model_.FocusedItem();
    // NoUpdate moves the focus alone; any other command could change the selection that was just
    // set.
    view->selectionModel()->setCurrentIndex(focus >= 0 ? itemModel_->index(focus, 0) : QModelIndex(),
                                            QItemSelectionModel::NoUpdate);
    syncing_ = false;
}

// Mirrors one item's change in the view, touching only the bits that differ between the two
// states.
void CSkinListCtrl::PushRow(int item, uint32_t oldState, uint32_t newState)
{
    QAbstractItemView* view = View();
    if (!view || !view->selectionModel() || syncing_ || !model_.Valid(item))
        return;
    syncing_ = true;
    const QModelIndex index = itemModel_->index(item, 0);
    if ((oldState ^ newState) & lv::kSelected)
        view->selectionModel()->select(index, (newState & lv::kSelected ? QItemSelectionModel::Select
                                                                         : QItemSelectionModel::Deselect) |
                                                  QItemSelectionModel::Rows);
    // When the item loses the focus, the current index is cleared only if it is still on this row.
    // Otherwise the focus has already gone to another row and must stay there.
    if (newState & lv::kFocused)
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    else if ((oldState & lv::kFocused) && view->selectionModel()->currentIndex().row() == item)
        view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    syncing_ = false;
}

// Asks for a repaint of one item. Numbers outside the list are ignored, so callers may pass -1 or
// a row that has just gone.
void CSkinListCtrl::InvalidateItem(int item)
{
    QAbstractItemView* view = View();
    if (!view || !model_.Valid(item))
        return;
    QRect rect = view->visualRect(itemModel_->index(item, 0));
    // visualRect covers the first column only, so in a report the rectangle is widened to the full
    // row.
    if (ReportView())
        rect = QRect(0, rect.top(), view->viewport()->width(), rect.height());
    view->viewport()->update(rect);
}

// Measures the view afresh on each call, so the model can answer questions of position without
// knowing Qt. Without a view the default values are returned.
ListGeometry CSkinListCtrl::Geometry() const
{
    ListGeometry g;
    QAbstractItemView* view = View();
    if (!view)
        return g;
    // These are the sizes of the whole view with its header, not of the viewport; the header's
    // height is reported separately.
    g.clientWidth = view->width();
    g.clientHeight = view->height();
    g.scrollX = view->horizontalScrollBar()->value();
    if (QTreeView* tree = ReportView()) {
        g.headerHeight = tree->header()->isVisible() ? tree->header()->height() : 0;
        // Viewport coordinates start below the header, so (0, 0) lies in the first visible row. If
        // no row is there, the scroll bar's value is used instead.
        const QModelIndex top = tree->indexAt(QPoint(0, 0));
        g.topIndex = top.isValid() ? top.row() : tree->verticalScrollBar()->value();
        const QModelIndex first = itemModel_->index(g.topIndex, 0);
        const int height = first.isValid() ? tree->visualRect(first).height() : 0;
        // With no row to measure, the configured item height stands in, raised to at least 1 so
        // that the row height is never zero.
        g.rowHeight = height > 0 ? height : std::max(1, itemHeight_);
    } else if (auto* list = qobject_cast<QListView*>(view)) {
        const QSize cell = list->gridSize();
        g.cellWidth = cell.width();
        g.cellHeight = cell.height();
        g.scrollY = view->verticalScrollBar()->value();
    }
    return g;
}

// ---- style words -----------------------------------------------------------------------------------

void CSkinListCtrl::ChangeStyle(uint32_t mask, uint32_t bits)
{
    // The order counts: the word changes first, the model takes its half from it, and the view
    // follows, possibly rebuilt from the model's view kind.
    SetStyleBits(mask, bits, ~0u);
    model_.SetStyle(LiveStyle() & kListStyleBits);
    ApplyStyleToView();
}

uint32_t CSkinListCtrl::ReadStyle()
{
    // The live style is the truth once there is a window (a host may have changed it) and
    // becomes the kept one; without a window the kept style answers, so reading a property
    // loses nothing set before creation.
    if (QWidget* control = Control())
        SetStyleBits(~0u, ControlStyle(control), 0);
    return Style();
}

// Scripts get the bit itself, not VARIANT_TRUE: a set bit 0x4 reads as 4. The result is 16 bits
// wide, so this suits only bits of the low half.
HRESULT CSkinListCtrl::GetStyleBit(uint32_t bit, VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    *out = VARIANT_BOOL(ReadStyle() & bit);
    return com::S_OK;
}

HRESULT CSkinListCtrl::PutStyleBit(uint32_t bit, VARIANT_BOOL value)
{
    ChangeStyle(bit, value ? bit : 0);
    return com::S_OK;
}

HRESULT CSkinListCtrl::get_alignTop(VARIANT_BOOL* out)
{
    // Top alignment is the absence of the left one: there is no bit to report.
    return Flag(false, out);
}

// Gives the raw bit, as GetStyleBit does, but from the model, so it answers the same with or
// without a window.
HRESULT CSkinListCtrl::GetExBit(uint32_t bit, VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    *out = VARIANT_BOOL(model_.ExStyle() & bit);
    return com::S_OK;
}

HRESULT CSkinListCtrl::PutExBit(uint32_t bit, VARIANT_BOOL value)
{
    // Extended bits are kept in the model alone, so they can be set before the window exists and
    // reach the view when it is made.
    const uint32_t ex = model_.ExStyle();
    model_.SetExStyle(value ? ex | bit : ex & ~bit);
    ApplyStyleToView();
    if (QAbstractItemView* view = View())
        view->viewport()->update();
    return com::S_OK;
}

HRESULT CSkinListCtrl::get_listStyle(Variant* out)
{
    if (!out)
        return com::E_POINTER;
    switch (ReadStyle() & lv::kViewMask) {
    case lv::kViewReport:
        *out = Variant(u"report");
        break;
    case lv::kViewSmallIcon:
        *out = Variant(u"smallicon");
        break;
    case lv::kViewList:
        *out = Variant(u"list");
        break;
    // The icon view reads as an empty string, so a script that sets "icon" does not get that word
    // back.
    default:
        *out = Variant(BStr());
        break;
    }
    return com::S_OK;
}

HRESULT CSkinListCtrl::put_listStyle(const Variant& value)
{
    // Anything but a string, such as an attribute that is not there, leaves the view kind alone. A
    // string that is none of the three words selects the icon view.
    if (value.vt() != com::VT_BSTR)
        return com::S_OK;
    const uint32_t view = TextIs(value, "report")      ? lv::kViewReport
                          : TextIs(value, "smallicon") ? lv::kViewSmallIcon
                          : TextIs(value, "list")      ? lv::kViewList
                                                       : lv::kViewIcon;
    ChangeStyle(lv::kViewMask, view);
    return com::S_OK;
}

HRESULT CSkinListCtrl::get_acceptFiles(VARIANT_BOOL* out)
{
    // Asks the control itself, not the kept word that the setter below changes.
    if (!out)
        return com::E_POINTER;
    *out = VARIANT_BOOL(ControlExStyle(Control()) & kWsExAcceptFiles);
    return com::S_OK;
}

HRESULT CSkinListCtrl::put_acceptFiles(VARIANT_BOOL value)
{
    // Taken at creation only.
    SetExStyleBits(kWsExAcceptFiles, value ? kWsExAcceptFiles : 0);
    return com::S_OK;
}

HRESULT CSkinListCtrl::get_hideSystemscroll(VARIANT_BOOL* out) { return Flag(hideSystemScroll_, out); }

HRESULT CSkinListCtrl::put_hideSystemscroll(VARIANT_BOOL value)
{
    hideSystemScroll_ = value != 0;
    // Both bars are switched together. The choice is also kept as a flag, which the getter returns
    // whatever the style word says.
    constexpr uint32_t kScrollBars = kWsVScroll | kWsHScroll;
    ChangeStyle(kScrollBars, hideSystemScroll_ ? 0 : kScrollBars);
    return com::S_OK;
}

// ---- colours and pictures ------------------------------------------------------------------------

HRESULT CSkinListCtrl::PutColour(Colour which, const Variant& value)
{
    // The value is kept as given, for the getter to return, next to the colour parsed from it.
    // Only background and text need a new palette; colours not named below are stored without a
    // repaint.
    colours_[which].value = value;
    colours_[which].colour = ParseColor(value, kDefaultColours[which]);
    if (which == Bg || which == Text)
        ApplyColoursToView();
    else if (which == HotText)
        Invalidate();
    return com::S_OK;
}

HRESULT CSkinListCtrl::put_bgImage(const Variant& value)
{
    bgImageValue_ = value;
    // The old picture is dropped before the new one is looked up, so a value that is no string, or
    // a failed lookup, leaves the list without a picture.
    bgImage_ = nullptr;
    if (Resources() && value.vt() == com::VT_BSTR)
        Resources()->GetImage(value, bgImage_);
    Invalidate();
    if (QAbstractItemView* view = View())
        view->viewport()->update();
    return com::S_OK;
}

HRESULT CSkinListCtrl::put_imageList(const Variant& value)
{
    // A null value changes nothing, unlike in put_bgImage; any other value that is not a string
    // removes the picture list.
    if (value.vt() == com::VT_NULL)
        return com::S_OK;
    imageListValue_ = value;
    imageList_ = nullptr;
    if (Resources() && value.vt() == com::VT_BSTR)
        Resources()->GetImage(value, imageList_);
    if (QAbstractItemView* view = View())
        view->viewport()->update();
    return com::S_OK;
}

HRESULT CSkinListCtrl::put_repeatDraw(VARIANT_BOOL value)
{
    repeatDraw_ = value != 0;
    if (QAbstractItemView* view = View())
        view->viewport()->update();
    return com::S_OK;
}

HRESULT CSkinListCtrl::get_itemHeight(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = itemHeight_;
    return com::S_OK;
}

HRESULT CSkinListCtrl::put_itemHeight(int32_t value)
{
    itemHeight_ = value;
    return com::S_OK;
}

// ---- items --------------------------------------------------------------------------------------------

HRESULT CSkinListCtrl::InsertItem(int32_t item, const BStrArg& text, int32_t image, int32_t* index)
{
    // Returns S_OK even if the model refuses the item, so callers have to look at the index. A
    // null text counts as empty.
    if (!index)
        return com::E_POINTER;
    *index = model_.InsertItem(item, ToAnsi(text.value_or(BStr())), image);
    return com::S_OK;
}

HRESULT CSkinListCtrl::InsertItem2(uint32_t mask, int32_t item, const BStrArg& text, uint32_t state,
                                   uint32_t stateMask, int32_t image, intptr_t param, int32_t* index)
{
    if (!index)
        return com::E_POINTER;
    ListItemInit init;
    init.mask = mask;
    // The text is read only if the mask asks for it; the other fields are copied regardless, and
    // the mask tells the model which of them count.
    if (mask & lv::kItemText)
        init.text = ToAnsi(text.value_or(BStr()));
    init.state = state;
    init.stateMask = stateMask;
    init.image = image;
    init.param = param;
    *index = model_.InsertItem(item, init);
    return com::S_OK;
}

HRESULT CSkinListCtrl::DeleteItem(int32_t item)
{
    // Read before the delete, whose event handlers may set another hot item. The mark then follows
    // its row: with item 5 hot, deleting 3 makes it 4, deleting 5 leaves none (-1), and deleting 7
    // changes nothing. An item that cannot be deleted is not reported as an error.
    const int hot = model_.HotItem();
    if (!model_.DeleteItem(item))
        return com::S_OK;
    if (item == hot)
        put_hotItem(-1);
    else if (item < hot)
        put_hotItem(hot - 1);
    return com::S_OK;
}

HRESULT CSkinListCtrl::DeleteAllItems()
{
    model_.DeleteAllItems();
    return com::S_OK;
}

HRESULT CSkinListCtrl::SetItemText(int32_t item, int32_t subItem, const BStrArg& text)
{
    return model_.SetText(item, subItem, ToAnsi(text.value_or(BStr()))) ? com::S_OK : com::E_FAIL;
}

HRESULT CSkinListCtrl::GetItemText(int32_t item, int32_t subItem, BStr* out)
{
    if (!out)
        return com::E_POINTER;
    *out = BStrFromAnsi(model_.Text(item, subItem));
    return com::S_OK;
}

HRESULT CSkinListCtrl::GetItemData(int32_t item, intptr_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = model_.Data(item);
    return com::S_OK;
}

HRESULT CSkinListCtrl::SetItemData(int32_t item, intptr_t data)
{
    model_.SetData(item, data);
    return com::S_OK;
}

HRESULT CSkinListCtrl::GetItemCount(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = model_.Count();
    return com::S_OK;
}

HRESULT CSkinListCtrl::GetSelectedCount(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = model_.SelectedCount();
    return com::S_OK;
}

// Describes the first selected row. On entry the mask says which fields are wanted, subItem which
// cell's text and stateMask which state bits; fields not asked for are left untouched. Without a
// selection it fails and writes nothing.
HRESULT CSkinListCtrl::GetSelectedItem(SkinListItem* item)
{
    if (!item)
        return com::E_POINTER;
    const int index = model_.GetNextItem(-1, lv::kNextSelected);
    if (index < 0)
        return com::E_FAIL;
    item->item = index;
    if (item->mask & lv::kItemText)
        item->text = BStrFromAnsi(model_.Text(index, item->subItem));
    if (item->mask & lv::kItemImage)
        item->image = model_.Image(index);
    if (item->mask & lv::kItemParam)
        item->param = model_.Data(index);
    if (item->mask & lv::kItemState)
        item->state = model_.State(index, item->stateMask);
    return com::S_OK;
}

HRESULT CSkinListCtrl::GetNextItem(int32_t item, int32_t flags, int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = model_.GetNextItem(item, uint32_t(flags) & 0xFFFF, Geometry());
    return com::S_OK;
}

HRESULT CSkinListCtrl::HitTest(int32_t x, int32_t y, int32_t* flags, int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    // Without a view there is nothing to measure, so a default hit is reported and the call still
    // succeeds. The flags are optional, the item is not.
    const ListHit hit = View() ? model_.HitTest(x, y, Geometry()) : ListHit{};
    *out = hit.item;
    if (flags)
        *flags = int32_t(hit.flags);
    return com::S_OK;
}

HRESULT CSkinListCtrl::GetItemState(int32_t item, int32_t mask, int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = int32_t(model_.State(item, uint32_t(mask)));
    return com::S_OK;
}

HRESULT CSkinListCtrl::SetItemState(int32_t item, int32_t state, int32_t mask)
{
    return model_.SetState(item, uint32_t(state), uint32_t(mask)) ? com::S_OK : com::E_FAIL;
}

HRESULT CSkinListCtrl::GetCheckState(int32_t item, int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    // State image 1 is an empty box and 2 a ticked one, so the result is 0 or 1; an item without a
    // state image gives -1. Without check boxes, or for an unknown item, the call fails.
    if (!model_.CheckBoxes() || !model_.Valid(item))
        return com::E_FAIL;
    *out = int32_t(lv::StateImageOf(model_.State(item))) - 1;
    return com::S_OK;
}

HRESULT CSkinListCtrl::SetCheckState(int32_t item, VARIANT_BOOL checked)
{
    if (!model_.CheckBoxes() || !model_.Valid(item))
        return com::E_FAIL;
    // The reverse of GetCheckState: ticked sets image 2, cleared sets image 1. The mask confines
    // the change to the state image, so selection and focus stay.
    return model_.SetState(item, lv::StateImage(checked ? 2 : 1), lv::kStateImageMask) ? com::S_OK : com::E_FAIL;
}

HRESULT CSkinListCtrl::get_itemImage(int32_t item, int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = model_.Image(item);
    return com::S_OK;
}

HRESULT CSkinListCtrl::put_itemImage(int32_t item, int32_t image)
{
    // Negative numbers fail, but an item beyond the end is ignored and still gives S_OK.
    if (item < 0 || image < 0)
        return com::E_FAIL;
    if (model_.SetImage(item, image))
        InvalidateItem(item);
    return com::S_OK;
}

HRESULT CSkinListCtrl::get_hotItem(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = model_.HotItem();
    return com::S_OK;
}

// Repaints the row that loses the mark and the one that gains it. The value is not checked against
// the item count; -1 stands for no hot item.
HRESULT CSkinListCtrl::put_hotItem(int32_t value)
{
    const int old = model_.HotItem();
    model_.SetHotItem(value);
    InvalidateItem(old);
    InvalidateItem(value);
    return com::S_OK;
}

// Moves a row by inserting a copy at `to` and then deleting the source, so scripts see an insert
// and a delete event.
HRESULT CSkinListCtrl::MoveListItem(int32_t from, int32_t to)
{
    if (from == to)
        return com::S_FALSE;
    // A source outside the items would copy a blank item or move another one.
    if (to < 0 || !model_.Valid(from))
        return com::E_FAIL;
    // The state bits that travel with the row. They are passed as the mask too, so bits that are
    // off in the source are also off in the copy.
    constexpr uint32_t kMoved = lv::kSelected | lv::kFocused | lv::kOverlayMask | lv::kStateImageMask;
    ListItemInit init;
    init.mask = lv::kItemText | lv::kItemImage | lv::kItemParam | lv::kItemState;
    init.text = model_.Text(from, 0);
    init.image = model_.Image(from);
    init.param = model_.Data(from);
    init.state = model_.State(from, kMoved);
    init.stateMask = kMoved;
    std::vector<std::string> cells;
    // Starts at 1 because the text of sub-item 0 already travels in `init`.
    for (int sub = 1; sub < model_.SubItemCount(from); ++sub)
        cells.push_back(model_.Text(from, sub));
    // Both are taken before the insert, which may itself shift the source: moving row 2 to 0
    // leaves the source at row 3.
    const int hot = model_.HotItem();
    const ListItemId source = model_.IdAt(from);

    const int at = model_.InsertItem(to, init);
    if (at < 0)
        return com::E_FAIL;
    const ListItemId copy = model_.LastId();
    // The insert's event handlers may have moved rows: find both again by their ids.
    std::vector<int> rows = model_.RowsOf({copy, source});
    // A handler that took the copy away leaves the source where it is.
    if (rows[0] < 0)
        return com::E_FAIL;
    // cells[0] belongs to sub-item 1, hence the + 1. Empty cells are skipped.
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (!cells[i].empty())
            model_.SetText(rows[0], int(i) + 1, cells[i]);
    // Looked up again, since the rows may have moved meanwhile. If the source is already gone
    // there is nothing left to delete and the move still counts as done. The model's own
    // DeleteItem is used because the element's version would also shift the hot item, which is
    // worked out once below.
    rows = model_.RowsOf({copy, source});
    if (rows[1] >= 0)
        model_.DeleteItem(rows[1]);

    // Uses `at`, the row the model really inserted at, not the requested `to`.
    put_hotItem(ListViewModel::HotAfterMove(hot, from, at));
    if (QAbstractItemView* view = View())
        view->viewport()->update();
    return com::S_OK;
}

HRESULT CSkinListCtrl::SortItems(SkinListCompare compare, intptr_t context)
{
    if (!compare)
        return com::E_FAIL;
    // The comparison gets the two items' data values, with `context` handed through unchanged.
    const bool sorted = model_.SortByData(
        [&](std::intptr_t a, std::intptr_t b) { return compare(a, b, context); });
    return sorted ? com::S_OK : com::E_FAIL;
}

HRESULT CSkinListCtrl::SortItemsEx(SkinListCompareIndex compare, intptr_t context)
{
    if (!compare || !Control())
        return com::E_FAIL;
    // Here the comparison gets row numbers instead of item data, and unlike SortItems the call
    // needs a window.
    const bool sorted = model_.SortByIndex([&](int a, int b) { return compare(a, b, context); });
    return sorted ? com::S_OK : com::E_FAIL;
}

// ---- columns -----------------------------------------------------------------------------------------

HRESULT CSkinListCtrl::InsertColumn(int32_t column, const BStrArg& heading, int32_t format, int32_t width,
                                    int32_t subItem)
{
    if (column < 0)
        return com::E_FAIL;
    // Serves only as the default sub-item, while the model gets the column as asked for. With 3
    // columns, inserting at 10 with subItem -1 gives sub-item 3. A width of -1 means 0.
    const int at = std::min<int>(column, model_.ColumnCount());
    ListColumn c;
    c.format = format;
    c.text = ToAnsi(heading.value_or(BStr()));
    c.width = width != -1 ? width : 0;
    c.subItem = subItem != -1 ? subItem : at;
    return model_.InsertColumn(column, c) >= 0 ? com::S_OK : com::E_FAIL;
}

HRESULT CSkinListCtrl::DeleteColumn(int32_t column)
{
    return model_.DeleteColumn(column) ? com::S_OK : com::E_FAIL;
}

HRESULT CSkinListCtrl::SetResizeColumn(int32_t column)
{
    // Only negative numbers are refused; the column need not exist yet.
    if (column < 0)
        return com::E_FAIL;
    resizeColumn_ = column;
    return com::S_OK;
}

// ---- the window --------------------------------------------------------------------------------------

HRESULT CSkinListCtrl::SetVScroll(IDispatch* scroll)
{
    // Only a scroll bar element: anything else would be called as one.
    const HRESULT hr = scrollLink_.Attach(scroll);
    // Runs whatever Attach returned, and the caller still gets Attach's result.
    ScrollBarAttached();
    return hr;
}

HRESULT CSkinListCtrl::SetSkinRedraw(VARIANT_BOOL redraw)
{
    // Kept as well as applied, because a view made later takes its setting from redraw_. Switching
    // drawing on again asks for a repaint to show what changed meanwhile.
    redraw_ = redraw != 0;
    if (QAbstractItemView* view = View()) {
        view->setUpdatesEnabled(redraw_);
        if (redraw_)
            view->viewport()->update();
    }
    return com::S_OK;
}

HRESULT CSkinListCtrl::SetToolTip(const BStrArg& text)
{
    toolTipText_ = text.value_or(BStr());
    return com::S_OK;
}

HRESULT CSkinListCtrl::UpdateListCtrl()
{
    QAbstractItemView* view = View();
    if (!view)
        return com::E_FAIL;
    // repaint() draws before it returns, where update() would wait for the event loop. Success is
    // reported as S_FALSE, and E_FAIL means there is no view.
    view->viewport()->repaint();
    return com::S_FALSE;
}

HRESULT CSkinListCtrl::GetFocus(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    QWidget* focus = QApplication::focusWidget();
    QWidget* control = Control();
    // The focus normally sits on the inner view, so anything inside the control is reported as the
    // element's own window. For another widget the handle of its nearest native window is given,
    // cut to 32 bits, and 0 if nothing has the focus.
    if (focus && control && (focus == control || control->isAncestorOf(focus)))
        return GetHwnd(out);
    *out = focus ? int32_t(uint32_t(focus->effectiveWinId())) : 0;
    return com::S_OK;
}

HRESULT CSkinListCtrl::SetFocus()
{
    // The focus goes to the inner view, which handles the keys, not to the frame around it.
    // Without a view the call does nothing and still succeeds.
    if (QAbstractItemView* view = View())
        view->setFocus();
    return com::S_OK;
}

}  // namespace tn::skin
