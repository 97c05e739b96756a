// Block compression of 4 x 4 RGBA tiles: BC1 colour blocks, BC2 explicit and BC3 interpolated alpha, and their
// decoders. A tile is addressed by its top-left pixel and the image's row length in pixels (rowPitch).
// The BC1 encoder is deterministic integer arithmetic; every variant (scalar reference, SSE4.1, AVX2) gives the
// same bytes, and EncodeBC1Image picks the fastest the CPU has and spreads tile rows over threads.
// A second BC1 encoder (BC1Quality::High, BC1/BC1HighQuality.cpp) trades speed for a smaller error; its bytes differ
// from the exact encoder's and are the same on every CPU and thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include "Image/Color.hpp"

namespace kvo::bc
{
	// The straightforward encoder of one colour block; the vectorised variants are checked against it.
	// Writes 8 bytes: colour0, colour1 (5:6:5, little-endian) and the 32-bit index word. Alpha is ignored.
	void EncodeBC1BlockReference(const Color* topLeft, size_t rowPitch, uint8_t out[8]);
	// The high-quality encoder on one block: a cluster fit refined against the decoder, always four colours
	// (colour0 > colour1). Same 8-byte layout; alpha is ignored. Searches eight blocks at a time, so whole images
	// go through EncodeBC1Image.
	void EncodeBC1BlockHighQuality(const Color* topLeft, size_t rowPitch, uint8_t out[8]);

	// 8 bytes of 4-bit alpha levels, row r in bytes 2r and 2r+1, left pixel of each pair in the low nibble.
	void EncodeBC2AlphaBlock(const Color* topLeft, size_t rowPitch, uint8_t out[8]);
	// alpha0, alpha1 and 48 bits of 3-bit codes; always the eight-value mode (alpha0 > alpha1).
	void EncodeBC3AlphaBlock(const Color* topLeft, size_t rowPitch, uint8_t out[8]);

	// Writes r, g, b of the 16 pixels; alpha is left as it is. The three-colour mode's fourth entry is black.
	void DecodeBC1Block(const uint8_t in[8], Color* topLeft, size_t rowPitch);
	// The same colours with alpha 255: whole pixels, for DXT1 images that are not cleared beforehand.
	void DecodeBC1BlockOpaque(const uint8_t in[8], Color* topLeft, size_t rowPitch);
	// Write the alpha bytes only.
	void DecodeBC2AlphaBlock(const uint8_t in[8], Color* topLeft, size_t rowPitch);
	void DecodeBC3AlphaBlock(const uint8_t in[8], Color* topLeft, size_t rowPitch);

	enum class BC1Encoder
	{
		Auto,		// the fastest variant this CPU runs
		Reference,	// the scalar reference, also the portable fallback
		SSE41,
		AVX2,
	};

	enum class BC1Quality
	{
		Exact,	// the editor's algorithm, bit for bit (the variants of BC1Encoder)
		High,	// the cluster fit of BC1/BC1HighQuality.cpp: slower, smaller error, other bytes
	};

	struct BC1Options
	{
		// The Exact quality's variant. High runs on the widest instruction set the CPU has, on baseline x86-64 for
		// Reference, or on at most AVX2 for AVX2; its bytes are the same either way.
		BC1Encoder encoder = BC1Encoder::Auto;
		// Worker threads over tile rows; 0 means one per hardware thread.
		uint32_t threads = 0;
		BC1Quality quality = BC1Quality::Exact;
	};

	// Whether this CPU (and build) can run the variant; Auto and Reference always can.
	bool IsAvailable(BC1Encoder encoder);

	// The variant that Auto resolves to on this CPU.
	BC1Encoder ResolveEncoder(BC1Encoder encoder);

	// Encodes the colour block of every tile of a width x height image (both multiples of 4, at least 4), tiles
	// row by row; tile i's 8 bytes go to out + i * blockStride. An unavailable variant falls back to Auto.
	void EncodeBC1Image(const Color* pixels, uint32_t width, uint32_t height, uint8_t* out, size_t blockStride,
		const BC1Options& options = {});
}
