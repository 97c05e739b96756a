// Frame rate over one-second windows, per-frame drawing statistics, and the resource churn guard: 30 frames of
// creation and release counts; a program that both creates and releases resources in every one of them is stopped
// with an error line and a box, unless "Asset.bEnableWarning" is false.
// Threads: the application thread; the current frame's two counters are atomic, since the window thread creates
// and releases its own resources at start-up and shutdown.
#pragma once

#include <array>
#include <atomic>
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
		void countCreation() override { m_creations.fetch_add(1, std::memory_order_relaxed); }
		void countRelease() override { m_releases.fetch_add(1, std::memory_order_relaxed); }
		bool checkAssetChurn() override;

		CProfiler();
		~CProfiler() override;

		static constexpr size_t kChurnFrames = 30;
		static const char16_t* const kChurnMessage;
		// Element 0 the current frame, k the frame k frames ago.
		int32_t creationsAgo(size_t k) const;
		int32_t releasesAgo(size_t k) const;
		bool churnGuardOn() const { return m_assetWarning; }

	private:
		uint32_t m_windowFrames = 1;
		uint32_t m_frameRate = 0;
		uint32_t m_windowStart = 0;
		std::array<uint32_t, 4> m_counters{};
		std::array<uint32_t, 4> m_lastFrame{};
		bool m_assetWarning = true;
		std::atomic<int32_t> m_creations{ 0 };
		std::atomic<int32_t> m_releases{ 0 };
		// Frames 1..29 ago; the current frame is the atomic pair above.
		std::array<int32_t, kChurnFrames - 1> m_creationHistory{};
		std::array<int32_t, kChurnFrames - 1> m_releaseHistory{};
	};
}
