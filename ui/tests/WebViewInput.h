#pragma once
// Clicks the first link of a web view's page whose address starts with a prefix, with the
// mouse, as a user would (the page finds the link's place; the click goes to the view).

#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include "ui/WebView.h"
#include "ui/tests/QtTestApp.h"

namespace tn::ui::testing {

inline bool clickLink(WebView& view, const QString& prefix) {
    auto* engine = view.findChild<QWebEngineView*>();
    if (!engine) return false;
    // A page just shown takes no input until it is drawn: it is visible and two frames went by.
    const QString find =
        QStringLiteral("(function(){var a=document.querySelector('a[href^=\"%1\"]');"
                       "if(!a||document.visibilityState!=='visible')return 0;"
                       "if(!window.tnFrames){window.tnFrames=1;requestAnimationFrame(function(){"
                       "requestAnimationFrame(function(){window.tnFrames=2;});});}"
                       "if(window.tnFrames<2)return 0;"
                       "var r=a.getBoundingClientRect();return [r.left+3,r.top+r.height/2];})()")
            .arg(prefix);
    auto answer = std::make_shared<QVariant>();
    const bool found = waitUntil([&] {
        *answer = QVariant();
        engine->page()->runJavaScript(find, [answer](const QVariant& v) { *answer = v.isValid() ? v : QVariant(0); });
        waitUntil([&] { return answer->isValid(); }, 5000);
        return answer->toList().size() == 2;
    });
    if (!found) return false;
    const QVariantList xy = answer->toList();
    const QPoint at(xy[0].toInt(), xy[1].toInt());
    QWidget* target = engine->focusProxy() ? engine->focusProxy() : engine;
    QTest::mouseMove(target, at);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    return true;
}

}  // namespace tn::ui::testing
