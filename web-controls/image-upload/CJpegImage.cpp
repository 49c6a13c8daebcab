/*
 * Decodes a picture into a bitmap and makes JPEG files of given sizes from it. Load fills loaded_,
 * and packed_ first shares that same bitmap. SaveJpeg sends packed_ through Thumbnail, which calls
 * Resample and Expand, then through WriteJpeg, and finally points packed_ back at loaded_. The
 * bitmaps are const: a step builds a new one and swaps the pointer, so the loaded picture is not
 * altered by a rendition. SetOutput has to come before the SaveJpeg it is meant for.
 */
#include "web-controls/image-upload/CJpegImage.h"

#include "platform/UniqueFd.h"
#include "platform/Files.h"
#include "platform/picture/JpegErrors.h"
#include "platform/picture/PictureLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace tn::webctl {

namespace {

// The largest file taken as a picture: a 64-megapixel BMP at 32 bits and some.
constexpr uint64_t kMaxFileBytes = uint64_t(300) << 20;

// Which source cells a target cell covers along one axis, and by how much (in thousandths of
// a source pixel, truncated; a source pixel on a cell boundary is split between the two).
struct Span {
    int first = 0;
    std::vector<int> weights;
};

// For source 5 and target 2 the scale is 2.5: cell 0 starts at pixel 0 with weights 1000, 1000,
// 500, and cell 1 at pixel 2 with 500, 1000, 1000. Pixel 2 is thus shared by both.
std::vector<Span> spans(int source, int target, float scale)
{
    std::vector<Span> out(static_cast<size_t>(target));
    for (int t = 0; t < target; ++t) {
        const float start = float(t) * scale;
        // Rounding in the float product can carry the last cell past the picture, so its end is
        // held at the source's edge.
        const float end = std::min(float(t + 1) * scale, float(source));
        Span& s = out[size_t(t)];
        s.first = std::min(int(start), source - 1);
        for (int i = s.first; i < source && float(i) < end; ++i) {
            const float overlap = std::min(end, float(i + 1)) - std::max(start, float(i));
            s.weights.push_back(std::max(0, int(overlap * 1000.0f)));
        }
    }
    return out;
}

}  // namespace

std::optional<Dib> AreaAverage(const Dib& src, int w, int h)
{
    auto dst = Dib::make(w, h);
    if (!dst)
        return std::nullopt;
    const float scaleX = float(src.width) / float(w), scaleY = float(src.height) / float(h);
    // The cell's nominal area in thousandths of a square pixel, not the sum of the truncated
    // weights. Shrinking 5 x 5 to 2 x 2 gives 2.5 x 2.5 x 1000 = 6250. The floor of 1 prevents a
    // division by zero.
    const uint32_t divisor = std::max<uint32_t>(1, uint32_t(scaleX * scaleY * 1000.0f));
    const auto columns = spans(src.width, w, scaleX), rows = spans(src.height, h, scaleY);
    std::vector<uint64_t> sum(size_t(w) * 3);
    for (int ty = 0; ty < h; ++ty) {
        // The sums are reused for each target row and must start from zero, or the rows above
        // would bleed in.
        std::fill(sum.begin(), sum.end(), 0);
        const Span& row = rows[size_t(ty)];
        for (size_t j = 0; j < row.weights.size(); ++j) {
            const uint8_t* line = src.rowFromTop(row.first + int(j));
            const uint64_t wy = uint64_t(row.weights[j]);
            for (int tx = 0; tx < w; ++tx) {
                const Span& col = columns[size_t(tx)];
                const uint8_t* p = line + size_t(col.first) * 3;
                uint64_t b = 0, g = 0, r = 0;
                for (size_t i = 0; i < col.weights.size(); ++i, p += 3) {
                    // Both weights are in thousandths; dividing by 1000 brings the product back to
                    // the divisor's unit. Two half-covered sides give 500 x 500 / 1000 = 250, a
                    // quarter pixel.
                    const uint64_t weight = uint64_t(col.weights[i]) * wy / 1000;
                    b += weight * p[0];
                    g += weight * p[1];
                    r += weight * p[2];
                }
                uint64_t* s = &sum[size_t(tx) * 3];
                s[0] += b;
                s[1] += g;
                s[2] += r;
            }
        }
        uint8_t* out = dst->rowFromTop(ty);
        // The divisor is truncated separately from the weights, so a quotient might exceed 255;
        // the cap keeps it from wrapping to a dark value.
        for (size_t i = 0; i < size_t(w) * 3; ++i)
            out[i] = uint8_t(std::min<uint64_t>(255, sum[i] / divisor));
    }
    return dst;
}

std::optional<Dib> Bilinear(const Dib& src, int w, int h)
{
    auto dst = Dib::make(w, h);
    if (!dst)
        return std::nullopt;
    const float scaleX = float(src.width) / float(w), scaleY = float(src.height) / float(h);
    for (int y = 0; y < h; ++y) {
        const float sy = float(y) * scaleY;
        // The lower neighbour is held at the last row, and x1 likewise at the last column.
        // Widening 2 pixels to 4, x = 3 samples at 1.5, where x0 and x1 are both 1 and the pixel
        // blends with itself.
        const int y0 = std::min(int(sy), src.height - 1), y1 = std::min(y0 + 1, src.height - 1);
        const float fy = sy - float(y0);
        const uint8_t* top = src.rowFromTop(y0);
        const uint8_t* bottom = src.rowFromTop(y1);
        uint8_t* out = dst->rowFromTop(y);
        for (int x = 0; x < w; ++x) {
            const float sx = float(x) * scaleX;
            const int x0 = std::min(int(sx), src.width - 1), x1 = std::min(x0 + 1, src.width - 1);
            const float fx = sx - float(x0);
            for (int c = 0; c < 3; ++c) {
                const float v = (1 - fx) * ((1 - fy) * top[x0 * 3 + c] + fy * bottom[x0 * 3 + c]) +
                                fx * ((1 - fy) * top[x1 * 3 + c] + fy * bottom[x1 * 3 + c]);
                out[x * 3 + c] = uint8_t(std::clamp(int(v), 0, 255));
            }
        }
    }
    return dst;
}

int CJpegImage::Load(const std::filesystem::path& path)
{
    // Dropped before reading, so a failed load leaves no picture rather than the previous one.
    loaded_.reset();
    packed_.reset();
    fileSize_ = 0;
    const auto bytes = platform::ReadWholeFile(path, kMaxFileBytes);
    if (!bytes)
        return 0;
    auto dib = platform::picture::DecodePicture(*bytes);
    if (!dib)
        return 0;
    try {
        loaded_ = std::make_shared<const Dib>(std::move(*dib));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    packed_ = loaded_;
    fileSize_ = bytes->size();
    // Only a first load without an earlier SetOutput takes the picture's size as the box; later
    // loads keep the box already set.
    if (!outputSet_) {
        outWidth_ = loaded_->width;
        outHeight_ = loaded_->height;
        outputSet_ = true;
    }
    return 1;
}

int CJpegImage::Width() const { return packed_ ? packed_->width : 0; }

int CJpegImage::Height() const { return packed_ ? packed_->height : 0; }

uint32_t CJpegImage::ByteSize() const { return packed_ ? uint32_t(std::min<uint64_t>(packed_->byteSize(), UINT32_MAX)) : 0; }

void CJpegImage::SetOutput(int width, int height, int quality)
{
    outWidth_ = width;
    outHeight_ = height;
    quality_ = quality;
    outputSet_ = true;
}

int CJpegImage::SaveJpeg(const std::filesystem::path& path)
{
    if (!packed_)
        return 0;
    if (Width() != outWidth_ || Height() != outHeight_)
        Thumbnail(outWidth_, outHeight_, kWhite);
    const int written = WriteJpeg(path, quality_);
    // Done after a failed write too. Otherwise the next rendition would be scaled from this
    // reduced picture and its margins.
    packed_ = loaded_;
    return written;
}

void CJpegImage::Thumbnail(int w, int h, Rgb canvas)
{
    if (!packed_ || w <= 0 || h <= 0)
        return;
    const int width = Width(), height = Height();
    if (w < width || h < height) {
        // Picks the side that limits the fit. For 400 x 300 into 100 x 100, 300 x 1 is not above
        // 400, so the width decides: f = 0.25 and the picture becomes 100 x 75.
        const float f = float(height) * (float(w) / float(h)) > float(width) ? float(h) / float(height)
                                                                             : float(w) / float(width);
        // A side never shrinks to nothing, however long the other is.
        Resample(std::max(1, int(float(width) * f)), std::max(1, int(float(height) * f)));
    }
    // Resample leaves the picture unchanged when it gets no new bitmap; the margins computed below
    // would then be negative.
    if (Width() > w || Height() > h)
        return;
    // In the 100 x 75 example dy is 25, split into 12 rows above and 13 below.
    const int dx = w - Width(), dy = h - Height();
    // Every rendition is exactly its box, also when it falls short by a single pixel.
    if (dx || dy)
        Expand(dx / 2, dy / 2, dx - dx / 2, dy - dy / 2, canvas);
}

void CJpegImage::Resample(int w, int h)
{
    if (!packed_ || w <= 0 || h <= 0 || (w == Width() && h == Height()))
        return;
    // Both sides must really get smaller for averaging. A 1000 x 1 picture fitted to 100 x 100
    // becomes 100 x 1, its height unchanged, and goes to Bilinear.
    const bool shrinks = w < Width() && h < Height();
    auto scaled = shrinks ? AreaAverage(*packed_, w, h) : Bilinear(*packed_, w, h);
    if (scaled)
        packed_ = std::make_shared<const Dib>(std::move(*scaled));
}

void CJpegImage::Expand(int left, int top, int right, int bottom, Rgb canvas)
{
    if (!packed_ || left < 0 || top < 0 || right < 0 || bottom < 0)
        return;
    // Added in 64 bits, so that large margins cannot overflow before the range test.
    const int64_t w = int64_t(Width()) + left + right, h = int64_t(Height()) + top + bottom;
    if (w > INT32_MAX || h > INT32_MAX)
        return;
    auto out = Dib::make(int(w), int(h), canvas);
    if (!out)
        return;
    for (int y = 0; y < Height(); ++y)
        std::copy_n(packed_->rowFromTop(y), size_t(Width()) * 3, out->rowFromTop(y + top) + size_t(left) * 3);
    packed_ = std::make_shared<const Dib>(std::move(*out));
}

namespace {

// The compression itself, apart so that nothing with a destructor lives where the jump lands.
bool compress(const Dib& dib, std::FILE* file, int quality)
{
    platform::picture::JpegErrors errors;
    // Zeroed because an error may jump back before jpeg_create_compress has finished, and
    // jpeg_destroy_compress then has to find no memory manager to release.
    jpeg_compress_struct info{};
    info.err = errors.attach();
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(dib.width);
    info.image_height = JDIMENSION(dib.height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;  // the rows as they lie, top first
    // libjpeg derives its defaults from in_color_space, so the colour space has to be set before
    // this call, and the quality after it, since the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(dib.rowFromTop(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

int CJpegImage::WriteJpeg(const std::filesystem::path& path, int quality)
{
    if (!packed_)
        return 0;
    // O_EXCL makes the open fail when the name exists, even as a symbolic link, so the unlinks
    // below only concern a file created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return 0;
    // From here the stream owns the descriptor and fclose closes it; only when fdopen fails must
    // it be closed by hand.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(path.c_str());
        return 0;
    }
    const bool ok = compress(*packed_, file, std::clamp(quality, 0, 100));
    // Runs whether or not compression worked, so the stream is not leaked. Its result counts
    // because the last buffered bytes are written here, and a full disk may show up only now.
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        ::unlink(path.c_str());
        return 0;
    }
    return 1;
}

}  // namespace tn::webctl
