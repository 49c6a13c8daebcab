#pragma once
// Counts the C++ allocations the calling thread makes while counting is on (the test binary
// that links AllocationCount.cpp replaces operator new for that).

namespace tn::enginetest {

void StartCountingAllocations();
// The allocations since StartCountingAllocations, on this thread.
long StopCountingAllocations();

}  // namespace tn::enginetest
