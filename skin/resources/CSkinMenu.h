#pragma once
// Skin menus: the popup menus of a skin window, defined by name in a skin's `head` or made empty
// by a script, filled and changed through ISkinMenu and shown at a screen point. The item list
// is the menu: the popup (a QMenu) is made from it each time it shows, hidden items left out,
// grayed and disabled ones disabled (the item keeps which), "\t" the shortcut column and "&"
// the mnemonic. Column breaks stay in the items (`type` reads them) and show in one column.
//
// Plain items take their ids from one counter of the process, 32 bits wide: a long-running
// host never runs out of ids a chosen item is told by.
//
// A window's resources make a menu for each `menu` of the `head` (ReadXml) and tell it the
// window (SetOwner). ShowMenu sends the owner a SkinShowMenuEvent; the window pops the menu up
// from its event loop (Popup) and hands the chosen id back (Chosen).
//
// Counted objects of the skin module; used on the skin window's thread only.

#include "platform/com/Events.h"
#include "platform/xml/Xml.h"
#include "skin/include/TavenoraSkin.h"

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QMenu;

namespace tn::skin {

class CSkinResources;
class CSkinMenu;

const com::CoClassInfo& SkinMenuClass();
const com::CoClassInfo& SkinMenuItemClass();

// The bits of a menu item, as the system's menus keep them.
inline constexpr uint32_t kMenuGrayed = 0x1;
inline constexpr uint32_t kMenuDisabled = 0x2;
inline constexpr uint32_t kMenuChecked = 0x8;
inline constexpr uint32_t kMenuPopup = 0x10;
inline constexpr uint32_t kMenuBarBreak = 0x20;
inline constexpr uint32_t kMenuBreak = 0x40;
inline constexpr uint32_t kMenuSeparator = 0x800;

// Submenus nest at most this deep: the walks over a menu recurse.
inline constexpr int kMaxMenuDepth = 32;

// What a menu keeps of each item (a submenu is an item of its parent too).
struct MenuItemState {
    uint32_t id = 0;          // plain items: from the counter; submenus: 0
    bool hasParent = false;   // an item of another menu (the state members need one)
    BStrArg name;
    BStr text;                // as given
    BStr shown;               // as the popup shows it
    uint32_t flags = 0;       // type and state bits
    bool inserted = false;    // visible
    Variant param;
};

// The members every item has, over its state.
template <class Itf>
class SkinMenuItemImpl : public com::DispatchImpl<Itf> {
public:
    HRESULT get_name(BStr* out) override;
    HRESULT get_type(BStr* out) override;
    HRESULT get_enabled(VARIANT_BOOL* out) override;
    HRESULT put_enabled(VARIANT_BOOL value) override;
    HRESULT get_grayed(VARIANT_BOOL* out) override;
    HRESULT put_grayed(VARIANT_BOOL value) override;
    HRESULT get_checked(VARIANT_BOOL* out) override;
    HRESULT put_checked(VARIANT_BOOL value) override;
    HRESULT get_text(BStr* out) override;
    HRESULT put_text(const BStrArg& value) override;
    HRESULT get_param(Variant* out) override;
    HRESULT put_param(const Variant& value) override;
    HRESULT get_visible(VARIANT_BOOL* out) override;

    MenuItemState& State() { return state_; }
    const MenuItemState& State() const { return state_; }

protected:
    MenuItemState state_;
};

class CSkinMenuItem final
    : public com::ComObject<CSkinMenuItem, SkinMenuItemImpl<ISkinMenuItem>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinMenuItemClass>, com::SupportErrorInfoImpl<ISkinMenuItem>> {
public:
    CSkinMenuItem();
    ~CSkinMenuItem() override;
    // Raises OnSelect or OnBeforeShow with this item on its own sinks.
    HRESULT FireWithSelf(DISPID id);

private:
    com::ConnectionPoint events_;
};

class CSkinMenu : public com::ComObject<CSkinMenu, SkinMenuItemImpl<ISkinMenu>, com::ConnectionPointContainerImpl,
                                        com::ProvideClassInfo2Impl<&SkinMenuClass>, com::SupportErrorInfoImpl<ISkinMenu>> {
public:
    CSkinMenu();
    ~CSkinMenu() override;

    // Reads the items of a `menu` element (ParseMenu).
    virtual com::HRESULT ReadXml(const platform::xml::Node& element, CSkinResources& resources);
    // Appends a `menuitem` or nested `menu` child as an item each, in document order; a nested
    // `menu` is a submenu read the same way. Items that cannot be made are left out.
    void ParseMenu(const platform::xml::Node& element);
    // The window the menu and its submenus belong to (null before the window exists). A
    // submenu added later has none of its own: it opens only as part of this menu.
    virtual void SetOwner(QWidget* owner);
    QWidget* Owner() const { return owner_; }
    // Shows the menu as a popup at a screen point until the user chooses or dismisses it; the
    // chosen item's id, 0 for none. When prompts are scripted ("skinmenu", answered with an
    // item's name) nothing shows.
    virtual uint32_t Popup(QPoint screen);
    // The user chose the item of that id: OnSelect on the item, then on this menu.
    virtual void Chosen(uint32_t id);

    // Adds the visible items to a popup as it shows them.
    void Fill(QMenu& menu) const;

    size_t Size() const { return items_.size(); }
    IDispatch* At(size_t index) const { return items_[index].Dispatch(); }

    // ---- ISkinMenu
    HRESULT get_Count(int32_t* out) override;
    HRESULT get_Item(const Variant& index, IDispatch** out) override;
    HRESULT get__NewEnum(IUnknown** out) override;
    HRESULT AppendMenuItem(const BStrArg& name, const BStrArg& type, VARIANT_BOOL enabled, VARIANT_BOOL grayed,
                           VARIANT_BOOL checked, const BStrArg& text, VARIANT_BOOL prefix) override;
    HRESULT InsertMenuItemA(int32_t position, const BStrArg& name, const BStrArg& type, VARIANT_BOOL enabled,
                            VARIANT_BOOL grayed, VARIANT_BOOL checked, const BStrArg& text, VARIANT_BOOL prefix,
                            IDispatch** item) override;
    HRESULT RemoveMenuItem(const Variant& index) override;
    HRESULT ShowMenu(const Variant& x, const Variant& y) override;
    HRESULT SetItemVisible(const Variant& index, VARIANT_BOOL visible) override;

private:
    struct Entry {
        com::ComPtr<CSkinMenuItem> item;  // a plain item, or
        com::ComPtr<CSkinMenu> menu;      // a submenu
        MenuItemState& State() const { return item ? item->State() : menu->State(); }
        IDispatch* Dispatch() const;
    };
    struct ItemSpec {
        BStrArg name, type, text;
        bool enabled, grayed, checked, prefix;
    };

    HRESULT InsertAt(int32_t position, const ItemSpec& spec, Entry* made);
    // The list position an index names: E_INVALIDARG when it names none, E_FAIL past the end.
    HRESULT Find(const Variant& index, size_t& at) const;
    void FireBeforeShow();
    // The entry of an id, depth first in list order; null when none.
    const Entry* FindId(uint32_t id) const;
    // The id of the item a person could choose by that name, or 0.
    uint32_t ChoosableId(const BStr& name) const;
    void ChoosableNames(QString& names) const;

    std::vector<Entry> items_;
    QPointer<QWidget> owner_;
    int depth_ = 0;  // 0 for a menu of no parent
    com::ConnectionPoint events_;
};

// What ShowMenu sends its owner window: pop this menu up at this screen point. The window
// accepts the event when it takes the menu (one at a time).
class SkinShowMenuEvent final : public QEvent {
public:
    SkinShowMenuEvent(CSkinMenu* menu, QPoint screen) : QEvent(type()), menu_(menu), screen_(screen) {}
    static QEvent::Type type();
    CSkinMenu* Menu() const { return menu_; }
    QPoint Screen() const { return screen_; }

private:
    CSkinMenu* menu_;
    QPoint screen_;
};

}  // namespace tn::skin
