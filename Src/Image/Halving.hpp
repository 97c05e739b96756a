// Image::halved's arithmetic for one source size, its column table made once: any row of the result from the two
// source rows it blends, so that a caller can halve a picture band by band from buffers of its own (a mip chain
// made level after level while each band is in cache) with the bytes of halved(). The row runs on the widest
// vector row the processor has (Halve/HalveKernels.hpp; the bytes never depend on it).
// Limits: the source is 1..kMaxImageSize on both axes. Of a height that is a power of two, result row j blends
// source rows 2j and 2j + 1 (tested for every such height), so a band of source rows starting at an even row
// gives the result rows of its own half.
// Threads: const member functions may run on many threads at once.
#pragma once

#include <cstdint>
#include <vector>
#include "Image/Color.hpp"

namespace kvo
{
	class Image;

	class Halving
	{
	public:
		// The source rows of one result row and the weight of the second.
		struct SourceRows
		{
			uint32_t first = 0;
			uint32_t second = 0;
			float weight = 0;
		};

		Halving(uint32_t sourceWidth, uint32_t sourceHeight);

		// The result's size: half the source's, at least 1.
		uint32_t width() const { return m_width; }
		uint32_t height() const { return m_height; }

		SourceRows sourceRows(uint32_t row) const;
		// Result row `row` into out (width() pixels) from its source rows (sourceRows(row)'s first and second).
		void row(const Color* first, const Color* second, const SourceRows& rows, Color* out) const;
		// Every row of the result of source (of the size given at construction) into result (of width() x height()).
		void picture(const Image& source, Image& result) const;

	private:
		uint32_t m_sourceHeight;
		uint32_t m_width;
		uint32_t m_height;
		float m_sy;
		std::vector<uint32_t> m_columns;	// per result pixel i: its two source columns at 2i and 2i + 1
		std::vector<float> m_weights;		// per result pixel: the second column's weight
	};
}
