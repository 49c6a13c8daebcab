#pragma once
// A picture an element takes by name: the value as assigned and the image it resolves to in
// the window's resources. Only a loaded picture with a bitmap counts as present; an image
// definition or list resolves but is never drawn in its place.

#include "skin/resources/CSkinNamedResource.h"
#include "skin/resources/CSkinPicture.h"
#include "skin/resources/CSkinResources.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdint>

namespace tn::skin {

struct ElementPicture {
    com::Variant value;
    com::ComPtr<CSkinImageResource> image;

    // Stores the value and resolves a text against `resources` (none: the slot stays empty).
    void Assign(CSkinResources* resources, const com::Variant& v)
    {
        value = v;
        image = nullptr;
        if (resources && v.vt() == com::VT_BSTR)
            resources->GetImage(v, image);
    }
    bool Present() const { return image && image->Picture() && image->Picture()->HasBitmap(); }
    int Width() const { return Present() ? image->Picture()->Width() : 0; }
    int Height() const { return Present() ? image->Picture()->Height() : 0; }
    // Pieces of the picture from the rectangle's top-left corner: down the left edge, and
    // across too when `tile`; stretched over it when `stretch`.
    void Draw(QPainter& painter, const QRect& rect, bool stretch, bool tile) const
    {
        if (Present() && !rect.isEmpty())
            image->Draw(painter, rect, 0, false, 0, stretch, tile);
    }
};

// A rectangle from edges with the right and bottom excluded, empty when they cross.
inline QRect EdgeRect(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    return QRect(QPoint(clamp(left), clamp(top)), QPoint(clamp(right) - 1, clamp(bottom) - 1));
}

}  // namespace tn::skin
