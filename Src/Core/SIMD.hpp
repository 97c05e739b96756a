// The processor's SSE and AVX levels, detected once with CPUID; the current levels can be lowered through the
// settings "SIMD.CurrentSSE" and "SIMD.CurrentAVX" but never raised above what was detected.
#pragma once

#include <atomic>
#include <cstdint>
#include "Core/Interfaces/IKelvoSIMD.hpp"

namespace kvo
{
	class CSIMD : public IKelvoSIMD
	{
	public:
		void init() override;
		int32_t currentSSE() const override { return m_currentSSE; }
		int32_t currentAVX() const override { return m_currentAVX; }

		// The levels from CPUID words: leaf 1 ECX, leaf 7 EBX, and the highest leaf.
		static void Levels(uint32_t maxLeaf, uint32_t leaf1Ecx, uint32_t leaf7Ebx, int32_t& sse, int32_t& avx);

	private:
		int32_t m_detectedSSE = 20;
		int32_t m_detectedAVX = 0;
		std::atomic<int32_t> m_currentSSE{ 20 };
		std::atomic<int32_t> m_currentAVX{ 0 };
	};
}
