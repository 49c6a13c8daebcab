#pragma once
// How the list control element draws: the colours of a row (owner-drawn rows and the colours
// given to the list's own drawing), one cell of an owner-drawn row by its column's kind, the
// drop marker, the empty background with its stripes, the check boxes and the drag cursor.
// Everything here paints through a QPainter the caller owns, so the view's delegate and the
// tests use the same code. The GUI thread (fonts, pixmaps).

#include "skin/resources/SkinValues.h"

#include <QCursor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include <cstdint>

class QPainter;

namespace tn::skin {

class CSkinImageResource;

// A list column's format bits (the system's values).
inline constexpr int32_t kListFormatRight = 0x1;
inline constexpr int32_t kListFormatCenter = 0x2;

// What a column shows in owner-drawn rows (a column definition's kind).
enum class ListColumnKind : int32_t { None = 0, Text = 1, Image = 2, Check = 3 };

// The eight colours of the element.
struct ListCtrlColours {
    COLORREF bg = MakeColorRef(200, 200, 200);
    COLORREF text = MakeColorRef(0, 0, 0);
    COLORREF hotText = MakeColorRef(0, 255, 255);
    COLORREF bg2 = MakeColorRef(255, 255, 255);
    COLORREF selectItem = MakeColorRef(100, 100, 100);
    COLORREF hotItem = MakeColorRef(100, 100, 100);
    COLORREF selectItemText = MakeColorRef(50, 50, 50);
    COLORREF disableItemText = MakeColorRef(200, 200, 200);
};

struct RowColours {
    COLORREF background;
    COLORREF text;
};

// What a row is drawn as.
struct ListRowState {
    int row = 0;
    bool hot = false;
    bool selected = false;
    bool disabled = false;
};

// Owner-drawn rows: stripes, then hot, then selected (the selected colours win).
RowColours OwnerDrawRowColours(const ListCtrlColours& colours, bool repeatDraw, const ListRowState& state);
// The list's own drawing: the hot colours win over the selected ones.
RowColours CustomDrawRowColours(const ListCtrlColours& colours, bool selected, bool hot);

// One cell of an owner-drawn row. `cell` is the column's full extent over the row's height.
struct ListCellPaint {
    ListColumnKind kind = ListColumnKind::None;
    int32_t format = 0;
    QString text;
    int32_t image = -1;
    const CSkinImageResource* imageList = nullptr;
    bool selected = false;
    COLORREF textColour = 0;
};
// The content alone (the row's background is the caller's), inset 4 pixels left and right.
void PaintListCell(QPainter& painter, const QRect& cell, const ListCellPaint& paint);

// The drop marker's two lines inside `row` (in the row's coordinates), clipped by the painter.
void PaintDropMarker(QPainter& painter, const QRect& row, bool aboveFirstRow, COLORREF colour);

// The check boxes, 11 x 11: empty and ticked.
inline constexpr int kCheckBoxSide = 11;
const QImage& CheckBoxImage(bool ticked);
// Where a check box goes in a cell: centred where the cell is larger, else at its top-left.
QPoint CheckBoxOrigin(const QRect& cell);

// The drag cursor of the item drag.
const QCursor& ListDragCursor();

// The tallest row the list's views are given: heights past it would overflow their
// arithmetic.
inline constexpr int kMaxListRowHeight = 0x7FFF;

// The empty background: stripes of `itemHeight` from `originY` down (bg, bg2, bg...) when
// owner-drawn with repeatDraw, plain bg when owner-drawn, white otherwise; only inside `area`.
struct ListBackground {
    bool ownerDraw = false;
    bool repeatDraw = false;
    int itemHeight = 16;
    int originY = 0;
};
void PaintListBackground(QPainter& painter, const QRegion& area, const ListBackground& look,
                         const ListCtrlColours& colours);

// The part of `client` the rows leave uncovered: below the last row, right of the rows (from
// `rowsTop`), and the strips the list's own drawing leaves at the rows' left edge and under
// the header. With no rows (an empty `lastRow`) the whole client.
QRegion ListBackgroundArea(const QRect& client, const QRect& lastRow, int rowsTop, bool headerShown);

}  // namespace tn::skin
