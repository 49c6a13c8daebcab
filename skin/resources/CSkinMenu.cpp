/*
 * Builds the skin menus that scripts and skin markup fill, and turns them into Qt popups when they
 * show. XML and script calls both end in InsertAt, which fixes an item's type bits, texts and id;
 * later changes touch the stored state, and Fill reads it afresh for each popup. ShowMenu raises
 * OnBeforeShow through the whole tree and then sends the owner an event. Popup runs the QMenu and
 * returns an id without raising anything, so its caller passes the id to Chosen, which finds the
 * item again and raises OnSelect. Handlers may change or release menus, so references are held
 * around events.
 */
#include "skin/resources/CSkinMenu.h"

#include "platform/Text.h"
#include "skin/resources/SkinEnum.h"
#include "skin/resources/SkinModule.h"
#include "skin/resources/SkinValues.h"
#include "ui/Prompt.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>

#include <atomic>

namespace tn::skin {

using com::ComPtr;
using com::DispatchMember;
using com::DispatchTable;

// ---- interfaces and classes --------------------------------------------------------------

std::vector<DispatchMember> ISkinMenuItem::members()
{
    using I = ISkinMenuItem;
    // A getter and its setter share one dispatch id. `name`, `type` and `visible` have no setter
    // here; visibility changes through the parent menu's SetItemVisible.
    return {
        com::propGet<&I::get_name>(1, "name"),
        com::propGet<&I::get_type>(2, "type"),
        com::propGet<&I::get_enabled>(3, "enabled"),
        com::propPut<&I::put_enabled>(3, "enabled"),
        com::propGet<&I::get_grayed>(4, "grayed"),
        com::propPut<&I::put_grayed>(4, "grayed"),
        com::propGet<&I::get_checked>(5, "checked"),
        com::propPut<&I::put_checked>(5, "checked"),
        com::propGet<&I::get_text>(6, "text"),
        com::propPut<&I::put_text>(6, "text"),
        com::propGet<&I::get_param>(7, "param"),
        com::propPut<&I::put_param>(7, "param"),
        com::propGet<&I::get_visible>(8, "visible"),
    };
}

const DispatchTable& ISkinMenuItem::table()
{
    // Built on the first call and kept, so the reference handed out stays valid and does not
    // depend on the order in which source files are initialised.
    static const DispatchTable t{kIid, "ISkinMenuItem", members()};
    return t;
}

const DispatchTable& ISkinMenuItem::events()
{
    static const DispatchTable t{IID__ISkinMenuEvents, "_ISkinMenuEvents", {
        com::event<IDispatch*>(DISPID_SKIN_MENU_ONSELECT, "OnSelect"),
        com::event<IDispatch*>(DISPID_SKIN_MENU_ONBEFORESHOW, "OnBeforeShow"),
    }};
    return t;
}

const DispatchTable& ISkinMenu::table()
{
    static const DispatchTable t = [] {
        using M = ISkinMenu;
        // A menu starts with the members of an item, under the same ids 1 to 8, because a submenu
        // is also an item of its parent. Ids added below must stay clear of those.
        std::vector<DispatchMember> m = ISkinMenuItem::members();
        m.push_back(com::propGet<&M::get_Count>(1001, "Count"));
        // DISPID_VALUE makes Item the default member, so a script can index the menu object
        // directly; DISPID_NEWENUM is what a script's for-each loop asks for.
        m.push_back(com::propGet<&M::get_Item>(com::DISPID_VALUE, "Item"));
        m.push_back(com::propGet<&M::get__NewEnum>(com::DISPID_NEWENUM, "_NewEnum"));
        m.push_back(com::method<&M::AppendMenuItem>(2001, "AppendMenuItem"));
        m.push_back(com::method<&M::InsertMenuItemA>(2002, "InsertMenuItemA"));
        m.push_back(com::method<&M::RemoveMenuItem>(2003, "RemoveMenuItem"));
        m.push_back(com::method<&M::ShowMenu>(2004, "ShowMenu"));
        m.push_back(com::method<&M::SetItemVisible>(2005, "SetItemVisible"));
        return DispatchTable{kIid, "ISkinMenu", std::move(m)};
    }();
    return t;
}

const com::CoClassInfo& SkinMenuClass()
{
    // Menus and items name the same source interface, so one kind of event sink serves both.
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinMenu,
        .name = "CSkinMenu",
        .description = "SkinMenu Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinMenu::table(),
        .sourceInterface = &ISkinMenuItem::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

const com::CoClassInfo& SkinMenuItemClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinMenuItem,
        .name = "CSkinMenuItem",
        .description = "SkinMenuItem Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinMenuItem::table(),
        .sourceInterface = &ISkinMenuItem::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

QEvent::Type SkinShowMenuEvent::type()
{
    // Registered once per process. A second registration would yield another number, and a window
    // comparing against type() would no longer recognise the event.
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

namespace {

// Either bit makes an item unavailable. InsertAt, put_enabled and put_grayed leave at most one of
// the two set, so graying replaces "disabled" instead of adding to it.
constexpr uint32_t kEnableBits = kMenuGrayed | kMenuDisabled;

// One counter for every menu of the process; 0 stays "nothing chosen".
uint32_t NextItemId()
{
    static std::atomic<uint32_t> last{0};
    // The atomic increment gives concurrent callers different values, starting at 1. After
    // 4294967295 the counter wraps to 0, which the loop skips, so the next id is 1.
    uint32_t id = ++last;
    while (id == 0)
        id = ++last;
    return id;
}

bool AsciiEquals(std::u16string_view a, std::u16string_view b)
{
    // The sizes are compared first because this form of std::equal reads `b` for as long as `a`
    // lasts. Only A to Z are folded (65 becomes 97); other letters must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Gives at most one type bit. No type and an unknown word both give 0, a plain text item, so a
// mistyped word is not reported as an error.
uint32_t TypeBits(const BStrArg& type)
{
    if (!type)
        return 0;
    if (AsciiEquals(*type, u"menuBarBreak"))
        return kMenuBarBreak;
    if (AsciiEquals(*type, u"menuBreak"))
        return kMenuBreak;
    // TypeWord returns this same spelling, so a type read from one item can be given to another.
    // Change the two together.
    if (AsciiEquals(*type, u"seperator"))
        return kMenuSeparator;
    if (AsciiEquals(*type, u"submenu"))
        return kMenuPopup;
    return 0;
}

const char16_t* TypeWord(uint32_t flags)
{
    if (flags & kMenuBarBreak)
        return u"menuBarBreak";
    if (flags & kMenuBreak)
        return u"menuBreak";
    if (flags & kMenuSeparator)
        return u"seperator";
    if (flags & kMenuPopup)
        return u"submenu";
    return u"text";
}

// Replaces from left to right, resuming after the inserted text, so a replacement that contains
// `from` is not found again. With "&" to "&&", "A&B" matches at 1, becomes "A&&B", and the search
// goes on at 3. `from` must not be empty, as an empty string is found everywhere.
BStr ReplaceAll(BStr text, std::u16string_view from, std::u16string_view to)
{
    for (size_t at = text.find(from); at != BStr::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

HRESULT PutBool(bool value, VARIANT_BOOL* out)
{
    if (!out)
        return com::E_INVALIDARG;
    *out = value ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return com::S_OK;
}

// An argument left out of the call and an empty variable passed in its place count the same.
bool Omitted(const Variant& value) { return value.isMissing() || value.vt() == com::VT_EMPTY; }

}  // namespace

// ---- every item --------------------------------------------------------------------------

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::get_name(BStr* out)
{
    if (!out)
        return com::E_INVALIDARG;
    *out = state_.name.value_or(BStr());
    return com::S_OK;
}

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::get_type(BStr* out)
{
    // A menu without a parent did not come from InsertAt and has no type bits, so TypeWord would
    // call it "text"; it is reported as a submenu instead.
    if (!out)
        return com::E_INVALIDARG;
    *out = state_.hasParent ? TypeWord(state_.flags) : u"submenu";
    return com::S_OK;
}

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::get_enabled(VARIANT_BOOL* out)
{
    if (!state_.hasParent)
        return com::E_UNEXPECTED;
    return PutBool(!(state_.flags & kEnableBits), out);
}

// Enabling clears both bits, so it also ungrays. Disabling a grayed item changes nothing: 0x1
// stays 0x1, while an item with neither bit gets 0x2.
template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::put_enabled(VARIANT_BOOL value)
{
    if (!state_.hasParent)
        return com::E_UNEXPECTED;
    if (value)
        state_.flags &= ~kEnableBits;
    else if (!(state_.flags & kEnableBits))
        state_.flags |= kMenuDisabled;
    return com::S_OK;
}

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::get_grayed(VARIANT_BOOL* out)
{
    if (!state_.hasParent)
        return com::E_UNEXPECTED;
    return PutBool(state_.flags & kMenuGrayed, out);
}

// Graying an enabled item and ungraying it again does not restore it: the bits go from 0 to 0x1 to
// 0x2.
template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::put_grayed(VARIANT_BOOL value)
{
    if (!state_.hasParent)
        return com::E_UNEXPECTED;
    // Ungraying leaves the item disabled; `enabled` enables it.
    if (value && !(state_.flags & kMenuGrayed))
        state_.flags = (state_.flags & ~kEnableBits) | kMenuGrayed;
    else if (!value && (state_.flags & kMenuGrayed))
        state_.flags = (state_.flags & ~kEnableBits) | kMenuDisabled;
    return com::S_OK;
}

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::get_checked(VARIANT_BOOL* out)
{
    if (!state_.hasParent)
        return com::E_UNEXPECTED;
    return PutBool(state_.flags & kMenuChecked, out);
}

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::put_checked(VARIANT_BOOL value)
{
    if (!state_.hasParent)
        return com::E_UNEXPECTED;
    state_.flags = value ? state_.flags | kMenuChecked : state_.flags & ~kMenuChecked;
    return com::S_OK;
}

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::get_text(BStr* out)
{
    if (!state_.hasParent)
        return com::E_UNEXPECTED;
    if (!out)
        return com::E_INVALIDARG;
    *out = state_.text;
    return com::S_OK;
}

// The prefix choice made at insertion is not kept, so an ampersand in the new text marks a
// mnemonic even on an item inserted without prefix. A null text becomes an empty one.
template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::put_text(const BStrArg& value)
{
    if (!state_.hasParent)
        return com::E_UNEXPECTED;
    // Shown as given: "\t" is converted only when an item is inserted.
    state_.text = state_.shown = value.value_or(BStr());
    return com::S_OK;
}

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::get_param(Variant* out)
{
    if (!out)
        return com::E_INVALIDARG;
    *out = state_.param;
    return com::S_OK;
}

// Needs no parent, unlike the state members, so a top-level menu can carry a param too.
template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::put_param(const Variant& value)
{
    state_.param = value;
    return com::S_OK;
}

template <class Itf>
HRESULT SkinMenuItemImpl<Itf>::get_visible(VARIANT_BOOL* out)
{
    // False for an item that was hidden or removed, and for a menu that was never inserted into
    // another.
    return PutBool(state_.inserted, out);
}

// The member bodies above are in this source file only, so both instantiations have to be made
// here for other files to link. A further item interface needs its own line.
template class SkinMenuItemImpl<ISkinMenuItem>;
template class SkinMenuItemImpl<ISkinMenu>;

CSkinMenuItem::CSkinMenuItem() : ComObject(SkinModule()), events_(*this, ISkinMenuItem::events()) {}
CSkinMenuItem::~CSkinMenuItem() { events_.disconnectAll(); }

HRESULT CSkinMenuItem::FireWithSelf(DISPID id)
{
    // A handler may remove this item from its menu and drop the last other reference; the hold
    // keeps the object and its connection point alive until the event has been delivered.
    ComPtr<CSkinMenuItem> hold(this);
    return events_.fire(id, {Variant(static_cast<IDispatch*>(this))});
}

// ---- menus -------------------------------------------------------------------------------

CSkinMenu::CSkinMenu() : ComObject(SkinModule()), events_(*this, ISkinMenuItem::events()) {}
CSkinMenu::~CSkinMenu() { events_.disconnectAll(); }

IDispatch* CSkinMenu::Entry::Dispatch() const
{
    // Exactly one of the two pointers is set. The result is borrowed: get_Item and InsertMenuItemA
    // add a reference before handing it to a caller.
    return item ? static_cast<IDispatch*>(item.get()) : static_cast<IDispatch*>(menu.get());
}

com::HRESULT CSkinMenu::ReadXml(const platform::xml::Node& element, CSkinResources&)
{
    // Items that cannot be made do not turn into an error, so the result is S_OK however many were
    // left out.
    ParseMenu(element);
    return com::S_OK;
}

void CSkinMenu::ParseMenu(const platform::xml::Node& element)
{
    for (const platform::xml::Node& child : element.children()) {
        if (child.kind() != platform::xml::NodeKind::Element)
            continue;
        const std::string tag = child.name();
        if (tag != "menuitem" && tag != "menu")
            continue;
        // A nested `menu` is a submenu whatever its own type attribute says.
        const bool nested = tag == "menu";
        auto text = [&](const char* name) -> BStrArg {
            // An attribute with no text value is passed on as null, so an item without a name
            // stays nameless and cannot be found by an empty string.
            if (const auto value = ValueText(AttributeValue(child, name)))
                return BStr(*value);
            return std::nullopt;
        };
        // Items are enabled and use the ampersand prefix unless the markup says otherwise.
        auto flag = [&](const char* name, bool fallback) { return ValueBool(AttributeValue(child, name)).value_or(fallback); };
        const ItemSpec spec{text("name"),          nested ? BStrArg(u"submenu") : text("type"),
                            text("text"),          flag("enabled", true),
                            flag("grayed", false), flag("checked", false),
                            flag("prefix", true)};
        Entry made;
        // Nesting beyond kMaxMenuDepth fails here, and the whole branch below it is skipped, which
        // also bounds this recursion.
        if (com::FAILED(InsertAt(int32_t(items_.size()), spec, &made)))
            continue;
        // `made` refers to the submenu already in the list, so filling it now fills the inserted
        // one. A `menuitem` of type "submenu" also makes a menu, but it stays empty: its children
        // are not read.
        if (nested && made.menu)
            made.menu->ParseMenu(child);
    }
}

void CSkinMenu::SetOwner(QWidget* owner)
{
    owner_ = owner;
    for (const Entry& e : items_)
        if (e.menu)
            e.menu->SetOwner(owner);
}

HRESULT CSkinMenu::get_Count(int32_t* out)
{
    if (!out)
        return com::E_INVALIDARG;
    *out = int32_t(items_.size());
    return com::S_OK;
}

HRESULT CSkinMenu::Find(const Variant& index, size_t& at) const
{
    // A string is looked up as a name, even "2"; it is not tried as a position. Names match
    // exactly, the first of several equal ones wins, and a null string matches nothing.
    if (index.vt() == com::VT_BSTR) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (const BStrArg& name = items_[i].State().name; name && *name == index.bstrVal() && !index.isNullBStr()) {
                at = i;
                return com::S_OK;
            }
        return com::E_INVALIDARG;
    }
    int32_t n = 0;
    if (com::FAILED(ValueInt(index, &n)) || n < 0)
        return com::E_INVALIDARG;
    // With three items, index 3 gives E_FAIL and -1 gives E_INVALIDARG. RemoveMenuItem and
    // SetItemVisible report both as E_INVALIDARG.
    if (size_t(n) >= items_.size())
        return com::E_FAIL;
    at = size_t(n);
    return com::S_OK;
}

HRESULT CSkinMenu::get_Item(const Variant& index, IDispatch** out)
{
    if (!out)
        return com::E_INVALIDARG;
    *out = nullptr;
    size_t at = 0;
    if (const HRESULT h = Find(index, at); com::FAILED(h))
        return h;
    *out = items_[at].Dispatch();
    (*out)->AddRef();
    return com::S_OK;
}

HRESULT CSkinMenu::get__NewEnum(IUnknown** out)
{
    if (!out)
        return com::E_INVALIDARG;
    return NewCollectionEnum(this, out);
}

HRESULT CSkinMenu::AppendMenuItem(const BStrArg& name, const BStrArg& type, VARIANT_BOOL enabled, VARIANT_BOOL grayed,
                                  VARIANT_BOOL checked, const BStrArg& text, VARIANT_BOOL prefix)
{
    // The current size as position means "at the end". Any nonzero VARIANT_BOOL counts as true,
    // not just VARIANT_TRUE.
    return InsertAt(int32_t(items_.size()), {name, type, text, enabled != 0, grayed != 0, checked != 0, prefix != 0},
                    nullptr);
}

HRESULT CSkinMenu::InsertMenuItemA(int32_t position, const BStrArg& name, const BStrArg& type, VARIANT_BOOL enabled,
                                   VARIANT_BOOL grayed, VARIANT_BOOL checked, const BStrArg& text, VARIANT_BOOL prefix,
                                   IDispatch** item)
{
    // Checked before InsertAt, so a call that cannot return the item does not leave one in the
    // menu.
    if (!item)
        return com::E_POINTER;
    *item = nullptr;
    Entry made;
    const HRESULT h = InsertAt(position, {name, type, text, enabled != 0, grayed != 0, checked != 0, prefix != 0}, &made);
    if (com::SUCCEEDED(h)) {
        *item = made.Dispatch();
        (*item)->AddRef();
    }
    return h;
}

HRESULT CSkinMenu::InsertAt(int32_t position, const ItemSpec& spec, Entry* made)
{
    // A position equal to the size appends: with three items, 0 to 3 are valid. The sign is tested
    // before the cast, which would turn -1 into a huge number.
    if (position < 0 || size_t(position) > items_.size())
        return com::E_INVALIDARG;
    uint32_t flags = TypeBits(spec.type);
    // Grayed wins over disabled, so only one of the two bits is set. A grayed, checked "menuBreak"
    // item gets 0x40, 0x1 and 0x8, together 0x49.
    if (spec.grayed)
        flags |= kMenuGrayed;
    else if (!spec.enabled)
        flags |= kMenuDisabled;
    if (spec.checked)
        flags |= kMenuChecked;

    Entry entry;
    if (flags & kMenuPopup) {
        // The top menu has depth 0, so with a limit of 32 the deepest submenu has depth 31 and
        // refuses submenus of its own. Nothing has been inserted yet, so the list is unchanged.
        if (depth_ + 1 >= kMaxMenuDepth)
            return com::E_INVALIDARG;
        entry.menu = com::makeObject<CSkinMenu>();
        // Set before anyone fills the submenu, because its own InsertAt checks the limit against
        // this value.
        entry.menu->depth_ = depth_ + 1;
    } else {
        entry.item = com::makeObject<CSkinMenuItem>();
        // Submenus keep id 0, since only plain items can be chosen.
        entry.item->State().id = NextItemId();
    }
    MenuItemState& state = entry.State();
    state.hasParent = true;
    state.name = spec.name;
    // Without the prefix an ampersand shows as itself.
    state.text = spec.prefix ? spec.text.value_or(BStr()) : ReplaceAll(spec.text.value_or(BStr()), u"&", u"&&");
    state.flags = flags;
    // Into the popup: a backslash and a "t" become the tab before the shortcut column.
    state.shown = ReplaceAll(state.text, u"\\t", u"\t");
    state.inserted = true;
    // Inserts a copy of the entry that shares its references, which leaves `entry` free to be
    // moved into `made`.
    items_.insert(items_.begin() + position, entry);
    if (made)
        *made = std::move(entry);
    return com::S_OK;
}

HRESULT CSkinMenu::RemoveMenuItem(const Variant& index)
{
    size_t at = 0;
    if (com::FAILED(Find(index, at)))
        return com::E_INVALIDARG;
    // Released after it left the list: the script may still hold it.
    const Entry gone = items_[at];
    // A script still holding the item now reads `visible` as false. The parent flag stays set, so
    // its other members go on answering.
    gone.State().inserted = false;
    items_.erase(items_.begin() + std::ptrdiff_t(at));
    return com::S_OK;
}

HRESULT CSkinMenu::SetItemVisible(const Variant& index, VARIANT_BOOL visible)
{
    // Hidden items keep their place in the count: if the second of three items is hidden, the
    // third is still index 2.
    size_t at = 0;
    if (com::FAILED(Find(index, at)))
        return com::E_INVALIDARG;
    // The popup is made from the list, so a shown item comes back at its place among the others.
    items_[at].State().inserted = visible != 0;
    return com::S_OK;
}

HRESULT CSkinMenu::ShowMenu(const Variant& x, const Variant& y)
{
    // A handler of OnBeforeShow that shows a menu again would never end: the menu being readied
    // is the one that shows.
    static thread_local bool readying = false;
    // The flag covers the whole thread, so during OnBeforeShow a ShowMenu on any other menu also
    // returns S_OK without showing.
    if (readying)
        return com::S_OK;
    ComPtr<CSkinMenu> hold(this);
    // Taken before the handlers run, so a slow handler does not shift the menu away from where the
    // pointer was.
    QPoint at = QCursor::pos();
    int32_t value = 0;
    // A coordinate that does not convert keeps the cursor's for itself and the ones after it.
    bool converting = true;
    if (!Omitted(x)) {
        converting = com::SUCCEEDED(ValueInt(x, &value));
        if (converting)
            at.setX(value);
    }
    // An omitted x still lets y count: y = 50 alone gives the cursor's x and 50. An x that fails
    // to convert drops y as well.
    if (converting && !Omitted(y) && com::SUCCEEDED(ValueInt(y, &value)))
        at.setY(value);
    readying = true;
    // Raised before the event goes out, so changes the handlers make to the items are in the
    // popup.
    FireBeforeShow();
    readying = false;
    // Tested only after the handlers, since one of them may have destroyed the window, which sets
    // the QPointer to null.
    if (owner_) {
        SkinShowMenuEvent show(this, at);
        // sendEvent returns after delivery, so the event can live on the stack. It carries a bare
        // menu pointer, covered by `hold` only until then; a receiver that shows the menu later
        // needs its own reference.
        QCoreApplication::sendEvent(owner_.data(), &show);
    }
    return com::S_OK;
}

void CSkinMenu::FireBeforeShow()
{
    events_.fire(DISPID_SKIN_MENU_ONBEFORESHOW, {Variant(static_cast<IDispatch*>(static_cast<ISkinMenu*>(this)))});
    // Handlers may change the items: walk the ones there were.
    const std::vector<Entry> items = items_;
    // The copied entries hold references, so an item removed by a handler still gets its event,
    // while one added to this menu meanwhile does not. Hidden items and separators are told too.
    for (const Entry& e : items) {
        if (e.menu)
            e.menu->FireBeforeShow();
        else
            e.item->FireWithSelf(DISPID_SKIN_MENU_ONBEFORESHOW);
    }
}

// The pointer leads into a menu's item list and is good only until that list changes.
const CSkinMenu::Entry* CSkinMenu::FindId(uint32_t id) const
{
    for (const Entry& e : items_) {
        if (e.item && e.item->State().id == id)
            return &e;
        if (e.menu)
            if (const Entry* found = e.menu->FindId(id))
                return found;
    }
    return nullptr;
}

void CSkinMenu::Chosen(uint32_t id)
{
    const Entry* found = id ? FindId(id) : nullptr;
    // The item may have been removed while the popup was open; then no event is raised.
    if (!found)
        return;
    ComPtr<CSkinMenu> hold(this);
    // Copied out of the entry first, because a handler may change the list that `found` points
    // into.
    const ComPtr<CSkinMenuItem> item = found->item;
    item->FireWithSelf(DISPID_SKIN_MENU_ONSELECT);
    // Raised on the menu that was shown, even when the item sits in one of its submenus; the
    // submenu itself raises nothing.
    events_.fire(DISPID_SKIN_MENU_ONSELECT, {Variant(static_cast<IDispatch*>(item.get()))});
}

uint32_t CSkinMenu::ChoosableId(const BStr& name) const
{
    for (const Entry& e : items_) {
        const MenuItemState& s = e.State();
        // Skipping a hidden, grayed or disabled submenu also skips everything inside it, as a
        // person could not open it.
        if (!s.inserted || (s.flags & (kEnableBits | kMenuSeparator)))
            continue;
        if (e.item && s.name && *s.name == name)
            return s.id;
        if (e.menu)
            if (const uint32_t id = e.menu->ChoosableId(name))
                return id;
    }
    return 0;
}

void CSkinMenu::ChoosableNames(QString& names) const
{
    for (const Entry& e : items_) {
        const MenuItemState& s = e.State();
        // The same test as in ChoosableId, so each name offered is one that it can resolve. Keep
        // the two alike.
        if (!s.inserted || (s.flags & (kEnableBits | kMenuSeparator)))
            continue;
        if (e.menu) {
            e.menu->ChoosableNames(names);
        } else if (s.name) {
            if (!names.isEmpty())
                names += u", ";
            names += QString::fromStdU16String(*s.name);
        }
    }
}

void CSkinMenu::Fill(QMenu& menu) const
{
    for (const Entry& e : items_) {
        const MenuItemState& s = e.State();
        if (!s.inserted)
            continue;
        // A separator's text, name and id do not reach the popup.
        if (s.flags & kMenuSeparator) {
            menu.addSeparator();
            continue;
        }
        const QString text = QString::fromStdU16String(s.shown);
        if (e.menu) {
            QMenu* sub = menu.addMenu(text);
            sub->setEnabled(!(s.flags & kEnableBits));
            e.menu->Fill(*sub);
            continue;
        }
        QAction* action = menu.addAction(text);
        // The id travels with the action and is read back in Popup. Submenu entries carry none.
        action->setData(QVariant::fromValue(s.id));
        action->setEnabled(!(s.flags & kEnableBits));
        if (s.flags & kMenuChecked) {
            // Has to come before setChecked, which Qt ignores on an action that is not checkable.
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

uint32_t CSkinMenu::Popup(QPoint screen)
{
    ComPtr<CSkinMenu> hold(this);
    QString names;
    ChoosableNames(names);
    // Headless runs answer with an item's name and never wait for a person.
    if (const std::optional<QString> answer = ui::AnswerPrompt("skinmenu", names, QString()))
        return answer->isEmpty() ? 0 : ChoosableId(answer->toStdU16String());
    // The owner may go while the menu is open (a handler closes the window): the menu goes with it.
    QPointer<QMenu> menu = new QMenu(owner_.data());
    Fill(*menu);
    // exec runs its own event loop until the menu closes, so scripts and window events can run
    // meanwhile. It returns null when the user dismisses the menu.
    QAction* chosen = menu->exec(screen);
    // `menu` is tested first: if the owner's end destroyed it, its actions went too and `chosen`
    // must not be touched. For the same reason the id is read before the delete below, which does
    // nothing on a null pointer.
    const uint32_t id = menu && chosen ? chosen->data().toUInt() : 0;
    delete menu.data();
    return id;
}

}  // namespace tn::skin
