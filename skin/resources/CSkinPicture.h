#pragma once
// A loaded picture of a skin window: its bitmap (RGB32) and size, registered under its source
// name in its window's resources while anybody holds it, so that every element naming the same
// picture shares one. A picture of an icon or metafile loads, but holds no bitmap (size -1)
// and draws nothing.
//
// Counted object of the skin module; used on the skin window's thread only.

#include "platform/com/Object.h"
#include "skin/resources/SkinValues.h"

#include <QImage>
#include <QRect>

#include <optional>
#include <string>

class QPainter;

namespace tn::skin {

class CSkinResources;

// A picture object that a script hands over instead of a name (the OLE picture's place).
struct IPicture : com::IUnknown {
    TN_COM_INTERFACE(com::IUnknown, "{7BF80980-BF32-101A-8BBB-00AA00300CAB}");
    // The picture's bitmap; a null image for a picture without one.
    virtual com::HRESULT GetImage(QImage* image) = 0;

protected:
    ~IPicture() = default;
};

// What picture bytes hold.
enum class PictureKind { Bitmap, WithoutBitmap, Unknown };
// ICO, CUR, WMF and EMF data are pictures without a bitmap; whether the rest decodes is the
// loader's to say.
PictureKind ClassifyPicture(std::string_view data);
// The bitmap of a BMP, GIF or JPEG file as RGB32; a null image when it does not decode.
QImage DecodeSkinPicture(std::string_view data);

class CSkinPicture final : public com::ComObject<CSkinPicture, IPicture> {
public:
    // Unregistered, unloaded; CSkinResources::GetPicture makes and loads them.
    CSkinPicture();
    ~CSkinPicture() override;

    // Loads from a name (module resource, file or web address, by the owner's base) or from a
    // picture object; registers a non-empty name with the owner before loading. False when
    // nothing loads (the caller releases it, which unregisters it).
    bool Load(CSkinResources& owner, const com::Variant& source);

    com::HRESULT GetImage(QImage* image) override;

    bool HasBitmap() const { return !image_.isNull(); }
    const QImage& Image() const { return image_; }
    int Width() const { return image_.isNull() ? -1 : image_.width(); }
    int Height() const { return image_.isNull() ? -1 : image_.height(); }
    const std::string& Name() const { return name_; }

    // Draws the source rectangle (the whole picture when null) into `rect`: stretched, or in
    // pieces of the source's size down the left edge (across too when `tile`); transparent
    // keeps the destination where the picture has `transparentColor`.
    void Draw(QPainter& painter, const QRect& rect, bool transparent, COLORREF transparentColor, bool stretch,
              bool tile, const QRect* source = nullptr) const;

private:
    // The whole picture with `key` clear, made on the first draw with that key and kept until
    // another key is asked for.
    const QImage& Keyed(QRgb key) const;

    com::ComPtr<CSkinResources> owner_;
    std::string name_;
    QImage image_;
    mutable QImage keyed_;
    mutable std::optional<QRgb> keyedWith_;
};

}  // namespace tn::skin
