// Frame-rate window and drawing statistics.
#include "Profiler.hpp"
#include "Core/Config.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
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
