// The panorama sampling's vectorised texel rows, internal to CubeLayouts.cpp and the kernel files; plain pointers
// only (Base/InstructionSet.hpp). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app::panorama::detail
{
	// One row of texels on the full panorama (no halved levels), from their pixel-centre places px, py and footprint
	// sizes wx, wy in pixels. Each texel whose box (at least one pixel a side) is at most three pixels wide and two
	// high and lies away from the wrap-around is the area-weighted mean of the pixels under it, written to out (four
	// bytes a texel), with general[i] = 0; the others get general[i] = 1 and are left to the caller. The same
	// operations in the same order as the portable texel, so the bytes never depend on the processor. Two texels
	// at a time in the two halves of 256-bit lanes; called only after the run-time check.
	void BoxRowAVX2(const uint8_t* pixels, size_t rowBytes, int32_t width, int32_t height, const float* px,
		const float* py, const float* wx, const float* wy, uint32_t count, uint8_t* out, uint8_t* general);

	// One panorama row weighed across for each of `columns` face columns: sums[4 k .. 4 k + 3] = the four pixels from
	// x0[k] on (none past the row's end), weighed by across[(i * stride + k) * 4 + lane] for pixel i (each weight in
	// all four lanes), in the portable order (pixel 0 and 1, then 2, then 3). Two columns at a time.
	void ColumnSumsAVX2(const uint8_t* row, const int32_t* x0, const float* across, uint32_t stride, uint32_t columns,
		float* sums);
}
