#pragma once
// Rich-text label and list box with anchors: a click on an <a href="..."> reports the href
// instead of opening anything. Texts from peers must be escaped by the caller (plainText
// below). UI thread.

#include <QLabel>
#include <QListWidget>

namespace tn::ui {

// The text with "<", ">", "&" and quotes escaped, so it shows as written.
QString plainText(const QString& text);

class HtmlLabel : public QLabel {
    Q_OBJECT
public:
    explicit HtmlLabel(QWidget* parent = nullptr);
    void setHtml(const QString& html) { setText(html); }

Q_SIGNALS:
    void anchorClicked(const QString& href);
};

class HtmlListBox : public QListWidget {
    Q_OBJECT
public:
    explicit HtmlListBox(QWidget* parent = nullptr);

    void addHtml(const QString& html);
    void setHtmlItems(const QStringList& items);
    // The href of the anchor at a point of the viewport, or a null text.
    QString anchorAt(const QPoint& viewportPos) const;

Q_SIGNALS:
    void anchorClicked(int row, const QString& href);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace tn::ui
