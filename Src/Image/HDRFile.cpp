// Detection of HDR files and the step from linear light to 8-bit sRGB (the Radiance reader is in
// Codecs/CodecRadiance.cpp).
// Threads: any; the sRGB tables are made once, at first use, and only read after that.
#include "Image/HDRFile.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace kvo
{
	namespace
	{
		// Floats from 2^-13 up to 1 split by their exponent and top 8 mantissa bits: 13 x 256 slots, each so narrow
		// that at most one code boundary falls inside. Below 2^-13 every value is code 0 (code 1 begins near
		// 1.5e-4).
		constexpr uint32_t kFirstSlotBits = uint32_t(127 - 13) << 23;
		constexpr int kSlots = 13 << 8;

		struct SRGBSteps
		{
			// The linear value at which each 8-bit code from 1 to 255 begins: code k covers sRGB values from
			// (k - 0.5) / 255, so rounding the transfer function's result is counting the thresholds at or below
			// the value.
			std::array<float, 255> thresholds{};
			// The code of each slot's smallest value.
			std::array<uint8_t, kSlots> slotCode{};
		};

		const SRGBSteps& Steps()
		{
			static const SRGBSteps steps = [] {
				SRGBSteps s;
				// The transfer function in double; each threshold is moved to the first float whose code is k + 1.
				const auto code = [](float v) {
					const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(double(v), 1 / 2.4) - 0.055;
					return e * 255;
				};
				for (int k = 0; k < 255; ++k)
				{
					const double c = (k + 0.5) / 255.0;
					float v = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
					while (code(v) < k + 0.5) v = std::nextafter(v, 2.0f);
					while (code(std::nextafter(v, 0.0f)) >= k + 0.5) v = std::nextafter(v, 0.0f);
					s.thresholds[k] = v;
				}
				for (int i = 0; i < kSlots; ++i)
				{
					const float first = std::bit_cast<float>(kFirstSlotBits + (uint32_t(i) << 15));
					s.slotCode[i] = uint8_t(std::upper_bound(s.thresholds.begin(), s.thresholds.end(), first) - s.thresholds.begin());
				}
				return s;
			}();
			return steps;
		}

		inline uint8_t ToCode(const SRGBSteps& steps, const float linear)
		{
			if (!(linear > 0)) return 0;	// NaN too
			if (linear >= 1) return 255;
			const uint32_t bits = std::bit_cast<uint32_t>(linear);
			if (bits < kFirstSlotBits) return 0;
			int code = steps.slotCode[(bits - kFirstSlotBits) >> 15];
			while (code < 255 && linear >= steps.thresholds[code]) ++code;
			return uint8_t(code);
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
		return ToCode(Steps(), linear);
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
		const SRGBSteps& steps = Steps();
		const float scale = m_scale;
		for (uint32_t r = 0; r < count && y + r < m_image.height(); ++r)
		{
			Color* out = m_image.row(y + r);
			const float* in = rgb + size_t(r) * width * 3;
			for (uint32_t x = 0; x < width; ++x, in += 3)
			{
				out[x] = Color(ToCode(steps, in[0] * scale), ToCode(steps, in[1] * scale), ToCode(steps, in[2] * scale), 255);
			}
		}
	}
}
