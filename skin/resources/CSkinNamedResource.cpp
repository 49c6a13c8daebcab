/*
 * Turns a source from a skin into an image, icon, font or cursor with the help of the owning
 * window's tables. Create records the owner and the name, enters the object in the owner's table,
 * and then calls the kind's Load, which asks that owner for definitions, pictures or image data.
 * Drawing and size queries use whatever Load left behind. The table holds plain pointers, so the
 * destructors take back what loading entered or bound.
 */
#include "skin/resources/CSkinNamedResource.h"

#include "platform/Text.h"
#include "skin/resources/CSkinImageDef.h"
#include "skin/resources/CSkinPicture.h"
#include "skin/resources/CSkinResources.h"
#include "skin/resources/SkinModule.h"

#include <QPixmap>

#include <array>

namespace tn::skin {

// ---- the base ----------------------------------------------------------------------------

CSkinNamedResource::CSkinNamedResource(ResourceKind kind) : ComObject(SkinModule()), kind_(kind) {}

CSkinNamedResource::~CSkinNamedResource()
{
    // An object whose name was already taken never got an entry, and registered_ stays false for
    // it. Its end therefore leaves the other object's entry alone.
    if (owner_ && registered_) {
        const auto it = owner_->named_.find(name_);
        if (it != owner_->named_.end() && it->second == this)
            owner_->named_.erase(it);
    }
}

void CSkinNamedResource::Attach(CSkinResources& owner) { owner_ = &owner; }

bool CSkinNamedResource::Create(CSkinResources& owner, const com::Variant& source)
{
    owner_ = &owner;
    if (source.vt() == com::VT_BSTR) {
        const auto name = platform::utf16ToUtf8(source.bstrVal());
        if (!name)
            return false;
        name_ = *name;
        // emplace does not replace an entry, so the first object under a name keeps it. When Load
        // then fails, the entry lasts until the caller releases this object.
        if (!name_.empty())
            registered_ = owner.named_.emplace(name_, this).second;
    }
    return Load(source);
}

// ---- images ------------------------------------------------------------------------------

CSkinImageResource::CSkinImageResource() : CSkinNamedResource(ResourceKind::Image) {}

CSkinImageResource::~CSkinImageResource()
{
    // def_ and list_ point into the owner's tables. The base class holds the counted reference to
    // the owner and is destroyed after this body, so both are still there.
    if (def_)
        def_->Unbind();
    if (list_)
        list_->Unload();
}

bool CSkinImageResource::Load(const com::Variant& source)
{
    // A definition wins over a list, and a list over a picture of the same name. A list that fails
    // to load ends the search without trying the picture, and list_ stays null so that the
    // destructor does not unload it.
    if (!Name().empty()) {
        if (CSkinImageDef* def = Owner()->FindImageDef(Name())) {
            def->Bind(*Owner());
            def_ = def;
            return true;
        }
        if (CSkinImageList* list = Owner()->FindImageList(Name())) {
            if (!list->Load(*Owner()))
                return false;
            list_ = list;
            return true;
        }
    }
    return Owner()->GetPicture(source, picture_);
}

void CSkinImageResource::Draw(QPainter& painter, const QRect& rect, int index, bool transparent,
                              COLORREF transparentColor, bool stretch, bool tile) const
{
    if (def_)
        def_->PaintTiled(painter, rect, stretch, tile);
    else if (list_)
        list_->DrawItem(painter, rect, index, transparent, transparentColor, stretch, tile);
    else if (picture_)
        picture_->Draw(painter, rect, transparent, transparentColor, stretch, tile);
}

bool CSkinImageResource::IsFixedWidth() const { return !def_ || !def_->width.relative; }
bool CSkinImageResource::IsFixedHeight() const { return !def_ || !def_->height.relative; }
int CSkinImageResource::GetNaturalWidth() const { return Natural(true); }
int CSkinImageResource::GetNaturalHeight() const { return Natural(false); }

// A definition with a relative width and a fixed height of 20 gives 0 for the width and 20 for the
// height.
int CSkinImageResource::Natural(bool width) const
{
    if (def_) {
        const ImageDefSize& size = width ? def_->width : def_->height;
        return size.relative ? 0 : size.value;
    }
    if (list_)
        return width ? list_->cellWidth : list_->cellHeight;
    if (picture_)
        return width ? picture_->Width() : picture_->Height();
    return 0;
}

int CSkinImageResource::Count() const
{
    if (list_)
        return list_->count;
    return def_ || picture_ ? 1 : 0;
}

// ---- icons, fonts, cursors ---------------------------------------------------------------

CSkinIconResource::CSkinIconResource() : CSkinNamedResource(ResourceKind::Icon) {}

bool CSkinIconResource::Load(const com::Variant&)
{
    // The image is found by name alone; false asks for an icon rather than a cursor.
    const auto image = Owner()->LoadImageHandle(Name(), false);
    if (!image)
        return false;
    icon_ = QIcon(QPixmap::fromImage(image->image));
    return true;
}

CSkinFontResource::CSkinFontResource() : CSkinNamedResource(ResourceKind::Font) {}

bool CSkinFontResource::Load(const com::Variant&)
{
    const FontDesc* desc = Name().empty() ? nullptr : Owner()->FindFontDef(Name());
    if (!desc)
        return false;
    CreateFont(*desc);
    return true;
}

com::ComPtr<CSkinFontResource> CSkinFontResource::MakeUnnamed(CSkinResources& owner, const FontDesc& desc)
{
    // Create is bypassed, so the font has no name, is never found by a lookup and touches no table
    // when it ends.
    auto font = com::makeObject<CSkinFontResource>();
    font->Attach(owner);
    font->CreateFont(desc);
    return font;
}

void CSkinFontResource::CreateFont(const FontDesc& desc)
{
    // desc_ and font_ are set together and once, so Desc() keeps describing the font that sharers
    // hold.
    if (created_)
        return;
    desc_ = desc;
    font_ = MakeFont(desc_);
    created_ = true;
}

CSkinCursorResource::CSkinCursorResource() : CSkinNamedResource(ResourceKind::Cursor) {}

bool CSkinCursorResource::Load(const com::Variant&)
{
    // System names come first: "idc_hand" gives the pointing hand even if a file has that name.
    if (const auto shape = SystemCursorShape(Name())) {
        cursor_ = QCursor(*shape);
        system_ = true;
        return true;
    }
    const auto image = Owner()->LoadImageHandle(Name(), true);
    if (!image)
        return false;
    // Without a hot spot Qt would use the middle of the pixmap.
    cursor_ = QCursor(QPixmap::fromImage(image->image), image->hotspot.x(), image->hotspot.y());
    return true;
}

std::optional<Qt::CursorShape> SystemCursorShape(std::string_view name)
{
    // The size must equal the number of rows: a spare row would hold an empty text, which an empty
    // name would match.
    static constexpr std::array<std::pair<std::string_view, Qt::CursorShape>, 16> kShapes{{
        {"IDC_APPSTARTING", Qt::BusyCursor},
        {"IDC_ARROW", Qt::ArrowCursor},
        {"IDC_CROSS", Qt::CrossCursor},
        {"IDC_HAND", Qt::PointingHandCursor},
        {"IDC_HELP", Qt::WhatsThisCursor},
        {"IDC_IBEAM", Qt::IBeamCursor},
        {"IDC_ICON", Qt::ArrowCursor},
        {"IDC_NO", Qt::ForbiddenCursor},
        {"IDC_SIZE", Qt::SizeAllCursor},
        {"IDC_SIZEALL", Qt::SizeAllCursor},
        {"IDC_SIZENESW", Qt::SizeBDiagCursor},
        {"IDC_SIZENS", Qt::SizeVerCursor},
        {"IDC_SIZENWSE", Qt::SizeFDiagCursor},
        {"IDC_SIZEWE", Qt::SizeHorCursor},
        {"IDC_UPARROW", Qt::UpArrowCursor},
        {"IDC_WAIT", Qt::WaitCursor},
    }};
    for (const auto& [text, shape] : kShapes)
        if (platform::iequals(name, text, platform::Charset::Utf8))
            return shape;
    return std::nullopt;
}

}  // namespace tn::skin
