// The frame clock's switch between the real clock and an installed source, and the manual clock.
#include "FrameClock.hpp"
#include <limits>
#include "Clock.hpp"

namespace kvo::plat
{
	namespace
	{
		// Not owned. The release store in Install pairs with the acquire loads, so a reader that
		// sees the pointer also sees the clock behind it set up.
		std::atomic<TimeSource*> s_source{ nullptr };
	}

	ManualClock::ManualClock(const uint32_t ticksMs, const int64_t counter)
		: m_ticks(ticksMs), m_counter(counter)
	{
	}

	uint32_t ManualClock::ticksMs()
	{
		// Relaxed is enough, as the count orders no other data.
		m_readings.fetch_add(1, std::memory_order_relaxed);
		return m_ticks.load();
	}

	int64_t ManualClock::counter()
	{
		m_readings.fetch_add(1, std::memory_order_relaxed);
		return m_counter.load();
	}

	void ManualClock::advanceMs(const uint32_t milliseconds)
	{
		m_ticks.fetch_add(milliseconds);
		// One millisecond is 1,000,000 counts, so 16 ms add 16,000,000. The two additions are
		// separate: a reader between them sees only the ticks moved.
		m_counter.fetch_add(int64_t{ milliseconds } * (kFrequency / 1000));
	}

	namespace FrameClock
	{
		uint32_t TicksMs()
		{
			TimeSource* source = s_source.load(std::memory_order_acquire);
			return source ? source->ticksMs() : Clock::ticksMs();
		}

		uint64_t Microseconds()
		{
			// The pointer is loaded once, so counter and frequency come from the same source.
			if (TimeSource* source = s_source.load(std::memory_order_acquire))
			{
				return ToMicroseconds(source->counter(), source->counterFrequency());
			}
			return ToMicroseconds(Clock::counter(), Clock::counterFrequency());
		}

		uint64_t ToMicroseconds(const int64_t counter, const int64_t frequency)
		{
			if (counter < 0 || frequency < 1) return 0;
			// The division rounds down: 1,999 counts at 1,000,000,000 per second give 1
			// microsecond.
			const unsigned __int128 us = static_cast<unsigned __int128>(counter) * 1000000u / static_cast<uint64_t>(frequency);
			constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
			return us > kMax ? kMax : static_cast<uint64_t>(us);
		}

		void Install(TimeSource* source) { s_source.store(source, std::memory_order_release); }

		TimeSource* Installed() { return s_source.load(std::memory_order_acquire); }
	}
}
