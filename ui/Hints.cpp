/*
 * Keeps each switch as a dynamic property on its widget and lets one application-wide event filter
 * read it when a tool-tip event arrives. SetHintsShown installs that filter on first use, so the
 * QApplication must exist by then.
 */
#include "ui/Hints.h"

#include <QApplication>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

namespace tn::ui {

namespace {

constexpr char kHintsShown[] = "tnHintsShown";

// Drops the tip events of controls whose nearest switch is off.
class HintSwitch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
            const QVariant shown = w->property(kHintsShown);
            // Unset differs from off: a widget without the property leaves the decision to its
            // parent, and with no switch up to the top the tip shows.
            if (!shown.isValid()) continue;
            if (shown.toBool()) return false;
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return false;
    }
};

void installSwitch() {
    static HintSwitch* installed = [] {
        auto* filter = new HintSwitch;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
        return filter;
    }();
    (void)installed;
}

}  // namespace

void SetHintsShown(QWidget* window, bool on) {
    if (!window) return;
    installSwitch();
    window->setProperty(kHintsShown, on);
}

}  // namespace tn::ui
