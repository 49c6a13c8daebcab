#include "skin/resources/CSkinImageDef.h"

#include "platform/Text.h"
#include "skin/resources/CSkinPicture.h"
#include "skin/resources/CSkinResources.h"
#include "skin/resources/ImageDraw.h"

#include <QPainter>

#include <algorithm>

namespace tn::skin {

namespace {

using platform::xml::Node;
using platform::xml::NodeKind;

// Takes the attribute's value when the element has it.
void readValue(const Node& element, std::string_view attribute, com::Variant& value)
{
    if (com::Variant v = AttributeValue(element, attribute); !IsAbsent(v))
        value = std::move(v);
}

// Pieces of this many pixels or fewer are painted once and then repeated as a texture.
constexpr int64_t kMaxRepeatedPiece = int64_t(1) << 22;
// Painted pieces are kept for later paints up to this many pixels in all the process's
// definitions (a skin may define any number of them); past it they are painted each time.
constexpr int64_t kMaxKeptTilePixels = int64_t(1) << 24;
int64_t g_keptTilePixels = 0;  // the skin windows' thread only
// At most the four piece sizes of one paint (whole, cut right, cut below, cut both).
constexpr size_t kMaxTilesPerDef = 4;

}  // namespace

// ---- image definitions -------------------------------------------------------------------

CSkinImageDef::CSkinImageDef() = default;
CSkinImageDef::~CSkinImageDef() { DropTiles(); }

void CSkinImageDef::DropTiles() const
{
    for (const QImage& tile : tiles_)
        g_keptTilePixels -= int64_t(tile.width()) * tile.height();
    tiles_.clear();
}

const QImage& CSkinImageDef::Tile(QSize size) const
{
    for (const QImage& tile : tiles_)
        if (tile.size() == size)
            return tile;
    QImage one(size, QImage::Format_ARGB32_Premultiplied);
    if (!one.isNull()) {
        // Painted onto a clear image, what was not drawn stays clear and shows what lies
        // beneath when the image is repeated: the same pixels as painting each piece.
        one.fill(Qt::transparent);
        QPainter p(&one);
        Paint(p, QRect(QPoint(0, 0), size));
    }
    const int64_t pixels = int64_t(size.width()) * size.height();
    if (tiles_.size() >= kMaxTilesPerDef)
        DropTiles();
    if (one.isNull() || g_keptTilePixels + pixels > kMaxKeptTilePixels) {
        static QImage unkept;
        unkept = std::move(one);
        return unkept;
    }
    g_keptTilePixels += pixels;
    tiles_.push_back(std::move(one));
    return tiles_.back();
}

void CSkinImageDef::Parse(const Node& element)
{
    DropTiles();
    if (const auto n = element.attribute("name"))
        name = *n;
    if (const auto orientation = element.attribute("orientation"))
        vertical = platform::iequals(*orientation, "vertical", platform::Charset::Utf8);
    readValue(element, "bgcolor", bgcolorValue);
    readValue(element, "transparentColor", transparentColorValue);
    readValue(element, "image", imageValue);
    hasBgcolor = !IsAbsent(bgcolorValue);
    bgcolor = ParseColor(bgcolorValue, 0);
    hasTransparentColor = !IsAbsent(transparentColorValue);
    transparentColor = ParseColor(transparentColorValue, 0);
    if (const auto b = ValueBool(AttributeValue(element, "stretchImage")))
        stretchImage = *b;
    if (const auto b = ValueBool(AttributeValue(element, "tileImage")))
        tileImage = *b;
    ParseImageDefSize(AttributeValue(element, "height"), height);
    ParseImageDefSize(AttributeValue(element, "width"), width);
    for (const Node& child : element.children())
        if (child.kind() == NodeKind::Element && child.name() == "imagedef") {
            auto def = std::make_unique<CSkinImageDef>();
            def->Parse(child);
            children.push_back(std::move(def));
        }
}

void CSkinImageDef::Clear()
{
    Unbind();
    name.clear();
    vertical = true;
    stretchImage = tileImage = false;
    bgcolor = transparentColor = 0;
    hasBgcolor = hasTransparentColor = false;
    width = height = ImageDefSize{};
    bgcolorValue = transparentColorValue = imageValue = com::Variant::null();
    children.clear();
}

void CSkinImageDef::Bind(CSkinResources& owner)
{
    DropTiles();
    picture_ = nullptr;
    owner.GetPicture(imageValue, picture_);
    for (auto& child : children)
        child->Bind(owner);
}

void CSkinImageDef::Unbind()
{
    DropTiles();
    for (auto& child : children)
        child->Unbind();
    picture_ = nullptr;
}

void CSkinImageDef::Paint(QPainter& painter, const QRect& rect) const
{
    if (rect.isEmpty())
        return;
    if (hasBgcolor)
        painter.fillRect(rect, QColor::fromRgb(ToQRgb(bgcolor)));
    if (picture_)
        picture_->Draw(painter, rect, hasTransparentColor, transparentColor, stretchImage, tileImage);
    if (children.empty())
        return;
    // Fixed children take their sizes, relative ones share what is left by weight; the
    // remainder of the division goes a pixel at a time to the first relative children.
    const auto along = [this](const CSkinImageDef& d) { return vertical ? d.height : d.width; };
    int64_t fixedSum = 0, weightSum = 0;
    for (const auto& child : children)
        (along(*child).relative ? weightSum : fixedSum) += along(*child).value;
    const int64_t length = vertical ? rect.height() : rect.width();
    const int64_t free = std::max<int64_t>(0, length - fixedSum);
    int64_t remainder = weightSum > 0 ? free % weightSum : 0;
    int64_t at = 0;
    for (const auto& child : children) {
        const ImageDefSize size = along(*child);
        int64_t extent = size.value;
        if (size.relative) {
            extent = weightSum > 0 ? int64_t(size.value) * free / weightSum : 0;
            if (remainder > 0) {
                ++extent;
                --remainder;
            }
        }
        extent = std::clamp<int64_t>(extent, 0, length - at);
        const QRect part = vertical ? QRect(rect.left(), rect.top() + int(at), rect.width(), int(extent))
                                    : QRect(rect.left() + int(at), rect.top(), int(extent), rect.height());
        child->Paint(painter, part);
        at += extent;
    }
}

void CSkinImageDef::PaintTiled(QPainter& painter, const QRect& rect, bool stretch, bool tile) const
{
    if (rect.isEmpty())
        return;
    if (stretch) {
        Paint(painter, rect);
        return;
    }
    const QSize piece(width.relative ? rect.width() : width.value, height.relative ? rect.height() : height.value);
    // A side of 0 ends the repetition after the first, empty, piece.
    if (piece.isEmpty())
        return;
    PaintPieces(painter, rect, piece, tile);
}

void CSkinImageDef::PaintPieces(QPainter& painter, const QRect& rect, QSize piece, bool tile) const
{
    // Pieces repeat from the top-left corner, cut at the right and bottom edges. They come in
    // at most four sizes (whole, cut right, cut below, cut both), and every piece of one size
    // looks the same: each size is painted once and repeated, over the part the painter can
    // change, so a tiny piece over a large rectangle costs no more than a large one.
    const QRect visible = PaintableArea(painter, rect);
    if (visible.isEmpty())
        return;
    struct Run {
        int64_t start, step, count, last;  // `count` pieces of `step`, the last one `last` long
    };
    const auto run = [](int64_t start, int64_t length, int64_t step, bool repeat) {
        if (!repeat || step >= length)
            return Run{start, step, 1, std::min(step, length)};
        const int64_t whole = length / step, rest = length % step;
        return Run{start, step, whole + (rest ? 1 : 0), rest ? rest : step};
    };
    const Run columns = run(rect.left(), rect.width(), piece.width(), tile);
    const Run rows = run(rect.top(), rect.height(), piece.height(), true);
    // Column groups: the pieces of full size [0, count - 1) or [0, count), then the cut one.
    struct Group {
        int64_t first, count, length;
    };
    const auto groups = [](const Run& r) {
        std::vector<Group> g;
        if (r.last == r.step) {
            g.push_back({0, r.count, r.step});
        } else {
            if (r.count > 1)
                g.push_back({0, r.count - 1, r.step});
            g.push_back({r.count - 1, 1, r.last});
        }
        return g;
    };
    for (const Group& gy : groups(rows))
        for (const Group& gx : groups(columns)) {
            // The pieces of this group that meet the visible part.
            const int64_t x0 = columns.start + gx.first * columns.step, y0 = rows.start + gy.first * rows.step;
            const int64_t fromX = std::max<int64_t>(0, (visible.left() - x0) / columns.step);
            const int64_t toX = std::min<int64_t>(gx.count, (visible.right() - x0) / columns.step + 1);
            const int64_t fromY = std::max<int64_t>(0, (visible.top() - y0) / rows.step);
            const int64_t toY = std::min<int64_t>(gy.count, (visible.bottom() - y0) / rows.step + 1);
            if (fromX >= toX || fromY >= toY)
                continue;
            const QSize size(int(gx.length), int(gy.length));
            const int64_t pieces = (toX - fromX) * (toY - fromY);
            if (pieces <= 4 || int64_t(size.width()) * size.height() > kMaxRepeatedPiece) {
                for (int64_t j = fromY; j < toY; ++j)
                    for (int64_t i = fromX; i < toX; ++i)
                        Paint(painter, QRect(int(x0 + i * columns.step), int(y0 + j * rows.step), size.width(), size.height()));
                continue;
            }
            const QImage& one = Tile(size);
            if (one.isNull())
                continue;
            const QRect area(int(x0 + fromX * columns.step), int(y0 + fromY * rows.step),
                             int((toX - fromX) * columns.step - (gx.length == columns.step ? 0 : columns.step - gx.length)),
                             int((toY - fromY) * rows.step - (gy.length == rows.step ? 0 : rows.step - gy.length)));
            const QPoint origin = painter.brushOrigin();
            painter.setBrushOrigin(area.topLeft());
            painter.fillRect(area, QBrush(one));
            painter.setBrushOrigin(origin);
        }
}

// ---- image lists -------------------------------------------------------------------------

CSkinImageList::CSkinImageList() = default;
CSkinImageList::~CSkinImageList() = default;

void CSkinImageList::Parse(const Node& element)
{
    if (const auto n = element.attribute("name"))
        name = *n;
    readValue(element, "transparentColor", transparentColorValue);
    readValue(element, "src", srcValue);
    readValue(element, "width", widthValue);
    readValue(element, "height", heightValue);
    hasTransparentColor = !IsAbsent(transparentColorValue);
    transparentColor = ParseColor(transparentColorValue, 0);
}

void CSkinImageList::Clear()
{
    Unload();
    name.clear();
    transparentColor = 0;
    hasTransparentColor = false;
    srcValue = widthValue = heightValue = transparentColorValue = com::Variant::null();
}

bool CSkinImageList::Load(CSkinResources& owner)
{
    Unload();
    if (!owner.GetPicture(srcValue, picture_))
        return false;
    const int w = picture_->Width(), h = picture_->Height();
    // A cell side that is no positive number is the picture's side: one column or row.
    int32_t cw = 0, ch = 0;
    if (com::FAILED(ValueInt(widthValue, &cw)) || cw <= 0)
        cw = w;
    if (com::FAILED(ValueInt(heightValue, &ch)) || ch <= 0)
        ch = h;
    cellWidth = cw;
    cellHeight = ch;
    count = w > 0 && h > 0 && cw > 0 && ch > 0 ? (h / ch) * (w / cw) : 0;
    return true;
}

void CSkinImageList::Unload()
{
    picture_ = nullptr;
    count = 0;
}

QRect CSkinImageList::CellRect(int index) const
{
    if (!picture_ || index < 0 || index >= count)
        return {};
    const int columns = picture_->Width() / cellWidth;
    return QRect(cellWidth * (index % columns), cellHeight * (index / columns), cellWidth, cellHeight);
}

void CSkinImageList::DrawItem(QPainter& painter, const QRect& rect, int index, bool transparent,
                              COLORREF color, bool stretch, bool tile) const
{
    const QRect cell = CellRect(index);
    if (cell.isEmpty())
        return;
    if (hasTransparentColor) {
        transparent = true;
        color = transparentColor;
    }
    picture_->Draw(painter, rect, transparent, color, stretch, tile, &cell);
}

}  // namespace tn::skin
