// Counting allocations: a program that links Common/CountingNew.cpp routes every global new through a counter, so a
// test or benchmark can assert or report that a stretch of code allocates nothing. Any thread.
#pragma once

#include <cstdint>

// Allocations of this program so far.
uint64_t AllocationCount();
