// The six faces of a cube map from one picture in a shared layout: an equirectangular panorama (2:1), a cross
// (horizontal 4:3 or vertical 3:4) or a strip (6:1 or 1:6, faces in cube-map order). Faces follow the cube-map
// convention of DDS readers: a texel at s, t in -1..1 (left to right, top to bottom) of +X looks along (1, -t, -s),
// -X (-1, -t, s), +Y (s, 1, t), -Y (s, -1, -t), +Z (s, -t, 1), -Z (-s, -t, -1). A panorama's centre column looks
// along +Z, the column at three quarters of its width along +X, its top row along +Y.
// A horizontal cross holds +Y above +Z, then -X, +Z, +X, -Z in its middle row, and -Y below +Z, none turned; a
// vertical cross holds +Y, then -X, +Z, +X, then -Y and -Z down its middle column, -Z turned half way round (so that
// its edges meet -Y's).
// Limits: the picture must be no larger than Image allows (8192 a side); a wrong shape is refused with a reason.
// Threads: pure functions; the panorama sampling splits the side faces' strips of columns and the top and bottom
// faces' rows over `threads` workers (0: every core).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include "Image/Image.hpp"

namespace app
{
	using kvo::Image;

	struct Direction
	{
		double x = 0, y = 0, z = 0;
	};

	// The direction a texel at s, t (each -1..1) of a face (0..5: +X, -X, +Y, -Y, +Z, -Z) looks along; not
	// normalised.
	Direction CubeDirection(int face, double s, double t);

	// Where a direction lands on an equirectangular panorama, as u, v in 0..1 (u = 0.5 looks along +Z, 0.75 along
	// +X; v = 0 is straight up).
	void PanoramaCoordinates(const Direction& d, double& u, double& v);

	struct LayoutFaces
	{
		std::array<Image, 6> faces;
		std::string error;		// empty when the faces were made
		bool ok() const { return error.empty(); }
	};

	// Each face texel averages the panorama over its footprint where the panorama has more than one pixel per texel
	// along an axis (area weights over a box of the footprint's size, from a box-halved level where the footprint is
	// wide); a bilinear sample where it has fewer along both. Rows wrap around horizontally; the poles clamp.
	// vectorised = false keeps to the portable texel loop (the same bytes; tests compare the two).
	LayoutFaces FacesFromPanorama(const Image& panorama, uint32_t edge, unsigned threads = 0, bool vectorised = true);

	// The faces cut from a cross at the cross's own cell size (the export resamples them).
	LayoutFaces FacesFromCross(const Image& cross);
	LayoutFaces FacesFromStrip(const Image& strip);
}
