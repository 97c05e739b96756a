// OpenEXR pictures through the OpenEXR library (its own library here, KelvoImageEXR, linked only by the programs and
// tests that read them). The data window is the picture (the display window is ignored); the channels R, G, B (A
// ignored) or else Y (grey) are read, half, float or unsigned, as floats in bands of rows.
// Limits: width and height 1..kMaxImageSize, checked by the library from the header before pixel buffers are made;
// sub-sampled channels and deep pictures are refused. Nothing the library throws leaves ReadOpenEXR.
// Threads: any; the library may decompress on its own global thread pool.
#pragma once

#include "Base/IReader.hpp"
#include "Image/HDRFile.hpp"

namespace kvo
{
	// Reads an OpenEXR picture from the reader's position into `out`. False after one log line naming the fault.
	bool ReadOpenEXR(IReader& reader, IFloatRows& out);
}
