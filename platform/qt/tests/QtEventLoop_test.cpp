#include "platform/qt/QtEventLoop.h"
#include "platform/qt/tests/QtApp.h"
#include "platform/tests/EventLoopTests.h"

namespace tn::platform::testing {

// The application must exist before the loop.
struct QtLoop : qt::QtEventLoop {
    QtLoop() : qt::QtEventLoop((qtApp(), nullptr)) {}
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, EventLoopContract, QtLoop);
INSTANTIATE_TYPED_TEST_SUITE_P(PollBesideQt, EventLoopContract, PollEventLoop);

}  // namespace tn::platform::testing
