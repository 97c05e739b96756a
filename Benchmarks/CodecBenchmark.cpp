// Load and save time of a 4096 x 4096 picture as PNG and JPEG, through Image and, as the reference measured in the
// same run, through the libraries' own simplest interfaces (libpng's simplified API, TurboJPEG straight into a
// buffer). The ratio shows what our path costs on top of the library: ideally nothing, since pixels go straight
// between the library and the image.
#include <chrono>
#include <cmath>
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>
#include "Base/MemoryReader.hpp"
#include "Image/Image.hpp"

using namespace kvo;

namespace
{
	constexpr uint32_t kSize = 4096;

	// Photograph-like content: smooth colour fields with fine detail and mild noise, opaque.
	const Image& Picture()
	{
		static const Image image = [] {
			Image p(kSize, kSize);
			uint32_t noise = 12345;
			for (uint32_t y = 0; y < kSize; ++y)
			{
				for (uint32_t x = 0; x < kSize; ++x)
				{
					noise = noise * 1664525u + 1013904223u;
					const int n = static_cast<int>(noise >> 29) - 4;
					const double wave = 40.0 * std::sin(x * 0.013) * std::cos(y * 0.021);
					auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
					p(x, y) = Color(clamp(x / 16.0 + wave + n), clamp(y / 16.0 - wave + n), clamp(128 + wave * 1.5 + n), 255);
				}
			}
			return p;
		}();
		return image;
	}

	std::vector<uint8_t> Bytes(MemoryReader reader)
	{
		std::vector<uint8_t> bytes(static_cast<size_t>(reader.size()));
		reader.read(bytes.data(), reader.size());
		return bytes;
	}

	void BM_PNGSave(benchmark::State& state)
	{
		for (auto _ : state) benchmark::DoNotOptimize(Picture().encodePNG(248));
	}

	void BM_PNGSaveReference(benchmark::State& state)
	{
		for (auto _ : state)
		{
			png_image image{};
			image.version = PNG_IMAGE_VERSION;
			image.width = kSize;
			image.height = kSize;
			image.format = PNG_FORMAT_RGBA;
			png_alloc_size_t size = 0;
			png_image_write_get_memory_size(image, size, 0, Picture().data(), 0, nullptr);
			std::vector<uint8_t> out(size);
			png_image_write_to_memory(&image, out.data(), &size, 0, Picture().data(), 0, nullptr);
			benchmark::DoNotOptimize(out.data());
		}
	}

	// Both loads read the same bytes in memory (no copy of the file per round) and write into a fresh picture's
	// buffer, as Image's own load does: the ratio is the decoder's cost over libpng's and nothing else.
	void BM_PNGLoad(benchmark::State& state)
	{
		MemoryReader reader = Picture().encodePNG(248);
		state.counters["file MB"] = reader.size() / 1e6;
		for (auto _ : state)
		{
			reader.setPos(0);
			benchmark::DoNotOptimize(Image(reader, ImageFormat::PNG).data());
		}
	}

	void BM_PNGLoadReference(benchmark::State& state)
	{
		const std::vector<uint8_t> file = Bytes(Picture().encodePNG(248));
		for (auto _ : state)
		{
			png_image image{};
			image.version = PNG_IMAGE_VERSION;
			png_image_begin_read_from_memory(&image, file.data(), file.size());
			image.format = PNG_FORMAT_RGBA;
			Image pixels(image.width, image.height);
			png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
			benchmark::DoNotOptimize(pixels.data());
		}
	}

	// The two loads above taken in turns within one round, so a busy machine slows both alike; "ratio" is ours over
	// libpng's (the goal: at most 1.05).
	void BM_PNGLoadRatio(benchmark::State& state)
	{
		MemoryReader reader = Picture().encodePNG(248);
		const uint8_t* bytes = reader.data();
		const size_t size = static_cast<size_t>(reader.size());
		using Clock = std::chrono::steady_clock;
		Clock::duration ours{}, theirs{};
		for (auto _ : state)
		{
			const auto t0 = Clock::now();
			reader.setPos(0);
			benchmark::DoNotOptimize(Image(reader, ImageFormat::PNG).data());
			const auto t1 = Clock::now();
			png_image image{};
			image.version = PNG_IMAGE_VERSION;
			png_image_begin_read_from_memory(&image, bytes, size);
			image.format = PNG_FORMAT_RGBA;
			Image pixels(image.width, image.height);
			png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
			benchmark::DoNotOptimize(pixels.data());
			const auto t2 = Clock::now();
			ours += t1 - t0;
			theirs += t2 - t1;
		}
		const double n = static_cast<double>(state.iterations());
		state.counters["ours ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
		state.counters["libpng ms"] = std::chrono::duration<double, std::milli>(theirs).count() / n;
		state.counters["ratio"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(theirs).count();
	}

	void BM_JPEGSave(benchmark::State& state)
	{
		for (auto _ : state) benchmark::DoNotOptimize(Picture().encodeJPEG(90));
	}

	void BM_JPEGSaveReference(benchmark::State& state)
	{
		tjhandle tj = tjInitCompress();
		for (auto _ : state)
		{
			unsigned char* out = nullptr;
			unsigned long size = 0;
			tjCompress2(tj, reinterpret_cast<const unsigned char*>(Picture().data()), kSize, kSize * 4, kSize, TJPF_RGBX, &out, &size,
				TJSAMP_420, 90, 0);
			benchmark::DoNotOptimize(out);
			tjFree(out);
		}
		tjDestroy(tj);
	}

	void BM_JPEGLoad(benchmark::State& state)
	{
		const std::vector<uint8_t> file = Bytes(Picture().encodeJPEG(90));
		state.counters["file MB"] = file.size() / 1e6;
		for (auto _ : state)
		{
			MemoryReader reader{ std::vector<uint8_t>(file) };
			benchmark::DoNotOptimize(Image(reader, ImageFormat::JPEG).data());
		}
	}

	void BM_JPEGLoadReference(benchmark::State& state)
	{
		const std::vector<uint8_t> file = Bytes(Picture().encodeJPEG(90));
		tjhandle tj = tjInitDecompress();
		for (auto _ : state)
		{
			std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
			tjDecompress2(tj, file.data(), file.size(), pixels.data(), kSize, kSize * 4, kSize, TJPF_RGBA, 0);
			benchmark::DoNotOptimize(pixels.data());
		}
		tjDestroy(tj);
	}
}

BENCHMARK(BM_PNGLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PNGLoadReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PNGLoadRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8)->Repetitions(3);
BENCHMARK(BM_PNGSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PNGSaveReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGLoadReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGSaveReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
