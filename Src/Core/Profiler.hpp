// Frame rate over one-second windows, per-frame drawing statistics, and the asset churn check.
#pragma once

#include <array>
#include <cstdint>
#include "Core/Interfaces/IKelvoProfiler.hpp"

namespace kvo
{
	class CProfiler : public IKelvoProfiler
	{
	public:
		bool init() override;
		void tickFrameRate(uint32_t nowMs) override;
		uint32_t getFrameRate() const override { return m_frameRate; }
		void rollStatistics() override;
		void addStatistic(int index, uint32_t amount) override;
		uint32_t lastFrameStatistic(int index) const override;
		// No resource manager counts creations and releases yet, so the check always passes.
		bool checkAssetChurn() override { return true; }

	private:
		uint32_t m_windowFrames = 1;
		uint32_t m_frameRate = 0;
		uint32_t m_windowStart = 0;
		std::array<uint32_t, 4> m_counters{};
		std::array<uint32_t, 4> m_lastFrame{};
		bool m_assetWarning = true;
	};
}
