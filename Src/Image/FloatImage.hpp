// Pictures with float pixels, as textures can be made from them: RGBA in 32-bit floats (16 bytes a pixel), RGBA in
// 16-bit half floats (8 bytes, the raw IEEE half bits) and one channel in 32-bit floats (4 bytes). Rows are packed,
// top row first, so a picture's pitch is its width times the pixel's size.
// Limits: width and height up to kMaxImageSize, like Image; a picture with either side 0 is empty.
// Threads: plain values, no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Image/Image.hpp"

namespace kvo
{
	struct Float4
	{
		float r = 0, g = 0, b = 0, a = 0;
	};

	struct Half4
	{
		uint16_t r = 0, g = 0, b = 0, a = 0;
	};

	static_assert(sizeof(Float4) == 16 && sizeof(Half4) == 8);

	template <class Pixel>
	class PixelGrid
	{
	public:
		PixelGrid() = default;
		// Width × height pixels of `fill`; either side 0, or beyond kMaxImageSize, gives an empty picture.
		PixelGrid(uint32_t width, uint32_t height, const Pixel& fill = Pixel{})
		{
			if (width == 0 || height == 0 || width > kMaxImageSize || height > kMaxImageSize) return;
			m_width = width;
			m_height = height;
			m_pixels.assign(size_t(width) * height, fill);
		}

		uint32_t width() const { return m_width; }
		uint32_t height() const { return m_height; }
		bool isEmpty() const { return m_pixels.empty(); }
		uint32_t stride() const { return m_width * uint32_t(sizeof(Pixel)); }
		uint64_t size_bytes() const { return uint64_t(m_pixels.size()) * sizeof(Pixel); }
		const Pixel* data() const { return m_pixels.data(); }
		Pixel* data() { return m_pixels.data(); }
		Pixel& operator()(uint32_t x, uint32_t y) { return m_pixels[size_t(y) * m_width + x]; }
		const Pixel& operator()(uint32_t x, uint32_t y) const { return m_pixels[size_t(y) * m_width + x]; }

	private:
		uint32_t m_width = 0;
		uint32_t m_height = 0;
		std::vector<Pixel> m_pixels;
	};

	using FloatImage = PixelGrid<Float4>;
	using HalfImage = PixelGrid<Half4>;
	using GrayscaleFloat = PixelGrid<float>;
}
