// What the CPU running the program supports, for choosing vectorised code paths at run time.
// The build targets baseline x86-64; wider instruction sets are used only behind these checks.
#pragma once

namespace kvo::cpu
{
	// SSE4.1 (with SSSE3): 128-bit integer min/max/blend/multiply and byte shuffles.
	bool HasSSE41();
	// AVX2, including the operating system's support for saving 256-bit registers.
	bool HasAVX2();
}
