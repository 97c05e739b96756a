// Frame-rate window, drawing statistics and the resource churn guard.
#include "Profiler.hpp"
#include <algorithm>
#include "Base/HandleManager.hpp"
#include "Base/Log.hpp"
#include "Core/Config.hpp"
#include "Core/Interfaces/IKelvoMessageBox.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	// Counts events during a frame and turns them into a frame rate, last-frame statistics and a
	// decision to stop. The constructor registers CountRelease as the handle release hook, which
	// finds the profiler through KelvoEngine, so releases arrive without a direct link to this
	// object. checkAssetChurn() and rollStatistics() each close a frame's counts and start new
	// ones, so both belong once in a frame.
	const char16_t* const CProfiler::kChurnMessage =
		u"アセットの生成と破棄を大量に繰り返しています。コードが間違っている可能性があります。"
		u"この動作が意図的であり、アプリを終了させたくない場合は engine/config.ini の [Asset] bEnableWarning を false に設定してください。";

	namespace
	{
		void CountRelease()
		{
			if (IKelvoProfiler* profiler = KelvoEngine::GetProfiler()) profiler->countRelease();
		}
	}

	CProfiler::CProfiler() { HandleReleaseHook::Set(&CountRelease); }
	CProfiler::~CProfiler() { HandleReleaseHook::Clear(&CountRelease); }

	int32_t CProfiler::creationsAgo(const size_t k) const
	{
		if (k == 0) return m_creations.load(std::memory_order_relaxed);
		// The history starts at one frame ago, so k = 29 reads its last element, 28, and anything
		// older counts as 0.
		return k < kChurnFrames ? m_creationHistory[k - 1] : 0;
	}

	int32_t CProfiler::releasesAgo(const size_t k) const
	{
		if (k == 0) return m_releases.load(std::memory_order_relaxed);
		return k < kChurnFrames ? m_releaseHistory[k - 1] : 0;
	}

	bool CProfiler::checkAssetChurn()
	{
		const int32_t creations = m_creations.load(std::memory_order_relaxed);
		const int32_t releases = m_releases.load(std::memory_order_relaxed);
		// A single zero among the 30 frames in either list keeps the guard quiet. The histories
		// start at zero, so the 30th call is the earliest that can trip.
		if (m_assetWarning && creations > 0 && releases > 0
			&& *std::min_element(m_creationHistory.begin(), m_creationHistory.end()) > 0
			&& *std::min_element(m_releaseHistory.begin(), m_releaseHistory.end()) > 0)
		{
			Log::Write(LogLevel::Error, kChurnMessage);
			// MB_OK, no owner window; shown on the window thread through the notifier.
			if (IKelvoMessageBox* box = KelvoEngine::GetMessageBox()) box->show(u"Kelvo アセットエラー", kChurnMessage, 0);
			return false;
		}
		// The ranges overlap and move towards the end, so the copy must run from the back.
		std::copy_backward(m_creationHistory.begin(), m_creationHistory.end() - 1, m_creationHistory.end());
		std::copy_backward(m_releaseHistory.begin(), m_releaseHistory.end() - 1, m_releaseHistory.end());
		m_creationHistory[0] = creations;
		m_releaseHistory[0] = releases;
		// Subtracting what was read, instead of storing 0, keeps a count that another thread added
		// meanwhile: 5 read, 6 present, 1 left for the next frame.
		m_creations.fetch_sub(creations, std::memory_order_relaxed);
		m_releases.fetch_sub(releases, std::memory_order_relaxed);
		return true;
	}

	bool CProfiler::init()
	{
		if (const IKelvoConfig* config = KelvoEngine::GetConfig())
		{
			if (const auto text = config->reader().get(u"Asset.bEnableWarning"))
			{
				m_assetWarning = ConfigValue::ToBool(*text).value_or(true);
			}
		}
		return true;
	}

	void CProfiler::tickFrameRate(const uint32_t nowMs)
	{
		// Unsigned difference: the tick wraps every 49.7 days.
		if (nowMs - m_windowStart < 1000)
		{
			++m_windowFrames;
			return;
		}
		m_frameRate = m_windowFrames;
		// The tick that closes a window is also the first of the next one, hence 1.
		m_windowFrames = 1;
		m_windowStart = nowMs;
	}

	void CProfiler::rollStatistics()
	{
		m_lastFrame = m_counters;
		m_counters.fill(0);
	}

	void CProfiler::addStatistic(const int index, const uint32_t amount)
	{
		if (index >= 0 && index < 4) m_counters[static_cast<size_t>(index)] += amount;
	}

	uint32_t CProfiler::lastFrameStatistic(const int index) const
	{
		return index >= 0 && index < 4 ? m_lastFrame[static_cast<size_t>(index)] : 0;
	}

	ServicePtr<IKelvoProfiler> KelvoEngine::CreateProfiler()
	{
		return MakeService<CProfiler>{};
	}
}
