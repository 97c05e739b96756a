// Frame-level time: the millisecond ticks of the scene manager's stopwatch and the counter the effect groups turn
// into microseconds. Normally the real clock (Clock.hpp); tests and scripted whole-program runs install a
// ManualClock, so fades and effects follow the frames instead of the wall clock and screenshots are repeatable.
// Only these readings are replaced: sleeps, frame pacing and the frame-rate counter stay on the real clock.
// Threads: readings from any thread (in practice the application thread). Install while no other thread reads;
// an installed clock must outlive its installation (ScopedFrameClock).
#pragma once

#include <atomic>
#include <cstdint>

namespace kvo::plat
{
	// What FrameClock reads.
	class TimeSource
	{
	public:
		// Milliseconds, wrapping at 32 bits.
		virtual uint32_t ticksMs() = 0;
		// A monotonic count in counterFrequency() units per second.
		virtual int64_t counter() = 0;
		virtual int64_t counterFrequency() = 0;

	protected:
		~TimeSource() = default;
	};

	// A clock that moves only when told to, with the real counter's frequency (nanoseconds). It counts its
	// readings, so a test can hold a caller to one reading per operation. Values and counts are atomic.
	class ManualClock final : public TimeSource
	{
	public:
		static constexpr int64_t kFrequency = 1000000000;

		// Ticks far from 0, as the real boot-relative clock has them.
		explicit ManualClock(uint32_t ticksMs = 1000000, int64_t counter = int64_t{ 1000000 } * kFrequency);

		uint32_t ticksMs() override;
		int64_t counter() override;
		int64_t counterFrequency() override { return kFrequency; }

		void setTicksMs(uint32_t ticks) { m_ticks.store(ticks); }
		void setCounter(int64_t counter) { m_counter.store(counter); }
		// Both readings move on by that many milliseconds; the ticks wrap at 32 bits.
		void advanceMs(uint32_t milliseconds);
		// Every endFrame advances by this much (the headless script's "clock-step").
		void setFrameStep(uint32_t milliseconds) { m_frameStep.store(milliseconds); }
		uint32_t frameStep() const { return m_frameStep.load(); }
		void endFrame() { advanceMs(m_frameStep.load()); }

		// Calls of ticksMs and counter since construction or the last resetReadings.
		uint64_t readings() const { return m_readings.load(std::memory_order_relaxed); }
		void resetReadings() { m_readings.store(0, std::memory_order_relaxed); }

	private:
		std::atomic<uint32_t> m_ticks;
		std::atomic<int64_t> m_counter;
		std::atomic<uint32_t> m_frameStep{ 0 };
		std::atomic<uint64_t> m_readings{ 0 };
	};

	namespace FrameClock
	{
		// The installed source's ticks, else Clock::ticksMs().
		uint32_t TicksMs();
		// The installed source's counter in microseconds, else the real counter's.
		uint64_t Microseconds();
		// counter × 1,000,000 / frequency without overflowing 64 bits on the way (a nanosecond counter times a
		// million passes 2^63 after about 2.56 hours); 0 for a negative counter or a frequency below 1, the largest
		// value when the result itself does not fit.
		uint64_t ToMicroseconds(int64_t counter, int64_t frequency);
		// nullptr returns to the real clock.
		void Install(TimeSource* source);
		TimeSource* Installed();
	}

	// Installs a clock for a scope and puts back the one before.
	class ScopedFrameClock
	{
	public:
		explicit ScopedFrameClock(TimeSource& source)
			: m_previous(FrameClock::Installed())
		{
			FrameClock::Install(&source);
		}
		~ScopedFrameClock() { FrameClock::Install(m_previous); }
		ScopedFrameClock(const ScopedFrameClock&) = delete;
		ScopedFrameClock& operator=(const ScopedFrameClock&) = delete;

	private:
		TimeSource* m_previous;
	};
}
