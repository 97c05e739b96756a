// The profiler's interface: the frame rate, the per-frame drawing statistics and the resource churn guard
// (creations counted by the resource objects, releases by every handle manager's erase). Application thread; the
// two counting operations may also arrive from the window thread (its own resources at start-up and shutdown).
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
		// One resource created (a font from size, typeface and style, a texture from images, a static mesh) or
		// released (any managed ID erased) in the current frame.
		virtual void countCreation() = 0;
		virtual void countRelease() = 0;
		// Once per frame: false (after its own line and box) when resources were both created and released in each
		// of the last 30 frames.
		virtual bool checkAssetChurn() = 0;
	};
}
