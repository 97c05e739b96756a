// The DDS file header: the one set of named byte offsets and field values that the DDS codec and the cube-map
// export both build and read headers with. 128 bytes: the magic "DDS " and the 124-byte header, every field a
// little-endian 32-bit word. Only the fields this engine reads or writes are named. Pure data, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include "Base/LittleEndian.hpp"

namespace kvo::dds
{
	inline constexpr size_t kHeaderBytes = 128;

	// Byte offsets of the fields, counted from the magic.
	namespace field
	{
		inline constexpr size_t kMagic = 0;
		inline constexpr size_t kHeaderSize = 4;
		inline constexpr size_t kFlags = 8;
		inline constexpr size_t kHeight = 12;
		inline constexpr size_t kWidth = 16;
		inline constexpr size_t kPitchOrLinearSize = 20;
		inline constexpr size_t kMipMapCount = 28;
		inline constexpr size_t kPixelFormatSize = 76;
		inline constexpr size_t kPixelFormatFlags = 80;
		inline constexpr size_t kFourCC = 84;
		inline constexpr size_t kRGBBitCount = 88;
		inline constexpr size_t kRedMask = 92;
		inline constexpr size_t kGreenMask = 96;
		inline constexpr size_t kBlueMask = 100;
		inline constexpr size_t kAlphaMask = 104;
		inline constexpr size_t kCaps = 108;
		inline constexpr size_t kCaps2 = 112;
		static_assert(kCaps2 + 16 == kHeaderBytes, "caps 2, caps 3, caps 4 and one reserved word end the header");
	}

	inline constexpr uint32_t kMagic = 0x20534444;				// "DDS "
	inline constexpr uint32_t kHeaderSize = 124;
	inline constexpr uint32_t kPixelFormatSize = 32;

	// Header flags.
	inline constexpr uint32_t kFlagsRequired = 0x1007;			// caps, height, width, pixel format
	inline constexpr uint32_t kFlagLinearSize = 0x80000;		// the pitch field holds the top surface's byte count
	inline constexpr uint32_t kFlagMipMapCount = 0x20000;		// the mip count field is valid

	// Pixel format flags.
	inline constexpr uint32_t kPixelFormatAlphaPixels = 0x1;
	inline constexpr uint32_t kPixelFormatFourCC = 0x4;
	inline constexpr uint32_t kPixelFormatRGB = 0x40;

	// Caps and caps 2.
	inline constexpr uint32_t kCapsComplex = 0x8;
	inline constexpr uint32_t kCapsTexture = 0x1000;
	inline constexpr uint32_t kCapsMipMap = 0x400000;
	inline constexpr uint32_t kCaps2CubeMap = 0x200;
	inline constexpr uint32_t kCaps2AllFaces = 0xFC00;			// +X, -X, +Y, -Y, +Z, -Z present

	constexpr uint32_t MakeFourCC(const char (&text)[5])
	{
		return static_cast<uint8_t>(text[0]) | (static_cast<uint8_t>(text[1]) << 8)
			| (static_cast<uint8_t>(text[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
	}
	inline constexpr uint32_t kDXT1 = MakeFourCC("DXT1");
	inline constexpr uint32_t kDXT3 = MakeFourCC("DXT3");
	inline constexpr uint32_t kDXT5 = MakeFourCC("DXT5");
	inline constexpr uint32_t kATI1 = MakeFourCC("ATI1");
	inline constexpr uint32_t kATI2 = MakeFourCC("ATI2");

	// A header being built or read: zero-initialised, fields set and read by offset.
	struct Header
	{
		std::array<uint8_t, kHeaderBytes> bytes{};

		void set(const size_t offset, const uint32_t value) { PutU32LE(bytes.data() + offset, value); }
		uint32_t get(const size_t offset) const { return GetU32LE(bytes.data() + offset); }
	};
}
