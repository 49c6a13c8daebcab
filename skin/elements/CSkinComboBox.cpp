/*
 * Builds a drop-down list and lets scripts fill, query and edit it through COM-style calls.
 * GetCreateParams supplies the style, MakeControl creates the QComboBox, and the remaining methods
 * fetch that widget through Control() on each call. Nothing about the items is kept in the object,
 * so texts, selection and item data exist only while the widget does. Most methods return E_FAIL
 * without a widget or for an index outside the list, but a few answer S_OK and do nothing.
 */
#include "skin/elements/CSkinComboBox.h"

#include "skin/resources/SkinModule.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace tn::skin {

const com::CoClassInfo& SkinComboBoxClass()
{
    // Built on the first call and shared from then on, so the returned reference stays valid.
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinComboBox,
        .name = "CSkinComboBox",
        .description = "SkinComboBox Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinComboBox::table(),
        .sourceInterface = &ISkinComboBox::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

constexpr uint32_t kCbsDropDownList = 3;
constexpr int kDataRole = Qt::UserRole;

}  // namespace

CSkinComboBox::CSkinComboBox() : ComObject(SkinModule()), events_(*this, ISkinComboBox::events()) {}

CSkinComboBox::~CSkinComboBox()
{
    // Sinks go first, so nothing raised while the widget is torn down reaches a script. The widget
    // must go here too, because its signal handler uses this object.
    events_.disconnectAll();
    DestroyControl();
}

bool CSkinComboBox::GetCreateParams(BStr& text, uint32_t& style, uint32_t&)
{
    text.clear();
    style |= kCbsDropDownList;
    return true;
}

QWidget* CSkinComboBox::MakeControl(QWidget* parent, const QString&, uint32_t)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    // Items stay in the order they came.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The popup view has a palette of its own, so changing it leaves the closed box alone.
    QPalette white = combo->view()->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    combo->view()->setPalette(white);
    // `activated` is the user's choice; a selection set by a script raises nothing.
    QObject::connect(combo, &QComboBox::activated, combo, [this] { InvokeSinkHelper(DISPID_SKIN_ONSELCHANGE); });
    return combo;
}

HRESULT CSkinComboBox::AddString(const BStrArg& item)
{
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (!combo)
        return com::E_FAIL;
    combo->addItem(AnsiWindowText(item.value_or(BStr())));
    return com::S_OK;
}

HRESULT CSkinComboBox::get_cursel(uint32_t* out)
{
    if (!out)
        return com::E_POINTER;
    // Having no selection is reported as a failure, not as an index, because the result is
    // unsigned.
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (!combo || combo->currentIndex() < 0)
        return com::E_FAIL;
    *out = uint32_t(combo->currentIndex());
    return com::S_OK;
}

HRESULT CSkinComboBox::put_cursel(uint32_t value)
{
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (!combo)
        return com::E_FAIL;
    // An index past the items (-1 among them) clears the selection and fails.
    if (value >= uint32_t(combo->count())) {
        combo->setCurrentIndex(-1);
        return com::E_FAIL;
    }
    combo->setCurrentIndex(int(value));
    return com::S_OK;
}

HRESULT CSkinComboBox::SetComboHeight(uint32_t height)
{
    // The closed box keeps its place and size; the opened list takes the rest of the height.
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (!combo)
        return com::S_OK;
    // With a box 20 high, rows of 15 and a height of 120, the list gets 100 and shows 100 / 15 = 6
    // rows. A height below the box still leaves one row.
    const int box = combo->height();
    // An empty list has no row to measure and its size hint is not positive, so the font height
    // stands in; the outer max keeps the division below from dividing by zero.
    const int row = std::max(1, combo->view()->sizeHintForRow(0) > 0 ? combo->view()->sizeHintForRow(0)
                                                                     : combo->fontMetrics().height());
    const int64_t list = std::max<int64_t>(int64_t(height) - box, row);
    combo->setMaxVisibleItems(int(std::clamp<int64_t>(list / row, 1, 1000)));
    return com::S_OK;
}

HRESULT CSkinComboBox::SetItemData(uint32_t index, intptr_t data)
{
    // An index outside the list is ignored and still answers S_OK, whereas GetItemData fails for
    // it.
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (combo && index < uint32_t(combo->count()))
        combo->setItemData(int(index), QVariant::fromValue<qlonglong>(data), kDataRole);
    return com::S_OK;
}

HRESULT CSkinComboBox::GetItemData(uint32_t index, intptr_t* data)
{
    if (!data)
        return com::E_INVALIDARG;
    // An item that was never given data reads as 0, since an invalid QVariant converts to 0.
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (!combo || index >= uint32_t(combo->count()))
        return com::E_FAIL;
    *data = intptr_t(combo->itemData(int(index), kDataRole).toLongLong());
    return com::S_OK;
}

HRESULT CSkinComboBox::DeleteString(uint32_t index)
{
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (!combo || index >= uint32_t(combo->count()))
        return com::E_FAIL;
    combo->removeItem(int(index));
    return com::S_OK;
}

HRESULT CSkinComboBox::InsertString(int32_t index, const BStrArg& item)
{
    // Both -1 and the current count append: with three items, -1 and 3 each add a fourth, while 4
    // fails.
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (!combo || index < -1 || index > combo->count())
        return com::E_FAIL;
    combo->insertItem(index == -1 ? combo->count() : index, AnsiWindowText(item.value_or(BStr())));
    return com::S_OK;
}

HRESULT CSkinComboBox::GetCount(int32_t* count)
{
    if (!count)
        return com::E_INVALIDARG;
    // Without a widget the list counts as empty and the call succeeds.
    auto* combo = qobject_cast<QComboBox*>(Control());
    *count = combo ? combo->count() : 0;
    return com::S_OK;
}

HRESULT CSkinComboBox::GetLBTextBSTR(int32_t index, BStr* text)
{
    if (!text)
        return com::E_POINTER;
    auto* combo = qobject_cast<QComboBox*>(Control());
    if (!combo || index < 0 || index >= combo->count())
        return com::E_FAIL;
    *text = FromWindowText(combo->itemText(index));
    return com::S_OK;
}

}  // namespace tn::skin
