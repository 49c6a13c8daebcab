#pragma once
// Image definitions and image lists of a skin's `head`.
//
// `CSkinImageDef` is a composed image: a background colour, a picture (stretched, tiled or in
// pieces, optionally transparent) and child definitions stacked along one axis by fixed sizes
// and weights. `CSkinImageList` is a picture cut into equal cells, numbered row by row.
//
// Both are held by value in their window's resources and read from XML there; an image
// resource binds (loads) one when it resolves to it and unbinds it when it goes. Used on the
// skin window's thread only.

#include "platform/com/Object.h"
#include "platform/xml/Xml.h"
#include "skin/resources/SkinValues.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace tn::skin {

class CSkinPicture;
class CSkinResources;

class CSkinImageDef {
public:
    CSkinImageDef();
    ~CSkinImageDef();
    CSkinImageDef(const CSkinImageDef&) = delete;
    CSkinImageDef& operator=(const CSkinImageDef&) = delete;

    // Reads the element's attributes over the current values and appends its `imagedef`
    // children as new definitions.
    void Parse(const platform::xml::Node& element);
    // Back to a new definition's state, unbound: a later definition of a name replaces the
    // earlier one in place, where image resources may point.
    void Clear();

    // Loads the pictures of this definition and its children; a picture that does not load
    // leaves that definition without one.
    void Bind(CSkinResources& owner);
    void Unbind();

    // Fills `rect`: background colour, picture, then the children along the axis.
    void Paint(QPainter& painter, const QRect& rect) const;
    // `Paint` once stretched over `rect`, or in pieces of the definition's size (the rect's
    // size along a relative axis) from the top-left corner, across too when `tile`.
    void PaintTiled(QPainter& painter, const QRect& rect, bool stretch, bool tile) const;

    std::string name;
    bool vertical = true;
    bool stretchImage = false;
    bool tileImage = false;
    COLORREF bgcolor = 0;
    bool hasBgcolor = false;
    COLORREF transparentColor = 0;
    bool hasTransparentColor = false;
    ImageDefSize width, height;
    com::Variant bgcolorValue = com::Variant::null();
    com::Variant transparentColorValue = com::Variant::null();
    com::Variant imageValue = com::Variant::null();
    std::vector<std::unique_ptr<CSkinImageDef>> children;

    CSkinPicture* Picture() const { return picture_.get(); }

private:
    void PaintPieces(QPainter& painter, const QRect& rect, QSize piece, bool tile) const;
    // The definition painted once at `size` onto a clear image, for repeating; kept for the
    // next paint until the definition is read or bound again. Null when it cannot be made.
    const QImage& Tile(QSize size) const;
    void DropTiles() const;

    com::ComPtr<CSkinPicture> picture_;
    mutable std::vector<QImage> tiles_;  // one per piece size a paint used
};

class CSkinImageList {
public:
    CSkinImageList();
    ~CSkinImageList();
    CSkinImageList(const CSkinImageList&) = delete;
    CSkinImageList& operator=(const CSkinImageList&) = delete;

    // Reads the attributes over the current values, as CSkinImageDef::Parse.
    void Parse(const platform::xml::Node& element);
    // As CSkinImageDef::Clear.
    void Clear();

    // Loads the picture ("src") and works out the cells: the "width" and "height" values as
    // numbers, or the picture's sides where they are no positive number. False when the
    // picture does not load.
    bool Load(CSkinResources& owner);
    void Unload();

    // Draws cell `index` into `rect` (nothing for a cell the list does not have): transparent
    // with the list's own colour when it has one, else as the caller asks.
    void DrawItem(QPainter& painter, const QRect& rect, int index, bool transparent, COLORREF transparentColor,
                  bool stretch, bool tile) const;
    // The source rectangle of a cell in the picture.
    QRect CellRect(int index) const;

    std::string name;
    COLORREF transparentColor = 0;
    bool hasTransparentColor = false;
    com::Variant srcValue = com::Variant::null();
    com::Variant widthValue = com::Variant::null();
    com::Variant heightValue = com::Variant::null();
    com::Variant transparentColorValue = com::Variant::null();
    int32_t count = 0;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;

    CSkinPicture* Picture() const { return picture_.get(); }

private:
    com::ComPtr<CSkinPicture> picture_;
};

}  // namespace tn::skin
