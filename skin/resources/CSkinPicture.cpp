/*
 * Holds one picture as an RGB32 image and paints it whole, in part, stretched or in pieces. Load
 * takes either a name, whose bytes come from the owner and are classified before decoding, or an
 * object that hands over a finished image. Named pictures enter the owner's table during Load and
 * leave it in the destructor. Draw reads the image and keeps one copy with the transparent colour
 * cleared.
 */
#include "skin/resources/CSkinPicture.h"

#include "platform/picture/PictureLoader.h"
#include "skin/resources/CSkinResources.h"
#include "skin/resources/ImageDraw.h"
#include "skin/resources/SkinModule.h"
#include "ui/Dib.h"

#include <QPainter>

namespace tn::skin {

PictureKind ClassifyPicture(std::string_view d)
{
    // Bytes past the end read as 0, so the tests that expect zeros check the size first. Data
    // starting 01 00 00 00 fails the plain metafile test, which wants 9 in the third byte, and
    // goes on to the enhanced one.
    const auto at = [&](size_t i) { return i < d.size() ? uint8_t(d[i]) : 0; };
    // Icons and cursors: reserved 0, type 1 or 2.
    if (d.size() >= 6 && at(0) == 0 && at(1) == 0 && (at(2) == 1 || at(2) == 2) && at(3) == 0)
        return PictureKind::WithoutBitmap;
    // Placeable metafiles, and plain ones: type 1 or 2 with a header of 9 words.
    if (d.substr(0, 4) == "\xD7\xCD\xC6\x9A" ||
        (d.size() >= 18 && (at(0) == 1 || at(0) == 2) && at(1) == 0 && at(2) == 9 && at(3) == 0))
        return PictureKind::WithoutBitmap;
    // Enhanced metafiles: record type 1 with the signature " EMF" at 40.
    if (d.size() >= 44 && d.substr(0, 4) == std::string_view("\x01\0\0\0", 4) && d.substr(40, 4) == " EMF")
        return PictureKind::WithoutBitmap;
    // Data with another start, PNG for example, is Unknown, and Load refuses it without decoding.
    return d.substr(0, 2) == "BM" || d.substr(0, 3) == "GIF" || d.substr(0, 2) == "\xFF\xD8" ? PictureKind::Bitmap
                                                                                               : PictureKind::Unknown;
}

QImage DecodeSkinPicture(std::string_view data)
{
    auto dib = platform::picture::DecodePicture(data);
    if (!dib)
        return {};
    QImage image = ui::DibToImage(dib->bits.data(), dib->width, dib->height, int(dib->stride));
    // Frees the decoder's buffer before the conversion allocates its own; the image must not
    // depend on those bits.
    dib.reset();
    return image.convertToFormat(QImage::Format_RGB32);
}

CSkinPicture::CSkinPicture() : ComObject(SkinModule()) {}

CSkinPicture::~CSkinPicture()
{
    if (owner_ && !name_.empty()) {
        const auto it = owner_->pictures_.find(name_);
        // Load ignores whether its emplace succeeded, so this comparison protects an entry that
        // belongs to another picture.
        if (it != owner_->pictures_.end() && it->second == this)
            owner_->pictures_.erase(it);
    }
}

bool CSkinPicture::Load(CSkinResources& owner, const com::Variant& source)
{
    owner_ = &owner;
    // The cleared copy belongs to the previous image; with its key left set, Keyed would go on
    // returning it.
    keyed_ = QImage();
    keyedWith_.reset();
    if (source.vt() == com::VT_BSTR) {
        const auto name = platform::utf16ToUtf8(source.bstrVal());
        if (!name || name->empty())
            return false;
        name_ = *name;
        owner.pictures_.emplace(name_, this);
        const auto bytes = owner.ReadPictureBytes(name_);
        if (!bytes)
            return false;
        switch (ClassifyPicture(*bytes)) {
        case PictureKind::WithoutBitmap:
            return true;
        case PictureKind::Bitmap:
            // Counts attempts, including those that fail to decode.
            ++owner.decoded_;
            image_ = DecodeSkinPicture(*bytes);
            return !image_.isNull();
        case PictureKind::Unknown:
            return false;
        }
        return false;
    }
    if (source.vt() != com::VT_DISPATCH && source.vt() != com::VT_UNKNOWN)
        return false;
    com::IUnknown* object = source.unknownVal();
    com::ComPtr<IPicture> picture;
    if (!object || com::FAILED(object->QueryInterface(IPicture::kIid, picture.putVoid())) || !picture)
        return false;
    QImage image;
    if (com::FAILED(picture->GetImage(&image)))
        return false;
    // A null image is accepted: the picture then counts as loaded but draws nothing.
    image_ = image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
    return true;
}

com::HRESULT CSkinPicture::GetImage(QImage* image)
{
    if (!image)
        return com::E_POINTER;
    *image = image_;
    return com::S_OK;
}

void CSkinPicture::Draw(QPainter& painter, const QRect& rect, bool transparent, COLORREF transparentColor,
                        bool stretch, bool tile, const QRect* source) const
{
    if (image_.isNull() || rect.isEmpty())
        return;
    // For a 10x10 picture, a 5x5 source at (8, 8) is cut to 2x2.
    const QRect src = source ? *source & image_.rect() : image_.rect();
    if (src.isEmpty())
        return;
    // Stretching takes precedence over tiling and does not use the cleared copy.
    if (stretch) {
        if (transparent)
            DrawTransparent(painter, rect, image_, src, transparentColor);
        else
            DrawStretched(painter, rect, image_, src);
        return;
    }
    // The whole picture is cleared first and cut afterwards, so draws of different parts with the
    // same colour share one copy.
    const QImage& whole = transparent ? Keyed(ToQRgb(transparentColor)) : image_;
    DrawPieces(painter, rect, src == image_.rect() ? whole : whole.copy(src), tile);
}

const QImage& CSkinPicture::Keyed(QRgb key) const
{
    // An empty keyedWith_ differs from any key, so the first call builds the copy. The returned
    // reference shows another image once a different key is asked for.
    if (keyedWith_ != key) {
        keyed_ = KeyOut(image_, image_.rect(), key);
        keyedWith_ = key;
    }
    return keyed_;
}

}  // namespace tn::skin
