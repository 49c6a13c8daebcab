#pragma once
// A rectangle handed to scripts (element and window rectangles, the moving window's
// rectangle): a copy, so changing it changes nothing else unless its receiver reads it back.

#include "skin/include/TavenoraSkin.h"

#include <QRect>

namespace tn::skin {

class CSkinRect final : public com::ComObject<CSkinRect, com::DispatchImpl<ISkinRect>, com::SupportErrorInfoImpl<ISkinRect>> {
public:
    CSkinRect();
    // A new rectangle holding the edges of `rect` (right and bottom exclusive).
    static com::ComPtr<CSkinRect> Make(const QRect& rect);
    QRect ToQRect() const { return QRect(QPoint(left_, top_), QPoint(right_ - 1, bottom_ - 1)); }

    HRESULT get_left(int32_t* out) override { return Get(left_, out); }
    HRESULT put_left(int32_t v) override { return left_ = v, com::S_OK; }
    HRESULT get_top(int32_t* out) override { return Get(top_, out); }
    HRESULT put_top(int32_t v) override { return top_ = v, com::S_OK; }
    HRESULT get_right(int32_t* out) override { return Get(right_, out); }
    HRESULT put_right(int32_t v) override { return right_ = v, com::S_OK; }
    HRESULT get_bottom(int32_t* out) override { return Get(bottom_, out); }
    HRESULT put_bottom(int32_t v) override { return bottom_ = v, com::S_OK; }
    HRESULT get_width(int32_t* out) override { return Get(int32_t(int64_t(right_) - left_), out); }
    HRESULT put_width(int32_t v) override { return right_ = int32_t(int64_t(left_) + v), com::S_OK; }
    HRESULT get_height(int32_t* out) override { return Get(int32_t(int64_t(bottom_) - top_), out); }
    HRESULT put_height(int32_t v) override { return bottom_ = int32_t(int64_t(top_) + v), com::S_OK; }
    HRESULT get_empty(com::VARIANT_BOOL* out) override;
    HRESULT SetValues(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    HRESULT GetValues(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) override;
    HRESULT SetEmpty() override { return SetValues(0, 0, 0, 0); }
    HRESULT OffsetRect(int32_t x, int32_t y) override;

private:
    static HRESULT Get(int32_t value, int32_t* out)
    {
        if (!out)
            return com::E_INVALIDARG;
        *out = value;
        return com::S_OK;
    }
    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

}  // namespace tn::skin
