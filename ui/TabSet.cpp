#include "ui/TabSet.h"

namespace tn::ui {

TabSet::TabSet(QWidget* parent) : QTabBar(parent) {
    setTabsClosable(true);
    setExpanding(false);
    setDocumentMode(true);
    setElideMode(Qt::ElideRight);
}

int TabSet::addTab(const QString& text, bool closable) { return insertTab(count(), text, closable); }

int TabSet::insertTab(int index, const QString& text, bool closable) {
    const int at = QTabBar::insertTab(index, text);
    if (!closable) {
        // The bar made a close button for it; take it away (the bar deletes what it is given).
        for (ButtonPosition side : {LeftSide, RightSide})
            if (QWidget* button = tabButton(at, side)) {
                setTabButton(at, side, nullptr);
                button->deleteLater();
            }
    }
    return at;
}

bool TabSet::isClosable(int index) const { return tabButton(index, RightSide) || tabButton(index, LeftSide); }

}  // namespace tn::ui
