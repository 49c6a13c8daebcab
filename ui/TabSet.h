#pragma once
// The result tabs' bar: a QTabBar whose tabs each may or may not have a close button. UI thread.

#include <QTabBar>

namespace tn::ui {

class TabSet : public QTabBar {
    Q_OBJECT
public:
    explicit TabSet(QWidget* parent = nullptr);

    // Appends a tab; a closable one gets a close button (tabCloseRequested when pressed).
    int addTab(const QString& text, bool closable);
    int insertTab(int index, const QString& text, bool closable);
    bool isClosable(int index) const;
};

}  // namespace tn::ui
