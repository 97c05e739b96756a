// The one way code for a wider instruction set than baseline x86-64 is compiled: every function between
// KVO_TARGET_BEGIN("avx2") and KVO_TARGET_END carries that target attribute (GCC's target pragma, clang's attribute
// pragma), and nothing else in the file or the program does. Such code runs only after a check in
// Base/CpuFeatures.hpp.
// Rules for a region: include every header except <immintrin.h> and the kernel's own .inl before it, so that no
// inline function shared with other files is compiled for the wider set (the linker could keep that copy for all
// callers); keep vector types out of the file's interface (plain pointers and integers only).
#pragma once

#define KVO_TARGET_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define KVO_TARGET_BEGIN(isa) KVO_TARGET_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define KVO_TARGET_END KVO_TARGET_PRAGMA(clang attribute pop)
#else
#define KVO_TARGET_BEGIN(isa) KVO_TARGET_PRAGMA(GCC push_options) KVO_TARGET_PRAGMA(GCC target(isa))
#define KVO_TARGET_END KVO_TARGET_PRAGMA(GCC pop_options)
#endif
