#pragma once
// Tool-tip hints switched on or off for a window and everything in it, as the class library's
// form-wide hint switch does: with hints off no control of the window shows a tip, Qt's own
// (a tab's close button, an elided text) included; a control whose own hints are on keeps
// showing its tips. UI thread.

class QWidget;

namespace tn::ui {

// The nearest switch above a control (the control's own first) decides: a control switched on
// shows its tips whatever its window's switch says.
void SetHintsShown(QWidget* window, bool on);

}  // namespace tn::ui
