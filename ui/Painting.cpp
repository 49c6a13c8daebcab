#include "ui/Painting.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QThreadPool>

namespace tn::ui {

void SetUpPainting() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    if (!dynamic_cast<PaintingStyle*>(QApplication::style())) QApplication::setStyle(new PaintingStyle);
}

namespace {

// Draws the picture named `key`, made by `draw` on a transparent picture of `size` if the cache has
// lost it or never had it.
template <typename Draw>
void drawPicture(QPainter* painter, const QString& key, QSize size, qreal ratio, Draw draw) {
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap((QSizeF(size) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter into(&picture);
        draw(into);
        into.end();
        QPixmapCache::insert(key, picture);
    }
    painter->drawPixmap(QPoint(), picture);
}

qreal ratioOf(const QPainter& painter) { return painter.device() ? painter.device()->devicePixelRatio() : 1.0; }

}  // namespace

PaintingStyle::PaintingStyle() = default;

PaintingStyle::PaintingStyle(QStyle* base) : QProxyStyle(base) {}

void PaintingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const {
    if (control == CC_ScrollBar && drawGrooveFromCache(option, painter, widget)) return;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void PaintingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element == CE_ProgressBar && drawProgressFromCache(option, painter, widget)) return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

QString PaintingStyle::grooveKey(const QStyleOptionSlider& bar, qreal ratio) {
    // The state holds the orientation.
    return QString::asprintf("tn-groove-%dx%d-%u-%lld-%d-%g", bar.rect.width(), bar.rect.height(), uint(bar.state),
                             bar.palette.cacheKey(), int(bar.palette.currentColorGroup()), ratio);
}

QString PaintingStyle::progressKey(const QStyleOptionProgressBar& bar, qreal ratio) {
    const int layout = int(bar.direction) | int(bar.invertedAppearance) << 2 | int(bar.bottomToTop) << 3;
    return QString::asprintf("tn-progress-%dx%d-%u-%lld-%d-%g-%d:%d:%d-%d", bar.rect.width(), bar.rect.height(),
                             uint(bar.state), bar.palette.cacheKey(), int(bar.palette.currentColorGroup()), ratio,
                             bar.minimum, bar.maximum, bar.progress, layout);
}

// Fusion draws these from the option alone, placed as if its rect began at the origin (as a
// widget's does), and spills nothing a widget's clip would keep. Other styles, and painters that
// would blend a picture differently, take the style's own path.
bool PaintingStyle::cachesFor(const QStyleOption& option, const QPainter& painter) const {
    if (!baseIsFusion_) baseIsFusion_ = baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
    return *baseIsFusion_ && !option.rect.isEmpty() && option.rect.topLeft() == QPoint() &&
           painter.transform().type() <= QTransform::TxTranslate && painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// A bar's groove is painted first, over the whole bar; the handle and arrows go on top. So the
// groove can come from a picture and the rest be painted over it as before. Transient bars are
// drawn faded and only at times.
bool PaintingStyle::drawGrooveFromCache(const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!bar || !(bar->subControls & SC_ScrollBarGroove) || !cachesFor(*bar, *painter) ||
        baseStyle()->styleHint(SH_ScrollBar_Transient, option, widget))
        return false;
    const qreal ratio = ratioOf(*painter);
    drawPicture(painter, grooveKey(*bar, ratio), bar->rect.size(), ratio, [&](QPainter& into) {
        QStyleOptionSlider alone(*bar);
        alone.subControls = SC_ScrollBarGroove;
        QProxyStyle::drawComplexControl(CC_ScrollBar, &alone, &into, widget);
    });
    QStyleOptionSlider rest(*bar);
    rest.subControls &= ~SC_ScrollBarGroove;
    QProxyStyle::drawComplexControl(CC_ScrollBar, &rest, painter, widget);
    return true;
}

// A level progress bar without its text is drawn whole from its range and value; the search
// page's bar steps through twenty values while a search runs. A busy bar (no range) moves on its
// own, and Fusion turns the painter for an upright one.
bool PaintingStyle::drawProgressFromCache(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (!bar) return false;
    // Fusion stops a busy bar's animation when it next draws the bar with a range; a picture
    // would leave it running, the bar redrawn sixty times a second. So that draw is the style's.
    static constexpr char kWasBusy[] = "tnProgressWasBusy";
    QObject* owner = bar->styleObject;
    if (bar->minimum == 0 && bar->maximum == 0) {
        if (owner && !owner->property(kWasBusy).toBool()) owner->setProperty(kWasBusy, true);
        return false;
    }
    if (owner && owner->property(kWasBusy).toBool()) {
        owner->setProperty(kWasBusy, QVariant());
        return false;
    }
    if (bar->textVisible || !(bar->state & State_Horizontal) || !cachesFor(*bar, *painter)) return false;
    const qreal ratio = ratioOf(*painter);
    drawPicture(painter, progressKey(*bar, ratio), bar->rect.size(), ratio, [&](QPainter& into) {
        QProxyStyle::drawControl(CE_ProgressBar, bar, &into, widget);
    });
    return true;
}

}  // namespace tn::ui
