/*
 * Resolves up to four images from attribute or script values and draws the one that fits the
 * element's present look. An assigned value goes into its look's slot, Resolve turns it into an
 * image and recomputes the natural size, and ApplyLook picks the image and cell that PaintElement
 * draws. The slots keep the values as assigned, while current_ and index_ hold the choice, which
 * is repainted only when it really changes.
 */
#include "skin/elements/CSkinImage.h"

#include "skin/resources/SkinModule.h"

#include <algorithm>

namespace tn::skin {

using com::ComPtr;

const com::CoClassInfo& SkinImageClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinImage,
        .name = "CSkinImage",
        .description = "SkinImage Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinImage::table(),
        .sourceInterface = &ISkinImage::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

std::optional<int32_t> IndexOf(const Variant& value)
{
    int32_t n = 0;
    // An empty result means no usable index, which ApplyLook must tell apart from cell 0.
    return ValueInt(value, &n) == com::S_OK ? std::optional(n) : std::nullopt;
}

}  // namespace

CSkinImage::CSkinImage() : ComObject(SkinModule()), events_(*this, ISkinImage::events()) {}

CSkinImage::~CSkinImage() { events_.disconnectAll(); }

bool CSkinImage::ParseXml(const platform::xml::Node& node)
{
    const Variant tooltip = AttributeValue(node, "tooltip");
    put_src(AttributeValue(node, "src"));
    put_downImage(AttributeValue(node, "downImage"));
    put_hoverImage(AttributeValue(node, "hoverImage"));
    put_disabledImage(AttributeValue(node, "disabledImage"));
    put_transparentColor(AttributeValue(node, "transparentColor"));
    // The indices go straight into the slots, with no look change for each; the ApplyLook at the
    // end picks the cell.
    images_[size_t(ElementLook::Normal)].index = AttributeValue(node, "srcImageIndex");
    Slot(ElementLook::Hover).index = AttributeValue(node, "hoverImageIndex");
    Slot(ElementLook::Down).index = AttributeValue(node, "downImageIndex");
    Slot(ElementLook::Disabled).index = AttributeValue(node, "disabledImageIndex");
    if (tooltip.vt() == com::VT_BSTR)
        put_tooltip(BStr(tooltip.bstrVal()));
    ApplyLook(ElementLook::Normal);
    return true;
}

void CSkinImage::PaintElement(QPainter& painter, const QRect* clip)
{
    if (!current_ || (clip && !clip->intersects(rect_)))
        return;
    current_->Draw(painter, rect_, index_, !IsAbsent(transparentValue_), transparentColor_, true, false);
}

void CSkinImage::ApplyLook(ElementLook look)
{
    // A disabled element takes the disabled look whatever is asked, so look_ may differ from the
    // argument.
    if (!IsEnabled())
        look = ElementLook::Disabled;
    look_ = look;
    const CSkinImageResource* before = current_.get();
    const int beforeIndex = index_;
    const ImageSlot& normal = images_[size_t(ElementLook::Normal)];
    const ImageSlot& own = Slot(look);
    if (look == ElementLook::Normal) {
        current_ = normal.image;
        index_ = IndexOf(normal.index).value_or(0);
    } else if (own.image) {
        current_ = own.image;
        index_ = IndexOf(own.index).value_or(0);
    } else if (std::optional<int32_t> n = IndexOf(own.index)) {
        // With a hover index of 2 and no hover image, hovering shows cell 2 of the normal image.
        current_ = normal.image;
        index_ = *n;
    }
    if (current_.get() != before || index_ != beforeIndex)
        Invalidate();
}

void CSkinImage::Resolve(ElementLook look)
{
    ImageSlot& slot = Slot(look);
    // Read before the slot is cleared: afterwards nothing tells whether the image on show came
    // from this slot.
    const bool wasCurrent = slot.image && slot.image == current_;
    slot.image = nullptr;
    if (wasCurrent)
        current_ = nullptr;
    if (!resources_)
        return;
    if (ComPtr<CSkinImageResource> image; resources_->GetImage(slot.value, image))
        slot.image = image;
    if (wasCurrent)
        current_ = slot.image;

    // The size covers every slot, so a look change needs no new one: images of 16x16 and 24x10
    // give 24x16. A single image without a fixed width makes the width -1, and likewise for the
    // height.
    int width = 0, height = 0;
    bool fixedWidth = true, fixedHeight = true;
    for (const ImageSlot& s : images_) {
        if (!s.image)
            continue;
        width = std::max(width, s.image->GetNaturalWidth());
        height = std::max(height, s.image->GetNaturalHeight());
        fixedWidth = fixedWidth && s.image->IsFixedWidth();
        fixedHeight = fixedHeight && s.image->IsFixedHeight();
    }
    SetDefaultSize(fixedWidth ? width : -1, fixedHeight ? height : -1, true);

    if (wasCurrent)
        Invalidate();
    else if (!current_)
        // Nothing shown yet: the look may draw the new image.
        ApplyLook(look_);
}

HRESULT CSkinImage::PutImage(ElementLook look, const Variant& value)
{
    Slot(look).value = value;
    Resolve(look);
    return com::S_OK;
}

HRESULT CSkinImage::PutIndex(ElementLook look, const Variant& value)
{
    Slot(look).index = value;
    ApplyLook(look_);
    return com::S_OK;
}

HRESULT CSkinImage::GetCount(ElementLook look, int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    // No image counts as 0, an image list as its number of cells, and any other image as 1.
    const ImageSlot& slot = Slot(look);
    *out = !slot.image ? 0 : slot.image->ImageList() ? slot.image->Count() : 1;
    return com::S_OK;
}

HRESULT CSkinImage::put_transparentColor(const Variant& value)
{
    transparentValue_ = value;
    // PaintElement passes this colour with a flag that is off while the value is absent.
    transparentColor_ = ParseColor(value, 0);
    Invalidate();
    return com::S_OK;
}

}  // namespace tn::skin
