// Clock on CLOCK_MONOTONIC.
#include "Clock.hpp"
#include <chrono>
#include <thread>
#include <time.h>

namespace kvo::plat::Clock
{
	namespace
	{
		int64_t MonotonicNs()
		{
			timespec ts{};
			::clock_gettime(CLOCK_MONOTONIC, &ts);
			// Widened before multiplying, so the product is computed in 64 bits.
			return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
		}
	}

	uint32_t ticksMs()
	{
		// Keeps the low 32 bits: the tick wraps after 4294967296 ms, about 49.7 days, and unsigned
		// 32-bit differences stay right across it.
		return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicNs() / 1000000));
	}

	int64_t counter()
	{
		return MonotonicNs();
	}

	int64_t counterFrequency()
	{
		return 1000000000;
	}

	void sleepMs(const uint32_t milliseconds)
	{
		if (milliseconds == 0)
		{
			std::this_thread::yield();
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
	}
}
