// DDS container codec: single 2D surfaces, uncompressed 32-bit RGBA or BC1/BC2/BC3 blocks.
// Only the top-level surface is handled; mip levels in files are ignored, cube maps and volumes are refused.
#pragma once

#include "Image/Image.hpp"
#include "Base/IReader.hpp"

namespace kvo::ddsIO
{
	// Decodes one DDS file from the reader's current position; the empty image when unsupported or damaged.
	Image Decode(IReader& reader);

	// Writes one DDS file: 128 header bytes, then the surface data. Block formats need sizes that are multiples
	// of 4 (otherwise logs and returns false, writing nothing). True when the writer took every byte.
	bool Encode(const Image& image, IWriter& writer, DDSFormat format);
}
