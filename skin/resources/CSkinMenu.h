#pragma once
// A skin menu as a window's resources keep it: made for each `menu` of the `head` (and for
// AddMenu), read from its element, and told the window that owns it. The menu reader and the
// popup belong to the skin menus; until they are there a menu stays empty. They derive from
// this class and are made through the resources' menu factory.
//
// Counted object of the skin module; used on the skin window's thread only.

#include "platform/com/Object.h"
#include "platform/xml/Xml.h"

#include <QPoint>

#include <cstdint>
#include <functional>

class QWidget;

namespace tn::skin {

class CSkinResources;

class CSkinMenu : public com::ComObject<CSkinMenu, com::IUnknown> {
public:
    CSkinMenu();
    ~CSkinMenu() override;

    // Reads the items of a `menu` element; this menu keeps none.
    virtual com::HRESULT ReadXml(const platform::xml::Node& element, CSkinResources& resources);
    // The window the menu belongs to (null before the window exists).
    virtual void SetOwner(QWidget* owner);
    QWidget* Owner() const { return owner_; }
    // Shows the menu as a popup at a screen point until the user chooses or dismisses it; the
    // chosen item's id, 0 for none. This menu has no items: nothing shows.
    virtual uint32_t Popup(QPoint screen);
    // The user chose the item of that id from the popup.
    virtual void Chosen(uint32_t id);

private:
    QWidget* owner_ = nullptr;
};

// Makes the window's menus (an empty CSkinMenu unless set otherwise).
using SkinMenuFactory = std::function<com::ComPtr<CSkinMenu>()>;

}  // namespace tn::skin
