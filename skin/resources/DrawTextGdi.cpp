/*
 * Lays text out as lines and measures or paints them the way the system's DrawText does. The three
 * entry points build a Layout from the font's metrics and the flags, and its Lines takes out
 * prefixes, splits the text into lines and shortens those that are too wide. Extent then turns the
 * lines into a starting height, a return value and, when asked, a measured rectangle. Painting
 * walks the same lines and advances tabs with the same NextStop that measured them, so measured
 * and drawn positions agree. A Layout keeps a reference to the metrics, which must outlive it.
 */
#include "skin/resources/DrawTextGdi.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace tn::skin {
namespace {

// One of these flags is enough to make Lines shorten a line that is too wide; Ellipsise then picks
// the way by precedence.
constexpr uint32_t kEllipses = DT_PATH_ELLIPSIS | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS;
const QString kDots = QStringLiteral("...");

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool IsBreak(QChar c) { return c == u'\n' || c == u'\r'; }

// One line ready to draw, with prefixes already taken out. `width` is Measure(text), so whoever
// changes the text must measure it again.
struct Line {
    QString text;
    int underline = -1;  // index into text, -1 for none
    int width = 0;
};

class Layout {
public:
    // The tab stop is at least 1 because NextStop divides by it, and a font may report an average
    // width of 0.
    Layout(const QFontMetrics& metrics, uint32_t flags)
        : fm_(metrics), flags_(flags), tabStop_(std::max(1, 8 * metrics.averageCharWidth()))
    {
    }

    // Width of a line from x = 0, tabs at their stops.
    int Measure(QStringView text) const
    {
        // The loop runs one step past the end so that the last piece is added too. With stops
        // every 56 pixels, a 14 pixel piece, a tab and a 10 pixel piece give 14, then 56, then 66.
        int x = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u'\t')
                continue;
            if (i > start)
                x += fm_.horizontalAdvance(text.mid(start, i - start).toString());
            if (i < text.size())
                x = NextStop(x);
            start = i + 1;
        }
        return x;
    }
    // The next stop is strictly to the right of x, so a tab always advances: with stops every 56,
    // 55 goes to 56 and 56 goes to 112.
    int NextStop(int x) const { return (x / tabStop_ + 1) * tabStop_; }
    int TabStop() const { return tabStop_; }

    // Gives at least one line, an empty one for empty text, and a text ending in a line feed gets
    // an empty last line. `width` matters only for word breaking and ellipses.
    std::vector<Line> Lines(const QString& source, int width) const
    {
        QString text;
        std::vector<qsizetype> underlines;
        Strip(source, text, underlines);
        std::vector<Line> lines;
        const bool single = flags_ & DT_SINGLELINE;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !IsBreak(text[i]))
                continue;
            // A single line is built once, at the end of the text, and never goes through
            // Paragraph, so DT_WORDBREAK has no effect on it.
            if (single) {
                if (i < text.size())
                    continue;
                // Dropping the breaks moves the characters after them, so the underline positions
                // are counted anew in the joined text. For "a", a line feed and "&bc", position 2
                // of the stripped text becomes 1 of "abc".
                QString joined;
                std::vector<qsizetype> kept;
                for (qsizetype k = 0; k < text.size(); ++k) {
                    if (IsBreak(text[k]))
                        continue;
                    if (std::find(underlines.begin(), underlines.end(), k) != underlines.end())
                        kept.push_back(joined.size());
                    joined += text[k];
                }
                Add(lines, joined, 0, joined.size(), kept);
                break;
            }
            Paragraph(lines, text, start, i, underlines, width);
            // A carriage return followed by a line feed is one break; without this step the pair
            // would leave an empty line between the two.
            if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        // Done after breaking, so each line is judged by its own width, and a word too long for
        // its line is shortened as well.
        if (flags_ & kEllipses)
            for (Line& line : lines)
                if (line.width > width)
                    Ellipsise(line, width);
        return lines;
    }

private:
    // Prefixes out (and tabs, unless expanded); positions of the underlined characters.
    void Strip(const QString& source, QString& text, std::vector<qsizetype>& underlines) const
    {
        // Positions are recorded as indexes into the stripped text, in ascending order: "&File"
        // gives "File" with position 0. An "&" at the very end disappears, and one before a line
        // break underlines nothing but keeps the break.
        const bool prefix = !(flags_ & DT_NOPREFIX);
        const bool tabs = flags_ & DT_EXPANDTABS;
        text.reserve(source.size());
        for (qsizetype i = 0; i < source.size(); ++i) {
            QChar c = source[i];
            if (c == u'\t' && !tabs)
                continue;
            if (prefix && c == u'&') {
                if (++i >= source.size())
                    break;
                c = source[i];
                if (c != u'&' && !IsBreak(c))
                    underlines.push_back(text.size());
                if (c == u'\t' && !tabs)
                    continue;
            }
            text += c;
        }
    }

    // Copies [from, to) as a line and turns the first underline inside it into an index of that
    // line: position 7 in a line starting at 5 becomes 2. A line keeps one underline at most.
    void Add(std::vector<Line>& lines, const QString& text, qsizetype from, qsizetype to,
             const std::vector<qsizetype>& underlines) const
    {
        Line line;
        line.text = text.mid(from, to - from);
        for (qsizetype u : underlines)
            if (u >= from && u < to) {
                line.underline = int(u - from);
                break;
            }
        line.width = Measure(line.text);
        lines.push_back(std::move(line));
    }

    // One paragraph [from, to), broken between words when asked. Blanks where a line breaks
    // belong to neither line.
    void Paragraph(std::vector<Line>& lines, const QString& text, qsizetype from, qsizetype to,
                   const std::vector<qsizetype>& underlines, int width) const
    {
        if (!(flags_ & DT_WORDBREAK)) {
            Add(lines, text, from, to, underlines);
            return;
        }
        const int space = fm_.horizontalAdvance(u' ');
        // `lineStart` is where the current line begins, `contentEnd` the end of its last word, and
        // `x` the pen after the blanks and words so far. Blanks only move `x`, so they never cause
        // a break by themselves.
        qsizetype lineStart = from, contentEnd = from;
        int x = 0;
        for (qsizetype i = from; i < to;) {
            if (IsBlank(text[i])) {
                x = text[i] == u'\t' ? NextStop(x) : x + space;
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < to && !IsBlank(text[j]))
                ++j;
            const int w = fm_.horizontalAdvance(text.mid(i, j - i));
            // Breaks only when the line already holds a word; otherwise a word wider than the
            // rectangle would leave an empty line before it. With words of 20, a blank of 5 and a
            // width of 40, the second word would end at 45 and starts a new line.
            if (x + w > width && contentEnd > lineStart) {
                Add(lines, text, lineStart, contentEnd, underlines);
                lineStart = i;
                x = 0;
            }
            x += w;
            contentEnd = j;
            i = j;
        }
        // The last line runs to the paragraph's end, so its trailing blanks stay and count in its
        // width.
        Add(lines, text, lineStart, to, underlines);
    }

    // The longest head of `text` (cut only where `allowed`) that fits `room` with the dots.
    template <class Allowed>
    qsizetype FittingHead(const QString& text, int room, Allowed allowed) const
    {
        // Searches by halves for the longest head that fits, which relies on a longer head not
        // being narrower. `mid` is rounded up because `lo = mid` would otherwise stand still once
        // `hi` is `lo + 1`. A negative room fits nothing and gives 0.
        qsizetype lo = 0, hi = text.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (Measure(QStringView(text).left(mid)) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        // Steps back to a permitted cut. Position 0 is accepted without asking, so `allowed` may
        // look at the character before k.
        while (lo > 0 && !allowed(lo))
            --lo;
        return lo;
    }

    // Replaces part of a line that is too wide by dots. The dots and a path's tail stay even when
    // they alone exceed the width, so the result can still be wider than the rectangle.
    void Ellipsise(Line& line, int width) const
    {
        const QString& t = line.text;
        const int room = width - fm_.horizontalAdvance(kDots);
        // A cut after a high surrogate would split a character into two halves, so the head must
        // end elsewhere.
        const auto whole = [&](qsizetype k) { return !(t[k - 1].isHighSurrogate()); };
        qsizetype keepHead = 0;
        QString tail;
        const qsizetype slash = std::max(t.lastIndexOf(u'\\'), t.lastIndexOf(u'/'));
        // The path form needs a slash; without one DT_PATH_ELLIPSIS cuts the end like
        // DT_END_ELLIPSIS. Word ellipsis applies only when neither of those flags is set.
        if ((flags_ & DT_PATH_ELLIPSIS) && slash >= 0) {
            tail = t.mid(slash);
            const QString head = t.left(slash);
            keepHead = FittingHead(head, room - Measure(tail), whole);
        } else if (flags_ & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) {
            keepHead = FittingHead(t, room, whole);
        } else {
            // Word ellipsis: after the last whole word that fits, else within the first word.
            keepHead = FittingHead(t, room, [&](qsizetype k) { return k == t.size() || IsBlank(t[k]); });
            if (keepHead == 0)
                keepHead = FittingHead(t, room, whole);
            // With several blanks between words the cut may fall among them; dropping them puts
            // the dots right behind the word.
            while (keepHead > 0 && IsBlank(t[keepHead - 1]))
                --keepHead;
        }
        const qsizetype tailAt = t.size() - tail.size();
        QString out = t.left(keepHead) + kDots + tail;
        // An underline in the kept head stays, one in the cut part goes, and one in the tail moves
        // with it. When "C:\dir\file" becomes "C:...\file", the tail starts at 6 and the head
        // keeps 2, so index 8 becomes 8 - 6 + 2 + 3 = 7, still the "i".
        if (line.underline >= keepHead)
            line.underline = line.underline >= tailAt ? int(line.underline - tailAt + keepHead + kDots.size()) : -1;
        // `t` refers to this very string, so the text may be replaced only after its last use
        // above.
        line.text = std::move(out);
        line.width = Measure(line.text);
    }

    const QFontMetrics& fm_;
    uint32_t flags_;
    int tabStop_;
};

// Finds the first line's top and the value to return; `top` may be null. A line of 16 centred in a
// rectangle with top 10 and height 30 starts at 17, and the result is 17 + 16 - 10 = 23. With
// DT_CALCRECT the result is the plain height, whatever the alignment.
int Extent(const std::vector<Line>& lines, const QFontMetrics& fm, QRect& rect, uint32_t flags, int* top)
{
    const int height = int(lines.size()) * fm.height();
    int y = rect.top();
    if (flags & DT_SINGLELINE) {
        if (flags & DT_VCENTER)
            y = rect.top() + (rect.height() - height) / 2;
        else if (flags & DT_BOTTOM)
            y = rect.top() + rect.height() - height;
    }
    if (top)
        *top = y;
    if (flags & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, line.width);
        rect.setWidth(widest);
        rect.setHeight(height);
        return height;
    }
    return (flags & DT_SINGLELINE) && (flags & (DT_VCENTER | DT_BOTTOM)) ? y + height - rect.top() : height;
}

}  // namespace

// The incoming width of `rect` is the limit for breaking and ellipses, and is then overwritten by
// the widest line. A caller measuring again must set it anew.
int MeasureTextGdi(const QFont& font, const QString& text, QRect& rect, uint32_t flags, QPaintDevice* device)
{
    const QFontMetrics fm = device ? QFontMetrics(font, device) : QFontMetrics(font);
    const Layout layout(fm, flags);
    return Extent(layout.Lines(text, rect.width()), fm, rect, flags | DT_CALCRECT, nullptr);
}

std::vector<QString> LayoutTextGdi(const QFont& font, const QString& text, int width, uint32_t flags,
                                   QPaintDevice* device)
{
    const QFontMetrics fm = device ? QFontMetrics(font, device) : QFontMetrics(font);
    std::vector<QString> out;
    // The temporary Layout may go at once: the lines come back by value and hold no reference to
    // it.
    for (Line& line : Layout(fm, flags).Lines(text, width))
        out.push_back(std::move(line.text));
    return out;
}

int DrawTextGdi(QPainter& painter, const QString& text, QRect& rect, uint32_t flags)
{
    if (flags & DT_CALCRECT)
        return MeasureTextGdi(painter.font(), text, rect, flags, painter.device());
    const QFontMetrics fm = painter.fontMetrics();
    const Layout layout(fm, flags);
    const std::vector<Line> lines = layout.Lines(text, rect.width());
    int y = 0;
    const int result = Extent(lines, fm, rect, flags, &y);
    // The result is worked out first, so a caller with an empty rectangle still learns the height.
    if (rect.isEmpty())
        return result;

    painter.save();
    // Intersecting keeps the drawing inside a clip the caller has already set; restore() below
    // brings the caller's clip and background mode back.
    painter.setClipRect(rect, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QColor colour = painter.pen().color();
    const int lineHeight = fm.height();
    for (const Line& line : lines) {
        // `y` only grows, so every later line lies below the rectangle too. Lines wholly above it
        // are skipped but still advance `y`.
        if (y >= rect.top() + rect.height())
            break;
        if (y + lineHeight > rect.top()) {
            int x = rect.left();
            // Centring wins over DT_RIGHT when both are set. A line wider than the rectangle gets
            // a negative offset and is clipped on both sides.
            if (flags & DT_CENTER)
                x += (rect.width() - line.width) / 2;
            else if (flags & DT_RIGHT)
                x += rect.width() - line.width;
            const int baseline = y + fm.ascent();
            if (!line.text.contains(u'\t')) {
                painter.drawText(QPoint(x, baseline), line.text);
            } else {
                // `pen` counts from the line's own start, as in Measure, so the tab stops move
                // along with a centred or right-aligned line.
                int pen = 0;
                qsizetype start = 0;
                for (qsizetype i = 0; i <= line.text.size(); ++i) {
                    if (i < line.text.size() && line.text[i] != u'\t')
                        continue;
                    const QString piece = line.text.mid(start, i - start);
                    painter.drawText(QPoint(x + pen, baseline), piece);
                    pen += fm.horizontalAdvance(piece);
                    if (i < line.text.size())
                        pen = layout.NextStop(pen);
                    start = i + 1;
                }
            }
            if (line.underline >= 0 && line.underline < line.text.size()) {
                // Measured with tabs at their stops, so the bar sits under its character after a
                // tab as well. It is at least one pixel thick and one below the baseline, however
                // small the font.
                const int before = layout.Measure(QStringView(line.text).left(line.underline));
                const int w = fm.horizontalAdvance(line.text.at(line.underline));
                painter.fillRect(x + before, baseline + std::max(1, fm.underlinePos()), w, std::max(1, fm.lineWidth()),
                                 colour);
            }
        }
        y += lineHeight;
    }
    painter.restore();
    return result;
}

}  // namespace tn::skin
