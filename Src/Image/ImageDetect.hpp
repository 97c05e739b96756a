// Which file format a stream or a file name holds. Content decides from the first 16 bytes; only TGA (which has
// no magic) and PPM are also recognised from a name, so a bare reader (empty name) never yields TGA.
#pragma once

#include "Image/Image.hpp"
#include "Base/IReader.hpp"
#include "Base/String.hpp"

namespace kvo
{
	// Number of leading bytes detection looks at; shorter streams are Unknown.
	inline constexpr int64_t kImageDetectBytes = 16;

	// Detects from the first 16 bytes at the reader's position (nothing moves) and the name.
	ImageFormat DetectImageFormat(const IReader& reader, StringView name);

	// The same test over 16 bytes already in memory.
	ImageFormat DetectImageFormat(const uint8_t (&head)[16], StringView name);

	// The format a file name's extension asks for when saving (text after the last '.', any case); Unknown when
	// there is no '.' or the extension is not one of ours.
	ImageFormat ImageFormatFromExtension(StringView path);
}
