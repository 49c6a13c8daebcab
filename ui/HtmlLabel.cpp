/*
 * Shows HTML in a label and in a list, and reports clicked anchors as signals. The label relies on
 * QLabel's own link handling. The list paints each row through a QTextDocument and, on mouse
 * events, builds that document again to find the anchor under the pointer. Both go through layOut,
 * because a different font, margin or width would put the links somewhere other than where they
 * are drawn.
 */
#include "ui/HtmlLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>

namespace tn::ui {

QString plainText(const QString& text) { return text.toHtmlEscaped(); }

HtmlLabel::HtmlLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, &HtmlLabel::anchorClicked);
}

namespace {

// Lays an item's HTML out as the delegate draws it.
void layOut(QTextDocument& doc, const QStyleOptionViewItem& option, const QString& html) {
    doc.setDefaultFont(option.font);
    doc.setDocumentMargin(2);
    doc.setHtml(html);
    doc.setTextWidth(option.rect.width());
}

class HtmlDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString html = opt.text;
        // The style still draws the background and selection, but without the text, or the raw
        // markup would appear under the document.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument doc;
        layOut(doc, opt, html);
        painter->save();
        // The document draws from its own origin, so the painter moves to the row's corner first;
        // the clip that follows is in those moved coordinates.
        painter->translate(opt.rect.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), opt.rect.size()));
        doc.drawContents(painter);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QTextDocument doc;
        layOut(doc, opt, opt.text);
        return QSize(int(doc.idealWidth()), int(doc.size().height()));
    }
};

}  // namespace

HtmlListBox::HtmlListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new HtmlDelegate(this));
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over a link.
    setMouseTracking(true);
    setUniformItemSizes(true);
}

void HtmlListBox::addHtml(const QString& html) { addItem(html); }

void HtmlListBox::setHtmlItems(const QStringList& items) {
    // Holds back repaints so the emptied list does not flash before the new items are in.
    setUpdatesEnabled(false);
    clear();
    addItems(items);
    setUpdatesEnabled(true);
}

QString HtmlListBox::anchorAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    QTextDocument doc;
    layOut(doc, option, index.data().toString());
    // The document knows only its own coordinates: for a row starting at y 40, a click at y 47 is
    // looked up at y 7.
    return doc.documentLayout()->anchorAt(pos - option.rect.topLeft());
}

void HtmlListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QString href = anchorAt(event->position().toPoint());
    if (!href.isEmpty()) Q_EMIT anchorClicked(indexAt(event->position().toPoint()).row(), href);
}

void HtmlListBox::mouseMoveEvent(QMouseEvent* event) {
    QListWidget::mouseMoveEvent(event);
    viewport()->setCursor(anchorAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

}  // namespace tn::ui
