// The rounded shapes the GUI builds on the 2D batcher: a rounded frame as one closed line string whose band reaches
// `inner` inward and `outer` outward of the rounded rectangle's edge, and the title bar's fill with only its upper
// corners rounded (a nine-slice of the circle texture at small scaled radii, a fan polygon above). Outlines run
// clockwise on screen from the top end of the top-right arc; a side of zero length does not repeat its point.
// Threads: the application thread; the scratch lists are per thread.
#pragma once

#include <vector>
#include "Core/Interfaces/IKelvoSprite.hpp"

namespace kvo::GUIShapes
{
	// The closed outline of a rounded frame; empty when w and h are both 0 or the corner size is not positive.
	void RoundedFrameOutline(double x, double y, double w, double h, double r, double inner, double outer, double scale,
		std::vector<Double2>& out);
	// The outline of the top-rounded fill above the texture threshold (first point the fan's centre).
	void TopRoundedOutline(double x, double y, double w, double h, double r, double scale, std::vector<Double2>& out);
	// The nine-slice grid of the top-rounded fill below the threshold: 16 vertices, rows top to bottom.
	void TopRoundedGrid(double x, double y, double w, double h, double r, Color c, SpriteVertex out[16]);

	bool DrawRoundedFrame(IKelvoSprite& sprite, double x, double y, double w, double h, double r, double inner, double outer, Color c);
	bool DrawTopRoundedFill(IKelvoSprite& sprite, double x, double y, double w, double h, double r, Color c);
	// The nine-slice's 54 indices (three cells a row, two triangles a cell).
	const uint16_t* GridIndices();
}
