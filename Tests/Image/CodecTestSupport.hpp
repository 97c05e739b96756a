// Pictures and comparisons shared by the codec tests: a test picture with structure in every channel, pixel
// comparison with a tolerance, and byte-level helpers for building damaged files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "Base/MemoryReader.hpp"
#include "Base/MemoryWriter.hpp"
#include "Image/Image.hpp"

namespace kvo::test
{
	// Gradients in r and g, a checker in b, alpha in steps (or opaque); odd sizes catch row padding faults.
	inline Image MakeTestImage(uint32_t w = 37, uint32_t h = 23, bool withAlpha = true)
	{
		Image image(w, h);
		for (uint32_t y = 0; y < h; ++y)
		{
			for (uint32_t x = 0; x < w; ++x)
			{
				image(x, y) = Color(static_cast<uint8_t>(x * 255 / (w - 1 ? w - 1 : 1)), static_cast<uint8_t>(y * 255 / (h - 1 ? h - 1 : 1)),
					((x / 4 + y / 4) % 2) ? 200 : 30, withAlpha ? static_cast<uint8_t>(255 - (x % 4) * 60) : 255);
			}
		}
		return image;
	}

	// Smooth content, as photographs are, for the lossy formats' tolerances; alpha in soft steps or opaque.
	inline Image MakeSmoothImage(uint32_t w = 48, uint32_t h = 32, bool withAlpha = true)
	{
		Image image(w, h);
		for (uint32_t y = 0; y < h; ++y)
			for (uint32_t x = 0; x < w; ++x)
				image(x, y) = Color(static_cast<uint8_t>(40 + x * 160 / w), static_cast<uint8_t>(200 - y * 150 / h),
					static_cast<uint8_t>(100 + (x + y) * 60 / (w + h)), withAlpha ? static_cast<uint8_t>(255 - x * 100 / w) : 255);
		return image;
	}

	// At most few colours and alpha only 0 or 255, which palette formats keep exactly.
	inline Image MakePaletteImage(uint32_t w = 19, uint32_t h = 11)
	{
		static const Color kColors[] = { { 255, 0, 0 }, { 0, 128, 0 }, { 10, 20, 250 }, { 255, 255, 255 }, { 0, 0, 0, 0 } };
		Image image(w, h);
		for (uint32_t y = 0; y < h; ++y)
			for (uint32_t x = 0; x < w; ++x)
				image(x, y) = kColors[(x + 2 * y) % 5];
		return image;
	}

	inline Image Opaque(Image image)
	{
		for (size_t i = 0; i < image.num_pixels(); ++i) image.data()[i].a = 255;
		return image;
	}

	// Largest channel difference and mean absolute difference over r, g, b (and a when compareAlpha).
	struct Difference
	{
		bool sameSize = false;
		int maxDiff = 0;
		double meanDiff = 0;
	};

	inline Difference Compare(const Image& a, const Image& b, bool compareAlpha = true)
	{
		Difference d;
		d.sameSize = a.width() == b.width() && a.height() == b.height() && !a.isEmpty();
		if (!d.sameSize) return d;
		double sum = 0;
		for (size_t i = 0; i < a.num_pixels(); ++i)
		{
			const Color p = a.data()[i], q = b.data()[i];
			const int diffs[4] = { std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), compareAlpha ? std::abs(p.a - q.a) : 0 };
			for (int k = 0; k < 4; ++k)
			{
				d.maxDiff = std::max(d.maxDiff, diffs[k]);
				sum += diffs[k];
			}
		}
		d.meanDiff = sum / (a.num_pixels() * (compareAlpha ? 4.0 : 3.0));
		return d;
	}

	inline std::string Describe(const Difference& d)
	{
		std::ostringstream s;
		s << "sameSize=" << d.sameSize << " max=" << d.maxDiff << " mean=" << d.meanDiff;
		return s.str();
	}

	inline MemoryReader ReaderOf(const std::string& bytes)
	{
		return MemoryReader(std::vector<uint8_t>(bytes.begin(), bytes.end()));
	}

	inline std::string BytesOf(MemoryReader reader)
	{
		std::string bytes(static_cast<size_t>(reader.size()), '\0');
		reader.setPos(0);
		reader.read(bytes.data(), reader.size());
		return bytes;
	}

	// The bytes a codec writes for an image.
	template <class Encode>
	std::string EncodeToBytes(Encode&& encode)
	{
		MemoryWriter writer;
		EXPECT_TRUE(encode(writer));
		return BytesOf(writer.handOver());
	}

	inline void Put16LE(std::string& s, size_t at, uint32_t v) { s[at] = char(v); s[at + 1] = char(v >> 8); }
	inline void Put32LE(std::string& s, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i)); }
	inline void Put16BE(std::string& s, size_t at, uint32_t v) { s[at] = char(v >> 8); s[at + 1] = char(v); }
	inline void Put32BE(std::string& s, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * (3 - i))); }
}
