// BC1 encoding speed: the scalar reference, each vectorised variant, the shipped encoder on 1 and 2 threads, and
// stb_dxt's normal mode as the outside yardstick, on generated photographic pictures of 1024 and 4096 pixels.
// The high-quality encoder on one thread against the exact encoder and libsquish's cluster fit (linked into this
// benchmark only), with each one's PSNR over RGB beside its rate, decoded both by the engine's decoder ("PSNR") and
// as graphics hardware decodes ("PSNR_hw", the measure the high-quality encoder aims at and its test uses); 1024
// pixels: the cluster fit needs seconds per picture.
// Also the DXT1 decoder and the Auto resize 512 -> 4096 that precedes encoding in the export.
// Rates are megapixels per second; the ratios printed at the end compare benchmarks of the same run, which is what
// counts on a shared machine. stb_dxt is compiled here only, never linked into the engine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <string>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#include <squish.h>

#include "Common/BC1Hardware.hpp"
#include "Base/MemoryReader.hpp"
#include "Image/BC.hpp"
#include "Image/DDS.hpp"
#include "Image/Image.hpp"
#include "Image/SyntheticImages.hpp"

using namespace kvo;

namespace
{
	const Image& Photo(uint32_t size)
	{
		static std::map<uint32_t, Image> cache;
		auto it = cache.find(size);
		if (it == cache.end())
		{
			it = cache.emplace(size, test::PhotographicImage(size, size, 2024)).first;
		}
		return it->second;
	}

	void SetRate(benchmark::State& state, size_t pixels)
	{
		state.counters["MP/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
			benchmark::Counter::kIsRate);
	}

	// PSNR over r, g, b of the blocks decoded by the engine's decoder, or as graphics hardware decodes them.
	double PSNR(const Image& image, const std::vector<uint8_t>& blocks, const bool hardware = false)
	{
		double sum = 0;
		const uint8_t* block = blocks.data();
		for (uint32_t ty = 0; ty < image.height(); ty += 4)
		{
			for (uint32_t tx = 0; tx < image.width(); tx += 4, block += 8)
			{
				Color decoded[16];
				if (hardware)
				{
					test::DecodeBC1Hardware(block, decoded);
				}
				else
				{
					bc::DecodeBC1BlockOpaque(block, decoded, 4);
				}
				for (int k = 0; k < 16; ++k)
				{
					const Color& c = image.row(ty + k / 4)[tx + k % 4];
					const int dr = c.r - decoded[k].r, dg = c.g - decoded[k].g, db = c.b - decoded[k].b;
					sum += dr * dr + dg * dg + db * db;
				}
			}
		}
		return 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(image.num_pixels()) / std::max(sum, 1.0));
	}

	void SetPSNR(benchmark::State& state, const Image& image, const std::vector<uint8_t>& blocks)
	{
		state.counters["PSNR"] = PSNR(image, blocks);
		state.counters["PSNR_hw"] = PSNR(image, blocks, true);
	}

	void EncodeWith(benchmark::State& state, bc::BC1Encoder encoder, uint32_t threads,
		bc::BC1Quality quality = bc::BC1Quality::Exact)
	{
		const Image& image = Photo(uint32_t(state.range(0)));
		if (!bc::IsAvailable(encoder))
		{
			state.SkipWithError("not supported by this CPU");
			return;
		}
		std::vector<uint8_t> out(image.num_pixels() / 2);
		for (auto _ : state)
		{
			bc::EncodeBC1Image(image.data(), image.width(), image.height(), out.data(), 8, { encoder, threads, quality });
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		SetRate(state, image.num_pixels());
		SetPSNR(state, image, out);
	}

	void BC1_Reference(benchmark::State& state) { EncodeWith(state, bc::BC1Encoder::Reference, 1); }
	void BC1_SSE41(benchmark::State& state) { EncodeWith(state, bc::BC1Encoder::SSE41, 1); }
	void BC1_AVX2(benchmark::State& state) { EncodeWith(state, bc::BC1Encoder::AVX2, 1); }
	void BC1_Shipped_1Thread(benchmark::State& state) { EncodeWith(state, bc::BC1Encoder::Auto, 1); }
	void BC1_Shipped_2Threads(benchmark::State& state) { EncodeWith(state, bc::BC1Encoder::Auto, 2); }
	void BC1_HighQuality_1Thread(benchmark::State& state)
	{
		EncodeWith(state, bc::BC1Encoder::Auto, 1, bc::BC1Quality::High);
	}

	void BC1_SquishClusterFit(benchmark::State& state)
	{
		const Image& image = Photo(uint32_t(state.range(0)));
		std::vector<uint8_t> out(image.num_pixels() / 2);
		for (auto _ : state)
		{
			uint8_t* block = out.data();
			for (uint32_t ty = 0; ty < image.height(); ty += 4)
			{
				for (uint32_t tx = 0; tx < image.width(); tx += 4, block += 8)
				{
					uint8_t rgba[64];
					for (int row = 0; row < 4; ++row)
					{
						std::memcpy(rgba + 16 * row, image.row(ty + row) + tx, 16);
					}
					for (int k = 0; k < 16; ++k)
					{
						rgba[4 * k + 3] = 255;
					}
					squish::Compress(rgba, block, squish::kDxt1 | squish::kColourClusterFit);
				}
			}
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		SetRate(state, image.num_pixels());
		SetPSNR(state, image, out);
	}

	void BC1_StbDxtNormal(benchmark::State& state)
	{
		const Image& image = Photo(uint32_t(state.range(0)));
		std::vector<uint8_t> out(image.num_pixels() / 2);
		const uint32_t w = image.width();
		for (auto _ : state)
		{
			uint8_t* block = out.data();
			for (uint32_t ty = 0; ty < image.height(); ty += 4)
			{
				for (uint32_t tx = 0; tx < w; tx += 4, block += 8)
				{
					// stb takes the tile as 16 consecutive RGBA pixels.
					Color tile[16];
					for (int row = 0; row < 4; ++row)
					{
						std::memcpy(tile + 4 * row, image.row(ty + row) + tx, 16);
					}
					stb_compress_dxt_block(block, reinterpret_cast<const unsigned char*>(tile), 0, STB_DXT_NORMAL);
				}
			}
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		SetRate(state, image.num_pixels());
	}

	void BC1_Decode(benchmark::State& state)
	{
		const Image& image = Photo(uint32_t(state.range(0)));
		MemoryReader file = image.encodeDDS(DDSFormat::BC1);
		for (auto _ : state)
		{
			file.setPos(0);
			Image decoded = ddsIO::Decode(file);
			benchmark::DoNotOptimize(decoded.data());
		}
		SetRate(state, image.num_pixels());
	}

	void Resize_Auto_512To4096(benchmark::State& state)
	{
		const Image& source = Photo(512);
		Image target;
		for (auto _ : state)
		{
			source.resizeTo(target, 4096, 4096, Interpolation::Auto);
			benchmark::DoNotOptimize(target.data());
		}
		SetRate(state, size_t(4096) * 4096);	// output pixels
	}

	// Keeps each benchmark's MP/s (the median when repeated) to print the ratios that the goals are stated in.
	class RatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& runs) override
		{
			ConsoleReporter::ReportRuns(runs);
			for (const Run& run : runs)
			{
				const auto it = run.counters.find("MP/s");
				if (it == run.counters.end() || run.error_occurred)
				{
					continue;
				}
				const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
				std::string name = run.run_name.str();
				for (const char* option : { "/min_time:", "/real_time" })
				{
					if (const size_t suffix = name.find(option); suffix != std::string::npos)
					{
						name.erase(suffix);
					}
				}
				if (median || (run.run_type == Run::RT_Iteration && !m_median.count(name)))
				{
					m_rates[name] = it->second.value;
					const auto psnr = run.counters.find("PSNR"), hardware = run.counters.find("PSNR_hw");
					if (psnr != run.counters.end() && hardware != run.counters.end())
					{
						m_psnr[name] = { psnr->second.value, hardware->second.value };
					}
					// Per CPU second as well: on a shared machine a one-thread run waits for the core, and the
					// wait lands on whichever benchmark happens to run then.
					if (run.run_type == Run::RT_Iteration && run.cpu_accumulated_time > 0 && run.real_accumulated_time > 0)
					{
						m_cpuRates[name] = it->second.value * run.real_accumulated_time / run.cpu_accumulated_time;
					}
					if (median)
					{
						m_median[name] = true;
					}
				}
			}
		}

		void PrintRatios() const
		{
			std::printf("\nRatios (MP/s, same run%s):\n", m_median.empty() ? "" : ", medians");
			for (const char* size : { "1024", "4096" })
			{
				const auto rate = [&](const std::string& name) {
					const auto it = m_rates.find(name + "/" + size);
					return it == m_rates.end() ? 0.0 : it->second;
				};
				const double stb = rate("BC1_StbDxtNormal"), one = rate("BC1_Shipped_1Thread"),
							 two = rate("BC1_Shipped_2Threads"), reference = rate("BC1_Reference");
				if (stb > 0 && one > 0)
				{
					std::printf("  %s: shipped 1 thread / stb_dxt normal = %.2f (goal >= 5)\n", size, one / stb);
				}
				if (one > 0 && two > 0)
				{
					std::printf("  %s: shipped 2 threads / 1 thread      = %.2f (goal >= 1.8)\n", size, two / one);
				}
				if (reference > 0 && one > 0)
				{
					std::printf("  %s: shipped 1 thread / reference      = %.2f\n", size, one / reference);
				}
				if (reference > 0 && stb > 0)
				{
					std::printf("  %s: reference / stb_dxt normal        = %.2f\n", size, reference / stb);
				}
			}
			const auto at1024 = [&](const std::string& name) {
				const auto it = m_rates.find(name + "/1024");
				return it == m_rates.end() ? 0.0 : it->second;
			};
			const double high = at1024("BC1_HighQuality_1Thread"), squish = at1024("BC1_SquishClusterFit"),
						 exact = at1024("BC1_Shipped_1Thread");
			const auto cpuAt1024 = [&](const std::string& name) {
				const auto it = m_cpuRates.find(name + "/1024");
				return it == m_cpuRates.end() ? 0.0 : it->second;
			};
			std::printf("  1024, one thread:         MP/s  MP/CPU-s   PSNR (engine decoder, hardware decode)\n");
			for (const auto& [label, name] : { std::pair("exact (shipped)", "BC1_Shipped_1Thread"),
					 std::pair("high quality", "BC1_HighQuality_1Thread"), std::pair("squish cluster fit", "BC1_SquishClusterFit") })
			{
				const auto it = m_psnr.find(std::string(name) + "/1024");
				if (at1024(name) > 0 && it != m_psnr.end())
				{
					std::printf("    %-20s %9.3f %9.3f   %.3f, %.3f\n", label, at1024(name), cpuAt1024(name), it->second.first,
						it->second.second);
				}
			}
			const double highCpu = cpuAt1024("BC1_HighQuality_1Thread"), squishCpu = cpuAt1024("BC1_SquishClusterFit"),
						 exactCpu = cpuAt1024("BC1_Shipped_1Thread");
			if (highCpu > 0 && squishCpu > 0 && exactCpu > 0)
			{
				std::printf("  1024 per CPU second: high / squish = %.1f, exact / high = %.1f\n", highCpu / squishCpu,
					exactCpu / highCpu);
			}
			if (high > 0 && squish > 0)
			{
				std::printf("  1024: high quality / squish cluster fit = %.1f (goal >= 50)\n", high / squish);
			}
			if (high > 0 && exact > 0)
			{
				std::printf("  1024: exact 1 thread / high quality     = %.1f (goal <= 3)\n", exact / high);
			}
			std::printf("  shipped encoder variant on this CPU: %s\n",
				bc::ResolveEncoder(bc::BC1Encoder::Auto) == bc::BC1Encoder::AVX2 ? "AVX2"
				: bc::ResolveEncoder(bc::BC1Encoder::Auto) == bc::BC1Encoder::SSE41 ? "SSE4.1" : "reference");
		}

	private:
		std::map<std::string, double> m_rates;
		std::map<std::string, bool> m_median;
		std::map<std::string, std::pair<double, double>> m_psnr;	// engine decoder, hardware decode
		std::map<std::string, double> m_cpuRates;					// MP per CPU second
	};
}

BENCHMARK(BC1_Reference)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BC1_StbDxtNormal)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BC1_SSE41)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BC1_AVX2)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BC1_Shipped_1Thread)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BC1_Shipped_2Threads)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BC1_HighQuality_1Thread)->Arg(1024)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BC1_SquishClusterFit)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BC1_Decode)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Resize_Auto_512To4096)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
	{
		return 1;
	}
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios();
	benchmark::Shutdown();
	return 0;
}
