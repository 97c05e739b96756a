// SIMD levels from the CPUID words of Base/CpuFeatures.hpp, the detector the vectorised code paths use too.
#include "SIMD.hpp"
#include "Base/CpuFeatures.hpp"
#include "Base/Log.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/EngineConfig.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	// Turns CPUID feature bits into two level numbers and offers them as adjustable limits.
	// Levels() lets the highest SSE bit win, so a word with bits 0, 19 and 20 set gives 42. init()
	// copies the detected levels to the current ones before it registers the setters, so a
	// configured value is not overwritten.
	void CSIMD::Levels(const uint32_t maxLeaf, const uint32_t leaf1Ecx, const uint32_t leaf7Ebx, int32_t& sse, int32_t& avx)
	{
		sse = 20;
		avx = 0;
		if (maxLeaf > 0)
		{
			if (leaf1Ecx & (1u << 20)) sse = 42;
			else if (leaf1Ecx & (1u << 19)) sse = 41;
			else if (leaf1Ecx & 1u) sse = 30;
			if (leaf1Ecx & (1u << 28)) avx = 10;
		}
		// Leaf 7 has meaning only when the processor reports at least 7 as its highest leaf.
		if (maxLeaf > 6 && (leaf7Ebx & (1u << 5)))
		{
			avx = 20;
		}
	}

	void CSIMD::init()
	{
		const cpu::CpuidWords& cpuid = cpu::Cpuid();
		Levels(cpuid.maxLeaf, cpuid.leaf1Ecx, cpuid.leaf7Ebx, m_detectedSSE, m_detectedAVX);

		switch (m_detectedSSE)
		{
		case 42: Log::Write(LogLevel::Info, u"SSE3/SSE4.1/SSE4.2 をサポート"); break;
		case 41: Log::Write(LogLevel::Info, u"SSE3/SSE4.1 をサポート"); break;
		case 30: Log::Write(LogLevel::Info, u"SSE3 をサポート"); break;
		default: break;
		}
		if (m_detectedAVX == 20) Log::Write(LogLevel::Info, u"AVX2 をサポート");
		else if (m_detectedAVX == 10) Log::Write(LogLevel::Info, u"AVX をサポート");

		m_currentSSE = m_detectedSSE;
		m_currentAVX = m_detectedAVX;
		if (IKelvoEngineConfig* settings = KelvoEngine::GetEngineConfig())
		{
			auto setter = [](std::atomic<int32_t>& current, const int32_t detected) {
				// The setter refers to a member of this object and may be called only while the
				// service lives. With 41 detected, "30" is taken, while "42" or text that is no
				// number is refused and leaves the level unchanged.
				return [&current, detected](const String& text) {
					const auto value = ConfigValue::ToInt(text);
					if (!value || *value > detected) return false;
					current = *value;
					return true;
				};
			};
			settings->registerSetting(u"SIMD.CurrentSSE", ToString(m_detectedSSE), setter(m_currentSSE, m_detectedSSE));
			settings->registerSetting(u"SIMD.CurrentAVX", ToString(m_detectedAVX), setter(m_currentAVX, m_detectedAVX));
		}
	}

	ServicePtr<IKelvoSIMD> KelvoEngine::CreateSIMD()
	{
		return MakeService<CSIMD>{};
	}
}
