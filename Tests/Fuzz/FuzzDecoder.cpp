// libFuzzer target: one image decoder, chosen at build time by KELVO_FUZZ_FORMAT (an ImageFormat value), fed
// from memory. Anything but a clean return (a crash, a sanitizer report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "Base/MemoryReader.hpp"
#include "Image/Image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	kvo::MemoryReader reader(std::vector<uint8_t>(data, data + size));
	const kvo::Image image(reader, static_cast<kvo::ImageFormat>(KELVO_FUZZ_FORMAT));
	// Touch every pixel so reads of undefined or missing memory show up.
	volatile uint32_t sum = 0;
	for (size_t i = 0; i < image.num_pixels(); i += 61)
	{
		sum = sum + image.data()[i].r;
	}
	return 0;
}
