// Detection of HDR files and the step from linear light to 8-bit sRGB (the Radiance reader is in
// Codecs/CodecRadiance.cpp).
#include "Image/HDRFile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kvo
{
	namespace
	{
		// The linear value at which each 8-bit code from 1 to 255 begins: code k covers sRGB values from
		// (k - 0.5) / 255, so rounding the transfer function's result is counting the thresholds at or below the
		// value. Computed once; a value is then placed by a binary search, not a power per channel.
		const std::array<float, 255>& Thresholds()
		{
			static const std::array<float, 255> table = [] {
				// The transfer function in double; each threshold is then moved to the first float whose code is k + 1.
				const auto code = [](float v) {
					const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(double(v), 1 / 2.4) - 0.055;
					return s * 255;
				};
				std::array<float, 255> t{};
				for (int k = 0; k < 255; ++k)
				{
					const double c = (k + 0.5) / 255.0;
					float v = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
					while (code(v) < k + 0.5) v = std::nextafter(v, 2.0f);
					while (code(std::nextafter(v, 0.0f)) >= k + 0.5) v = std::nextafter(v, 0.0f);
					t[k] = v;
				}
				return t;
			}();
			return table;
		}
	}

	HDRFormat DetectHDRFormat(const uint8_t* head, const size_t count)
	{
		const auto startsWith = [&](const char* magic, size_t n) { return count >= n && std::memcmp(head, magic, n) == 0; };
		if (startsWith("#?RADIANCE", 10) || startsWith("#?RGBE", 6)) return HDRFormat::Radiance;
		if (startsWith("\x76\x2f\x31\x01", 4)) return HDRFormat::OpenEXR;
		return HDRFormat::None;
	}

	HDRFormat DetectHDRFormat(const IReader& reader)
	{
		uint8_t head[16] = {};
		const int64_t n = reader.supportsLookahead() ? reader.lookahead(head, sizeof(head)) : 0;
		return DetectHDRFormat(head, n > 0 ? size_t(n) : 0);
	}

	uint8_t LinearToSRGB8(const float linear)
	{
		if (!(linear > 0)) return 0;	// NaN too
		if (linear >= 1) return 255;
		const auto& t = Thresholds();
		return uint8_t(std::upper_bound(t.begin(), t.end(), linear) - t.begin());
	}

	SRGBImageRows::SRGBImageRows(const double exposure) : m_scale(float(std::exp2(exposure))) {}

	bool SRGBImageRows::begin(const uint32_t width, const uint32_t height)
	{
		if (!Image::IsValidSize(width, height)) return false;
		m_image = Image(width, height);
		return !m_image.isEmpty();
	}

	void SRGBImageRows::rows(const uint32_t y, const uint32_t count, const float* rgb)
	{
		const uint32_t width = m_image.width();
		for (uint32_t r = 0; r < count && y + r < m_image.height(); ++r)
		{
			Color* out = m_image.row(y + r);
			const float* in = rgb + size_t(r) * width * 3;
			for (uint32_t x = 0; x < width; ++x, in += 3)
			{
				out[x] = Color(LinearToSRGB8(in[0] * m_scale), LinearToSRGB8(in[1] * m_scale), LinearToSRGB8(in[2] * m_scale), 255);
			}
		}
	}
}
