// The tool's icon, drawn by code: a cube seen from above one corner, its top face light, its two side faces in two
// deeper blues, on a transparent ground, edges smoothed by 4 × 4 samples per pixel. The window shows it from its
// creation.
// Threads: any.
#pragma once

#include <cstdint>
#include "Image/Image.hpp"

namespace app
{
	// A square picture of the given side (1 and above); straight (not premultiplied) alpha.
	kvo::Image DrawProgramIcon(uint32_t size);
}
