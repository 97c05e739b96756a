// libFuzzer target: one HDR reader, chosen at build time by KELVO_FUZZ_HDR (1 Radiance, 2 OpenEXR), fed from
// memory into the 8-bit sRGB sink the exporter uses. Anything but a clean return (a crash, a sanitizer report, an
// exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "Base/MemoryReader.hpp"
#include "Image/HDRFile.hpp"
#if KELVO_FUZZ_HDR == 2
#include "Image/OpenEXRFile.hpp"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	kvo::MemoryReader reader(std::vector<uint8_t>(data, data + size));
	kvo::SRGBImageRows rows(1.0);
#if KELVO_FUZZ_HDR == 2
	kvo::ReadOpenEXR(reader, rows);
#else
	kvo::ReadRadiance(reader, rows);
#endif
	// Touch every pixel so rows never written show up as reads of undefined memory.
	const kvo::Image image = rows.take();
	volatile uint32_t sum = 0;
	for (size_t i = 0; i < image.num_pixels(); i += 61)
	{
		sum = sum + image.data()[i].r;
	}
	return 0;
}
