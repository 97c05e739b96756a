// High-dynamic-range picture files: detection, the row interface through which their readers hand over linear RGB,
// the Radiance RGBE reader (our own; OpenEXR's lives in Image/OpenEXRFile.hpp, a library of its own) and the step
// from linear light to 8-bit sRGB. Readers deliver rows as they decode them, so a picture never needs a full float
// copy: a consumer keeps what it needs (SRGBImageRows keeps the 8-bit picture only).
// Limits: width and height 1..kMaxImageSize, checked from the header before anything is allocated.
// Threads: plain functions and values; a reader calls its sink on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include "Base/IReader.hpp"
#include "Image/Image.hpp"

namespace kvo
{
	enum class HDRFormat : int32_t
	{
		None = 0,
		Radiance = 1,	// "#?RADIANCE" or "#?RGBE"
		OpenEXR = 2,	// 76 2f 31 01
	};

	// From the first bytes of a file (at most 16 are looked at).
	HDRFormat DetectHDRFormat(const uint8_t* head, size_t count);
	// From the reader's current position; nothing moves.
	HDRFormat DetectHDRFormat(const IReader& reader);

	// Receives a picture's rows, top row first.
	class IFloatRows
	{
	public:
		virtual ~IFloatRows() = default;
		// The picture's size, before any row; false stops the reader (which then fails without a line of its own).
		virtual bool begin(uint32_t width, uint32_t height) = 0;
		// `count` rows from row `y` on, each `width` pixels of three floats (R, G, B) in linear light.
		virtual void rows(uint32_t y, uint32_t count, const float* rgb) = 0;
	};

	// Reads a Radiance picture (32-bit_rle_rgbe, flat or run-length scanlines, "-Y h +X w" only) from the reader's
	// position into `out`. False after one log line naming the fault.
	bool ReadRadiance(IReader& reader, IFloatRows& out);

	// Linear light to an 8-bit sRGB value: NaN and values up to 0 give 0, 1 and above (and +inf) give 255, the
	// rest the sRGB transfer function, rounded to the nearest code.
	uint8_t LinearToSRGB8(float linear);

	// Keeps the rows as an 8-bit sRGB picture (alpha 255), each value first multiplied by 2^exposure.
	class SRGBImageRows : public IFloatRows
	{
	public:
		explicit SRGBImageRows(double exposure = 0);
		bool begin(uint32_t width, uint32_t height) override;
		void rows(uint32_t y, uint32_t count, const float* rgb) override;
		// The picture; empty when no picture began.
		Image take() { return std::move(m_image); }

	private:
		float m_scale;
		Image m_image;
	};
}
