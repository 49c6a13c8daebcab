#pragma once
// The picture files a user may choose, read into a 24-bit bitmap at their own pixel size:
// BMP (1, 4, 8, 16, 24 and 32 bits, bit fields, top-down rows), GIF (the first frame on its
// logical screen, interlaced or not; transparent pixels white) and JPEG (baseline,
// progressive, grayscale, CMYK; the EXIF orientation is not applied). Plain functions, any
// thread.

#include "platform/picture/Dib.h"

#include <optional>
#include <string_view>

namespace tn::platform::picture {

// The picture the bytes hold, by their signature; nullopt when they are none of these, are
// damaged or cut short, claim more than kMaxPicturePixels, or memory runs out.
std::optional<Dib> DecodePicture(std::string_view data);

std::optional<Dib> DecodeBmp(std::string_view data);
std::optional<Dib> DecodeGif(std::string_view data);
std::optional<Dib> DecodeJpeg(std::string_view data);

}  // namespace tn::platform::picture
