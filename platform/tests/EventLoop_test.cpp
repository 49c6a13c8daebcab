/*
 * Runs the shared event loop tests on PollEventLoop, without Qt.
 */
#include "platform/tests/EventLoopTests.h"

namespace tn::platform::testing {

INSTANTIATE_TYPED_TEST_SUITE_P(Poll, EventLoopContract, PollEventLoop);

}  // namespace tn::platform::testing
