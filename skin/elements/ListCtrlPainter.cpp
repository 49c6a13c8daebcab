/*
 * Draws the pieces of a list control: cell contents, the drop marker, the background around the
 * rows, and the images for check boxes and the drag cursor. The two row-colour functions only
 * choose colours; PaintListCell takes its text colour ready-made and leaves the cell's background
 * alone. ListBackgroundArea works out the region the rows leave free, in the form
 * PaintListBackground takes. The check box and cursor images are built in code on first use and
 * shared from then on.
 */
#include "skin/elements/ListCtrlPainter.h"

#include "skin/resources/CSkinNamedResource.h"
#include "skin/resources/DrawTextGdi.h"
#include "skin/resources/ImageDraw.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace tn::skin {

// Later states override earlier ones: odd rows take the second background if repeatDraw is set,
// hot replaces both colours, and selected replaces them again. Disabled changes the text alone and
// gives way to selected, so a hot disabled row has the hot background with the disabled text
// colour.
RowColours OwnerDrawRowColours(const ListCtrlColours& colours, bool repeatDraw, const ListRowState& state)
{
    RowColours out{repeatDraw && (state.row & 1) ? colours.bg2 : colours.bg, colours.text};
    if (state.hot)
        out = {colours.hotItem, colours.hotText};
    if (state.selected)
        out = {colours.selectItem, colours.selectItemText};
    else if (state.disabled)
        out.text = colours.disableItemText;
    return out;
}

// The order is the reverse of the owner-drawn case: a row both selected and hot gets the hot
// colours. There are no stripes and no disabled state.
RowColours CustomDrawRowColours(const ListCtrlColours& colours, bool selected, bool hot)
{
    RowColours out{colours.bg, colours.text};
    if (selected)
        out = {colours.selectItem, colours.selectItemText};
    if (hot)
        out = {colours.hotItem, colours.hotText};
    return out;
}

void PaintListCell(QPainter& painter, const QRect& cell, const ListCellPaint& paint)
{
    // Four pixels stay free on each side, so a cell of eight pixels or less has no room for text.
    const QRect inner = cell.adjusted(4, 0, -4, 0);
    switch (paint.kind) {
    case ListColumnKind::Text: {
        if (inner.width() <= 0 || paint.text.isEmpty())
            return;
        uint32_t flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_WORD_ELLIPSIS;
        // Centre is tested before right, and with neither bit set the text stays at the left, the
        // default of DrawText.
        if (paint.format & kListFormatCenter)
            flags |= DT_CENTER;
        else if (paint.format & kListFormatRight)
            flags |= DT_RIGHT;
        painter.setPen(QColor::fromRgb(ToQRgb(paint.textColour)));
        QRect r = inner;
        DrawTextGdi(painter, paint.text, r, flags);
        return;
    }
    case ListColumnKind::Image:
        if (paint.imageList && paint.image >= 0)
            paint.imageList->Draw(painter, inner, paint.image, false, MakeColorRef(255, 0, 255), false, false);
        return;
    case ListColumnKind::Check: {
        // Copied unchanged, cut at the cell like a blit into the row.
        painter.save();
        painter.setClipRect(inner, Qt::IntersectClip);
        painter.drawImage(CheckBoxOrigin(inner), CheckBoxImage(paint.selected));
        painter.restore();
        return;
    }
    case ListColumnKind::None:
        return;
    }
}

// Draws a line two pixels thick, inset two pixels at each end. For a row from y 20 to 39 it covers
// 38 and 39, or 21 and 22 when the drop goes above the first row; a row under five pixels wide
// gets none.
void PaintDropMarker(QPainter& painter, const QRect& row, bool aboveFirstRow, COLORREF colour)
{
    const int left = row.left() + 2;
    const int right = row.right() - 2;
    if (right < left)
        return;
    const int y1 = aboveFirstRow ? row.top() + 2 : row.bottom() + 1 - 2;
    const int y2 = aboveFirstRow ? row.top() + 1 : row.bottom() + 1 - 1;
    const QColor c = QColor::fromRgb(ToQRgb(colour));
    painter.fillRect(QRect(QPoint(left, y1), QPoint(right, y1)), c);
    painter.fillRect(QRect(QPoint(left, y2), QPoint(right, y2)), c);
}

namespace {

QImage MakeCheckBox(bool ticked)
{
    QImage image(kCheckBoxSide, kCheckBoxSide, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    const QRgb frame = 0xFF808080;
    // One pass draws all four sides; the corners are simply set twice.
    for (int i = 0; i < kCheckBoxSide; ++i) {
        image.setPixel(i, 0, frame);
        image.setPixel(i, kCheckBoxSide - 1, frame);
        image.setPixel(0, i, frame);
        image.setPixel(kCheckBoxSide - 1, i, frame);
    }
    if (ticked) {
        // The classic 7 x 7 tick, three pixels thick.
        static constexpr int kTick[7] = {4, 5, 6, 5, 4, 3, 2};
        // kTick holds the top pixel of each column, and two more go below it. The third column (x
        // 4) has 6, so it fills y 6 to 8.
        for (int x = 0; x < 7; ++x)
            for (int t = 0; t < 3; ++t)
                image.setPixel(2 + x, kTick[x] + t, 0xFF000000);
    }
    return image;
}

QCursor MakeDragCursor()
{
    // An arrow with a small page under it: black outline, white fill, transparent elsewhere.
    static const char* const kRows[] = {
        "X               ",
        "XX              ",
        "X.X             ",
        "X..X            ",
        "X...X           ",
        "X....X          ",
        "X.....X         ",
        "X......X        ",
        "X.......X       ",
        "X....XXXXX      ",
        "X..X..X         ",
        "X.X X..X        ",
        "XX  X..X XXXXXXX",
        "X    X..XX.....X",
        "      XX X.....X",
        "         X.....X",
        "         X.....X",
        "         X.....X",
        "         XXXXXXX",
    };
    // The height follows the number of strings, but the width is fixed: each string must keep 16
    // characters, as the loop reads that many from every one.
    QImage image(16, int(std::size(kRows)), QImage::Format_ARGB32);
    // A new QImage has undefined contents, and the loop below skips the blanks, so the clearing is
    // what makes them transparent.
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 16; ++x)
            if (kRows[y][x] == 'X')
                image.setPixel(x, y, 0xFF000000);
            else if (kRows[y][x] == '.')
                image.setPixel(x, y, 0xFFFFFFFF);
    // The hot spot is the top-left pixel, the arrow's tip.
    return QCursor(QPixmap::fromImage(image), 0, 0);
}

}  // namespace

// Both images are made on the first call, whichever is asked for, and the returned reference stays
// valid afterwards.
const QImage& CheckBoxImage(bool ticked)
{
    static const QImage empty = MakeCheckBox(false);
    static const QImage tick = MakeCheckBox(true);
    return ticked ? tick : empty;
}

// Centres the box. In a cell smaller than the box the offset stops at 0, so the top-left part
// stays visible and PaintListCell's clip cuts off the rest.
QPoint CheckBoxOrigin(const QRect& cell)
{
    return {cell.left() + std::max(0, (cell.width() - kCheckBoxSide) / 2),
            cell.top() + std::max(0, (cell.height() - kCheckBoxSide) / 2)};
}

// The cursor is built from a QPixmap, so the first call needs a running GUI application.
const QCursor& ListDragCursor()
{
    static const QCursor cursor = MakeDragCursor();
    return cursor;
}

void PaintListBackground(QPainter& painter, const QRegion& area, const ListBackground& look,
                         const ListCtrlColours& colours)
{
    if (area.isEmpty())
        return;
    painter.save();
    // The fills below cover the bounding rectangle; the clip keeps them out of the gaps in the
    // region, where rows may be.
    painter.setClipRegion(area, Qt::IntersectClip);
    const QRect bounds = area.boundingRect();
    if (!look.ownerDraw) {
        painter.fillRect(bounds, Qt::white);
    } else if (!look.repeatDraw || look.itemHeight <= 0) {
        painter.fillRect(bounds, QColor::fromRgb(ToQRgb(colours.bg)));
    } else {
        const QColor first = QColor::fromRgb(ToQRgb(colours.bg));
        const QColor second = QColor::fromRgb(ToQRgb(colours.bg2));
        // Start at the first stripe that reaches the area; its parity follows the origin.
        const int h = look.itemHeight;
        const int64_t offset = int64_t(bounds.top()) - look.originY;
        // Division rounding down, also for an area above the origin: with 20-pixel stripes an
        // offset of 55 gives stripe 2, and -5 gives -1, where plain division would give 0 and
        // start too low. Counting from originY keeps the colours tied to the rows as the list
        // scrolls.
        int64_t index = offset >= 0 ? offset / h : -((-offset + h - 1) / h);
        for (int64_t y = look.originY + index * h; y <= bounds.bottom(); y += h, ++index) {
            // Cut to the area: a stripe may be far taller than the window.
            const int top = int(std::max<int64_t>(y, bounds.top()));
            const int bottom = int(std::min<int64_t>(y + h - 1, bounds.bottom()));
            painter.fillRect(QRect(QPoint(bounds.left(), top), QPoint(bounds.right(), bottom)),
                             (index & 1) ? second : first);
        }
    }
    painter.restore();
}

QRegion ListBackgroundArea(const QRect& client, const QRect& lastRow, int rowsTop, bool headerShown)
{
    // With no row to leave out, the whole client is background.
    if (lastRow.isEmpty())
        return QRegion(client);
    QRegion area;
    // Below the last row, then everything to its right. For a client of 300 x 200 and a last row
    // at (0, 100) sized 250 x 20, these are x 0 to 249 from y 120 down, and x 250 to 299. If the
    // rows reach past the client's edge, the rectangle is empty and adds nothing.
    area += QRect(QPoint(lastRow.left(), lastRow.bottom() + 1), QPoint(lastRow.right(), client.bottom()));
    area += QRect(QPoint(lastRow.right() + 1, headerShown ? rowsTop : client.top()), client.bottomRight());
    // With a header, two strips two pixels wide are added as well: one down the rows' left edge
    // and one across the client at rowsTop.
    if (headerShown) {
        area += QRect(lastRow.left(), client.top(), 2, client.height());
        area += QRect(client.left(), rowsTop, client.width(), 2);
    }
    // Left of scrolled rows nothing is drawn either.
    if (lastRow.left() > client.left())
        area += QRect(QPoint(client.left(), client.top()), QPoint(lastRow.left() - 1, client.bottom()));
    // The pieces may overlap or reach outside the client; the region merges them and this cuts
    // them to it.
    return area & QRegion(client);
}

}  // namespace tn::skin
