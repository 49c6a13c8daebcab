#pragma once
// The image element: one image drawn over its rectangle, picked by the element's look from a
// normal, hover, down and disabled image (a picture, an image definition or an image list,
// whose cell an index picks). Without a look's own image, that look's index picks a cell of
// the normal image; with neither, the element keeps what it shows. Its natural size is that of
// its largest image.

#include "skin/elements/SkinLookElement.h"
#include "skin/resources/SkinValues.h"

#include <array>

namespace tn::skin {

const com::CoClassInfo& SkinImageClass();

class CSkinImage final
    : public com::ComObject<CSkinImage, SkinLookElementImpl<ISkinImage>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinImageClass>, com::SupportErrorInfoImpl<ISkinImage>> {
public:
    CSkinImage();
    ~CSkinImage() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    void PaintElement(QPainter& painter, const QRect* clip) override;

    // What it draws now: the image (null: nothing) and its cell.
    CSkinImageResource* CurrentImage() const { return current_.get(); }
    int CurrentIndex() const { return index_; }

    // ---- ISkinImage
    HRESULT get_src(Variant* out) override { return GetCopy(images_[0].value, out); }
    HRESULT put_src(const Variant& v) override { return PutImage(ElementLook::Normal, v); }
    HRESULT get_downImage(Variant* out) override { return GetCopy(Slot(ElementLook::Down).value, out); }
    HRESULT put_downImage(const Variant& v) override { return PutImage(ElementLook::Down, v); }
    HRESULT get_hoverImage(Variant* out) override { return GetCopy(Slot(ElementLook::Hover).value, out); }
    HRESULT put_hoverImage(const Variant& v) override { return PutImage(ElementLook::Hover, v); }
    HRESULT get_disabledImage(Variant* out) override { return GetCopy(Slot(ElementLook::Disabled).value, out); }
    HRESULT put_disabledImage(const Variant& v) override { return PutImage(ElementLook::Disabled, v); }
    HRESULT get_transparentColor(Variant* out) override { return GetCopy(transparentValue_, out); }
    HRESULT put_transparentColor(const Variant& v) override;
    HRESULT get_srcImageIndex(Variant* out) override { return GetCopy(images_[0].index, out); }
    HRESULT put_srcImageIndex(const Variant& v) override { return PutIndex(ElementLook::Normal, v); }
    HRESULT get_hoverImageIndex(Variant* out) override { return GetCopy(Slot(ElementLook::Hover).index, out); }
    HRESULT put_hoverImageIndex(const Variant& v) override { return PutIndex(ElementLook::Hover, v); }
    HRESULT get_downImageIndex(Variant* out) override { return GetCopy(Slot(ElementLook::Down).index, out); }
    HRESULT put_downImageIndex(const Variant& v) override { return PutIndex(ElementLook::Down, v); }
    HRESULT get_disabledImageIndex(Variant* out) override { return GetCopy(Slot(ElementLook::Disabled).index, out); }
    HRESULT put_disabledImageIndex(const Variant& v) override { return PutIndex(ElementLook::Disabled, v); }
    HRESULT get_srcImageCount(int32_t* out) override { return GetCount(ElementLook::Normal, out); }
    HRESULT get_hoverImageCount(int32_t* out) override { return GetCount(ElementLook::Hover, out); }
    HRESULT get_downImageCount(int32_t* out) override { return GetCount(ElementLook::Down, out); }
    HRESULT get_disabledImageCount(int32_t* out) override { return GetCount(ElementLook::Disabled, out); }

private:
    // One look's image: the values as assigned and the image resolved from the first.
    struct ImageSlot {
        Variant value;
        Variant index;
        com::ComPtr<CSkinImageResource> image;
    };

    void ApplyLook(ElementLook look) override;
    const com::ConnectionPoint& LookEvents() const override { return events_; }

    ImageSlot& Slot(ElementLook look) { return images_[size_t(look)]; }
    HRESULT PutImage(ElementLook look, const Variant& value);
    HRESULT PutIndex(ElementLook look, const Variant& value);
    HRESULT GetCount(ElementLook look, int32_t* out);
    void Resolve(ElementLook look);

    com::ConnectionPoint events_;
    std::array<ImageSlot, 4> images_;  // by ElementLook
    Variant transparentValue_;
    com::ComPtr<CSkinImageResource> current_;
    int index_ = 0;
    COLORREF transparentColor_ = MakeColorRef(255, 0, 255);
};

}  // namespace tn::skin
