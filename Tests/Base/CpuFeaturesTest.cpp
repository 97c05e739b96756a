// The CPU feature detector: the bit rules on given CPUID words, including the operating system's register-state
// check without which AVX code faults, and agreement with the compiler's own CPU model on this machine.
#include <gtest/gtest.h>
#include "Base/CpuFeatures.hpp"

using namespace kvo;

namespace
{
	// Bits of ECX from CPUID leaf 1. The next line holds bits of EBX from leaf 7, and the last one
	// masks for the XCR0 register, where kZMM includes all of kYMM.
	constexpr uint32_t kSSSE3 = 1u << 9, kSSE41 = 1u << 19, kOSXSAVE = 1u << 27, kAVX = 1u << 28;
	constexpr uint32_t kAVX2 = 1u << 5, kAVX512F = 1u << 16, kAVX512BW = 1u << 30;
	constexpr uint64_t kYMM = 0x6, kZMM = 0xE6;

	struct Case
	{
		const char* what;
		cpu::CpuidWords words;
		bool sse41, avx2, avx512;
	};

	// The words are given as highest leaf, leaf 1 bits, leaf 7 bits and saved state. Each feature
	// is judged by itself: several rows expect AVX2 without the SSE bits. A state of 0x2 has only
	// one of the two kYMM bits, which is not enough. With kYMM but not kZMM, AVX-512 is refused
	// while AVX2 stays.
	const Case kCases[] = {
		{ "nothing", { 0, 0, 0, 0 }, false, false, false },
		{ "SSE4.1 with SSSE3", { 1, kSSSE3 | kSSE41, 0, 0 }, true, false, false },
		{ "SSE4.1 without SSSE3", { 1, kSSE41, 0, 0 }, false, false, false },
		{ "AVX2 with YMM state saved", { 7, kSSSE3 | kSSE41 | kOSXSAVE | kAVX, kAVX2, kYMM }, true, true, false },
		{ "AVX2 but the OS saves no YMM state", { 7, kOSXSAVE | kAVX, kAVX2, 0x2 }, false, false, false },
		{ "AVX2 without OSXSAVE", { 7, kAVX, kAVX2, kYMM }, false, false, false },
		{ "leaf 7 bits beyond the highest leaf", { 6, kOSXSAVE | kAVX, kAVX2, kYMM }, false, false, false },
		{ "AVX-512 F and BW with ZMM state", { 7, kOSXSAVE | kAVX, kAVX2 | kAVX512F | kAVX512BW, kZMM }, false, true,
			true },
		{ "AVX-512 F only", { 7, kOSXSAVE | kAVX, kAVX2 | kAVX512F, kZMM }, false, true, false },
		{ "AVX-512 without ZMM state", { 7, kOSXSAVE | kAVX, kAVX2 | kAVX512F | kAVX512BW, kYMM }, false, true, false },
	};
}

TEST(CpuFeaturesTest, FeaturesFollowTheCpuidBitsAndTheSavedRegisterState)
{
	for (const Case& c : kCases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_EQ(cpu::HasSSE41(c.words), c.sse41);
		EXPECT_EQ(cpu::HasAVX2(c.words), c.avx2);
		EXPECT_EQ(cpu::HasAVX512(c.words), c.avx512);
	}
}

#if defined(__x86_64__) || defined(__i386__)
// The builtin exists only for x86 targets, hence the guard around this test. Nothing is assumed
// about the machine, only that both answers match.
TEST(CpuFeaturesTest, ThisMachineAgreesWithTheCompilersCpuModel)
{
	EXPECT_EQ(cpu::HasSSE41(), __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1"));
	EXPECT_EQ(cpu::HasAVX2(), bool(__builtin_cpu_supports("avx2")));
	EXPECT_EQ(cpu::HasAVX512(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));
}
#endif
