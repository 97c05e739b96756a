// The profiler's interface: the frame rate, the per-frame drawing statistics and the asset churn check.
// Application thread.
#pragma once

#include <cstdint>

namespace kvo
{
	class IKelvoProfiler
	{
	public:
		virtual ~IKelvoProfiler() = default;
		virtual bool init() = 0;
		// Once per frame with the millisecond tick.
		virtual void tickFrameRate(uint32_t nowMs) = 0;
		virtual uint32_t getFrameRate() const = 0;
		// Copies the four drawing counters to their last-frame values and clears them.
		virtual void rollStatistics() = 0;
		virtual void addStatistic(int index, uint32_t amount) = 0;
		virtual uint32_t lastFrameStatistic(int index) const = 0;
		// False (after its own line and box) when resources are created and released too often.
		virtual bool checkAssetChurn() = 0;
	};
}
