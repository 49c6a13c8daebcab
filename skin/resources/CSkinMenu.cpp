#include "skin/resources/CSkinMenu.h"

#include "skin/resources/SkinModule.h"

namespace tn::skin {

CSkinMenu::CSkinMenu() : ComObject(SkinModule()) {}
CSkinMenu::~CSkinMenu() = default;

com::HRESULT CSkinMenu::ReadXml(const platform::xml::Node&, CSkinResources&) { return com::S_OK; }

void CSkinMenu::SetOwner(QWidget* owner) { owner_ = owner; }

uint32_t CSkinMenu::Popup(QPoint) { return 0; }

void CSkinMenu::Chosen(uint32_t) {}

}  // namespace tn::skin
