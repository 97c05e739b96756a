// CPU feature queries through the compiler's CPUID model; false on other architectures.
#include "CpuFeatures.hpp"

namespace kvo::cpu
{
#if defined(__x86_64__) || defined(__i386__)
	bool HasSSE41()
	{
		return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
	}

	bool HasAVX2()
	{
		// libgcc's model reports AVX2 only when the OS enables the YMM state as well.
		return __builtin_cpu_supports("avx2");
	}
#else
	bool HasSSE41() { return false; }
	bool HasAVX2() { return false; }
#endif
}
