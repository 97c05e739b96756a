// Entry points of the vectorised BC1 encoders, one per instruction set, called by EncodeBC1Image after the CPU
// check. Each encodes the tiles of tile rows [tileRow0, tileRow1) of an image whose width and height are multiples
// of 4; tile (tx, ty) goes to out + (ty * width / 4 + tx) * blockStride. Internal to the imaging library.
#pragma once

#include <cstddef>
#include <cstdint>
#include "Image/Color.hpp"

namespace kvo::bc::detail
{
	void EncodeBC1RowsSSE41(const Color* pixels, uint32_t width, uint32_t tileRow0, uint32_t tileRow1, uint8_t* out,
		size_t blockStride);
	void EncodeBC1RowsAVX2(const Color* pixels, uint32_t width, uint32_t tileRow0, uint32_t tileRow1, uint8_t* out,
		size_t blockStride);
	// The high-quality encoder (BC1HighQuality.cpp) over the same rows: on the widest instruction set the CPU has
	// (AVX-512, AVX2), on baseline x86-64 only, or on at most AVX2 (the same bytes; the test compares them).
	void EncodeBC1RowsHighQuality(const Color* pixels, uint32_t width, uint32_t tileRow0, uint32_t tileRow1,
		uint8_t* out, size_t blockStride);
	void EncodeBC1RowsHighQualityBaseline(const Color* pixels, uint32_t width, uint32_t tileRow0, uint32_t tileRow1,
		uint8_t* out, size_t blockStride);
	void EncodeBC1RowsHighQualityAVX2(const Color* pixels, uint32_t width, uint32_t tileRow0, uint32_t tileRow1,
		uint8_t* out, size_t blockStride);
}
