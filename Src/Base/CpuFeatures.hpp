// What the processor running the program supports, read once with CPUID: the one detector behind the SIMD
// service's levels and the run-time choice of vectorised code (BC1 encoder, resampler). The build targets baseline
// x86-64; wider instruction sets run only behind these checks. Every query is false off x86. Any thread.
#pragma once

#include <cstdint>

namespace kvo::cpu
{
	// The CPUID words the features come from; all zero off x86.
	struct CpuidWords
	{
		uint32_t maxLeaf = 0;	// highest standard leaf
		uint32_t leaf1Ecx = 0;
		uint32_t leaf7Ebx = 0;	// leaf 7, sub-leaf 0
		uint64_t xcr0 = 0;		// register state the operating system saves (XGETBV 0), when OSXSAVE is set
	};

	// Read on first use, then the same for the whole run.
	const CpuidWords& Cpuid();

	// SSE4.1 (with SSSE3): 128-bit integer min/max/blend/multiply and byte shuffles.
	bool HasSSE41();
	// AVX2, including the operating system's support for saving 256-bit registers.
	bool HasAVX2();
	// AVX-512 F and BW, including the operating system's support for the 512-bit and mask registers.
	bool HasAVX512();

	// The rules behind the queries, from given words (testable on any machine).
	bool HasSSE41(const CpuidWords& words);
	bool HasAVX2(const CpuidWords& words);
	bool HasAVX512(const CpuidWords& words);
}
