#include "ui/Painting.h"

#include <QThreadPool>

namespace tn::ui {

void LimitPaintThreads() { QThreadPool::globalInstance()->setMaxThreadCount(1); }

}  // namespace tn::ui
