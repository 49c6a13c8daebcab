#pragma once
// How the program's windows are painted, set once per process.

#include <QProxyStyle>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>

#include <optional>

namespace tn::ui {

// Qt's raster painter (6.4, as Debian has it) splits every fill of more than about a hundred spans
// (a scroll bar's groove, a list's background, an antialiased outline) into pieces for the global
// thread pool and waits for them. Each such fill costs two thread wake-ups, and on a busy machine
// (a library scan, transfers, the decoder) the UI thread waits for cores to come free.
//
// SetUpPainting keeps one worker for those pieces (the same pixels, half the cost of a worker per
// core; nothing else here uses that pool) and installs PaintingStyle. UI thread, after the
// QApplication exists and before the first widget.
void SetUpPainting();

// The platform's style, with a scroll bar's groove and a progress bar drawn from pictures kept in
// QPixmapCache: a list's bar is redrawn whenever rows come (its handle moves) and a search's
// progress bar steps ten times a second, and Fusion draws both with such fills each time. The
// groove's pixels are Fusion's own; a progress bar's picture may round a corner's blend with the
// window one step apart. Whatever the cache cannot be sure to draw alike goes to the style untouched.
class PaintingStyle : public QProxyStyle {
public:
    PaintingStyle();
    explicit PaintingStyle(QStyle* base);  // takes ownership

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // The name of a bar's groove picture in QPixmapCache.
    static QString grooveKey(const QStyleOptionSlider& bar, qreal ratio);
    // The name of a progress bar's picture in QPixmapCache.
    static QString progressKey(const QStyleOptionProgressBar& bar, qreal ratio);

private:
    bool drawGrooveFromCache(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    bool drawProgressFromCache(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    bool cachesFor(const QStyleOption& option, const QPainter& painter) const;

    mutable std::optional<bool> baseIsFusion_;  // found at the first paint; the base is not changed later
};

}  // namespace tn::ui
