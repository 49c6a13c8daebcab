#pragma once
// How the program's windows are painted, set once per process.

namespace tn::ui {

// Qt's raster painter (6.4, as Debian has it) splits every fill taller than about a hundred lines
// (a scroll bar, a list's background) into pieces for the global thread pool and waits for them.
// With a worker per core, one scroll bar costs a dozen thread wake-ups, and on a busy machine (a
// library scan, transfers, the decoder) the UI thread waits for cores to come free. One worker
// keeps the pixels and halves what such a paint costs. Nothing else here uses that pool; work put
// on it later would be queued before the painter's pieces. UI thread, after the QApplication exists.
void LimitPaintThreads();

}  // namespace tn::ui
