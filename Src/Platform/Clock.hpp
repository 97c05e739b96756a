// Time for the engine: a millisecond tick that wraps at 32 bits like a boot-relative timer, a nanosecond
// counter, and sleeping. All functions are thread-safe and never fail.
#pragma once

#include <cstdint>

namespace kvo::plat::Clock
{
	// Milliseconds since boot (CLOCK_MONOTONIC), truncated to 32 bits. Never process-relative: the frame-rate
	// window relies on the first reading being far from 0.
	uint32_t ticksMs();

	// Monotonic counter in counterFrequency() units per second.
	int64_t counter();
	int64_t counterFrequency();

	// Sleeps about the given milliseconds; 0 yields.
	void sleepMs(uint32_t milliseconds);
}
