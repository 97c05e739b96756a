// CPUID and XGETBV through the compiler's <cpuid.h>; the feature rules are the bits Intel's manual gives, with the
// operating system's register-state check the manual asks for before AVX and AVX-512 instructions are used.
#include "CpuFeatures.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kvo::cpu
{
	namespace
	{
		constexpr uint32_t kLeaf1SSSE3 = 1u << 9;
		constexpr uint32_t kLeaf1SSE41 = 1u << 19;
		constexpr uint32_t kLeaf1OSXSAVE = 1u << 27;
		constexpr uint32_t kLeaf1AVX = 1u << 28;
		constexpr uint32_t kLeaf7AVX2 = 1u << 5;
		constexpr uint32_t kLeaf7AVX512F = 1u << 16;
		constexpr uint32_t kLeaf7AVX512BW = 1u << 30;
		constexpr uint64_t kStateYMM = 0x6;		// SSE and AVX state
		constexpr uint64_t kStateZMM = 0xE6;	// plus opmask, upper ZMM0-15 and ZMM16-31

		bool OSSaves(const CpuidWords& w, const uint64_t state)
		{
			return (w.leaf1Ecx & kLeaf1OSXSAVE) != 0 && (w.xcr0 & state) == state;
		}

		CpuidWords Read()
		{
			CpuidWords w;
#if defined(__x86_64__) || defined(__i386__)
			unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
			w.maxLeaf = __get_cpuid_max(0, nullptr);
			if (w.maxLeaf > 0 && __get_cpuid(1, &eax, &ebx, &ecx, &edx))
			{
				w.leaf1Ecx = ecx;
			}
			if (w.maxLeaf > 6 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
			{
				w.leaf7Ebx = ebx;
			}
			if (w.leaf1Ecx & kLeaf1OSXSAVE)
			{
				uint32_t low = 0, high = 0;
				__asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
				w.xcr0 = (uint64_t(high) << 32) | low;
			}
#endif
			return w;
		}
	}

	const CpuidWords& Cpuid()
	{
		static const CpuidWords s_words = Read();
		return s_words;
	}

	bool HasSSE41(const CpuidWords& w)
	{
		return w.maxLeaf > 0 && (w.leaf1Ecx & kLeaf1SSSE3) && (w.leaf1Ecx & kLeaf1SSE41);
	}

	bool HasAVX2(const CpuidWords& w)
	{
		return w.maxLeaf > 6 && (w.leaf1Ecx & kLeaf1AVX) && (w.leaf7Ebx & kLeaf7AVX2) && OSSaves(w, kStateYMM);
	}

	bool HasAVX512(const CpuidWords& w)
	{
		return w.maxLeaf > 6 && (w.leaf7Ebx & kLeaf7AVX512F) && (w.leaf7Ebx & kLeaf7AVX512BW)
			&& OSSaves(w, kStateZMM);
	}

	bool HasSSE41() { return HasSSE41(Cpuid()); }
	bool HasAVX2() { return HasAVX2(Cpuid()); }
	bool HasAVX512() { return HasAVX512(Cpuid()); }
}
