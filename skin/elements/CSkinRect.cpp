/*
 * Holds four edges as plain numbers for scripts, right and bottom exclusive, and converts to and
 * from QRect's inclusive corners.
 */
#include "skin/elements/CSkinRect.h"

#include "skin/resources/SkinModule.h"

namespace tn::skin {

CSkinRect::CSkinRect() : ComObject(SkinModule()) {}

com::ComPtr<CSkinRect> CSkinRect::Make(const QRect& rect)
{
    com::ComPtr<CSkinRect> r = com::makeObject<CSkinRect>();
    // QRect::right() is left + width - 1, so the exclusive edges are built from the sizes: left 10
    // and width 5 store 10 and 15, and ToQRect takes the 1 off again.
    r->SetValues(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height());
    return r;
}

HRESULT CSkinRect::get_empty(com::VARIANT_BOOL* out)
{
    // Reversed edges count as empty too: left 10 with right 5 gives VARIANT_TRUE.
    if (!out)
        return com::E_INVALIDARG;
    *out = right_ <= left_ || bottom_ <= top_ ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return com::S_OK;
}

HRESULT CSkinRect::SetValues(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    return com::S_OK;
}

HRESULT CSkinRect::GetValues(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    // Each pointer is optional; a null one is skipped.
    if (left)
        *left = left_;
    if (top)
        *top = top_;
    if (right)
        *right = right_;
    if (bottom)
        *bottom = bottom_;
    return com::S_OK;
}

HRESULT CSkinRect::OffsetRect(int32_t x, int32_t y)
{
    // Wraps as the system's 32-bit arithmetic does, without overflowing here.
    left_ = int32_t(uint32_t(left_) + uint32_t(x));
    right_ = int32_t(uint32_t(right_) + uint32_t(x));
    top_ = int32_t(uint32_t(top_) + uint32_t(y));
    bottom_ = int32_t(uint32_t(bottom_) + uint32_t(y));
    return com::S_OK;
}

}  // namespace tn::skin
