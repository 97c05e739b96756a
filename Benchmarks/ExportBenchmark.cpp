// Cube-map export end to end: six 512 x 512 photographic faces to 1024 and 4096, the shipped exporter against the
// plain face-after-face way (copy, cv::resize, block compression, write) measured in the same run. Six 4096 faces
// exported at 4096 without and with mip chains, in turns (BM_MipChains: the chains' cost as a ratio, in wall and in
// processor time), and the chain's parts on one thread (BM_MipChainParts: level 1's halving by each row kernel against
// the face's blocks). And whole
// processes from six 4096 x 4096 files (BM_LargeFaces): cubemap-export against today's way in one process (the
// faces loaded one after the other, then the export) and the straightforward one (libpng's simple interface or
// TurboJPEG, cv::resize, the exact block encoder on two threads), taken in turns; the counters give each one's
// seconds (wall and processor) and peak memory and the wall-time ratios. On a machine shared with other
// work the wall-time ratios understate the parallel loading: the scheduler shares the cores between sessions
// (autogroups), not threads, so a busy neighbour caps this process's threads at its session's share. Run from
// any folder; files go to the system's temporary folder. Peak memory of the in-process exports: run one alone
// under /usr/bin/time -v (see --benchmark_filter).
#include <benchmark/benchmark.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <png.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "Base/BinaryReader.hpp"
#include "Base/BinaryWriter.hpp"
#include "Base/MemoryReader.hpp"
#include "Base/ReplacingFileWriter.hpp"
#include "CubeMapExport.hpp"
#include "Base/CpuFeatures.hpp"
#include "Image/BC.hpp"
#include "Image/Halve/HalveKernels.hpp"
#include "Image/Halving.hpp"
#include "Image/ImageDetect.hpp"
#include "Image/SyntheticImages.hpp"
#include "ProcessRun.hpp"

using namespace kvo;

namespace
{
	struct Faces
	{
		std::array<Image, 6> images;
		app::CubeFaces faces{};
		Faces()
		{
			for (int k = 0; k < 6; ++k)
			{
				images[k] = test::PhotographicImage(512, 512, 100 + k);
				faces[k] = &images[k];
			}
		}
	};

	const Faces& SharedFaces()
	{
		static const Faces faces;
		return faces;
	}

	double CPUSeconds(const clockid_t clock)
	{
		timespec t{};
		clock_gettime(clock, &t);
		return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
	}
	double ProcessCPUSeconds() { return CPUSeconds(CLOCK_PROCESS_CPUTIME_ID); }
	double ThreadCPUSeconds() { return CPUSeconds(CLOCK_THREAD_CPUTIME_ID); }

	String OutputPath()
	{
		return FromUTF8((std::filesystem::temp_directory_path() / "kelvo-export-benchmark.dds").string());
	}

	// The plain way, written out here so it stays what it is whatever the exporter becomes: a full-size copy
	// resampled by cv::resize, then the scalar block encoder over `threads` threads, then the write.
	void PlainExport(const app::CubeFaces& faces, const uint32_t edge, const unsigned threads, const String& path = OutputPath())
	{
		BinaryWriter writer(path, BinaryWriter::kCreate);
		const auto header = app::CubeMapHeader(edge);
		writer.write(header.data(), header.size());
		std::vector<uint8_t> buffer(app::CubeFaceBytes(edge));
		for (const Image* face : faces)
		{
			Image copy(edge, edge);
			const cv::Mat src(static_cast<int>(face->height()), static_cast<int>(face->width()), CV_8UC4, const_cast<Color*>(face->data()));
			cv::Mat dst(static_cast<int>(edge), static_cast<int>(edge), CV_8UC4, copy.data());
			const auto interpolation = Image::ResolveAuto(face->width(), face->height(), edge, edge);
			cv::resize(src, dst, dst.size(), 0, 0, static_cast<int>(interpolation));
			bc::EncodeBC1Image(copy.data(), edge, edge, buffer.data(), 8, { bc::BC1Encoder::Reference, threads });
			writer.write(buffer.data(), static_cast<int64_t>(buffer.size()));
		}
	}

	void BM_PlainExport(benchmark::State& state)
	{
		const auto edge = static_cast<uint32_t>(state.range(0));
		const auto threads = static_cast<unsigned>(state.range(1));
		const int previous = cv::getNumThreads();
		cv::setNumThreads(static_cast<int>(threads));
		for (auto _ : state)
		{
			PlainExport(SharedFaces().faces, edge, threads);
		}
		cv::setNumThreads(previous);
		state.SetItemsProcessed(state.iterations() * 6 * int64_t(edge) * edge);
	}

	// flush 0: the file reaches the page cache only, as the plain way's does, so the two compare work for work;
	// flush 1: as shipped, with the fsync of the file and its folder that make the result survive a power cut.
	void BM_Export(benchmark::State& state)
	{
		const auto edge = static_cast<uint32_t>(state.range(0));
		const auto threads = static_cast<unsigned>(state.range(1));
		ReplacingFileWriter::SetFlushToDisk(state.range(2) != 0);
		for (auto _ : state)
		{
			const auto result = app::ExportCubeMap(SharedFaces().faces, edge, OutputPath(), {}, threads);
			if (!result.ok())
			{
				state.SkipWithError("export failed");
			}
		}
		ReplacingFileWriter::SetFlushToDisk(true);
		state.SetItemsProcessed(state.iterations() * 6 * int64_t(edge) * edge);
	}
}

namespace
{
	// Six different 4096 x 4096 photographic faces exported at 4096 through the streamed export, without and with
	// mip chains, taken in turns in one round (the faces handed over already loaded, copied outside the timing; the
	// file reaches the page cache only). "chains/plain" is the cost of the chains (the goal: at most 1.4).
	void BM_MipChains(benchmark::State& state)
	{
		constexpr uint32_t kEdge = 4096;
		static const std::array<Image, 6> sources = [] {
			std::array<Image, 6> images;
			for (int k = 0; k < 6; ++k) images[k] = test::PhotographicImage(kEdge, kEdge, 300 + k);
			return images;
		}();
		ReplacingFileWriter::SetFlushToDisk(false);
		using Clock = std::chrono::steady_clock;
		Clock::duration took[2] = {};
		double cpu[2] = {};
		std::array<Image, 6> copies;
		for (auto _ : state)
		{
			for (const bool mipmaps : { false, true })
			{
				state.PauseTiming();
				copies = sources;
				state.ResumeTiming();
				app::FaceStream stream;
				stream.load = [&](const int k, Image& image, String&, const std::atomic<bool>&) {
					image = std::move(copies[k]);
					return true;
				};
				stream.threads = 2;
				stream.mipmaps = mipmaps;
				const auto t0 = Clock::now();
				const double cpu0 = ProcessCPUSeconds();
				if (!app::ExportCubeMapStreamed(stream, kEdge, OutputPath()).ok())
				{
					state.SkipWithError("export failed");
				}
				cpu[mipmaps] += ProcessCPUSeconds() - cpu0;
				took[mipmaps] += Clock::now() - t0;
			}
		}
		ReplacingFileWriter::SetFlushToDisk(true);
		const double n = static_cast<double>(state.iterations());
		const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
		const double megapixels = 6.0 * kEdge * kEdge / 1e6;
		state.counters["plain ms"] = 1e3 * seconds(took[0]) / n;
		state.counters["chains ms"] = 1e3 * seconds(took[1]) / n;
		state.counters["plain MP/s"] = megapixels * n / seconds(took[0]);
		state.counters["chains MP/s"] = megapixels * 4 / 3 * n / seconds(took[1]);	// every level's pixels
		state.counters["chains/plain"] = seconds(took[1]) / seconds(took[0]);
		state.counters["plain cpu ms"] = 1e3 * cpu[0] / n;
		state.counters["chains cpu ms"] = 1e3 * cpu[1] / n;
		state.counters["chains/plain cpu"] = cpu[1] / cpu[0];
	}

	// The parts of a chain's cost on one thread, in processor time (which the neighbours' load moves less than wall
	// time): one 4096 photographic face's blocks, and its halving to 2048 (level 1, three quarters of a chain's
	// pixels) by Halving (the table made once, the widest row) and by each row the processor has, in turns. "x/blocks" is a halving's time as a
	// fraction of the face's blocks, the part of a plain export's work that level 1's halving adds.
	void BM_MipChainParts(benchmark::State& state)
	{
		constexpr uint32_t kEdge = 4096, kHalf = kEdge / 2;
		static const Image face = test::PhotographicImage(kEdge, kEdge, 300);
		std::vector<uint8_t> blocks(app::CubeFaceBytes(kEdge));
		Image level(kHalf, kHalf, Color(0, 0, 0, 0));	// touched here: no page faults in the timings
		// Halving's table for an even width: output i blends columns 2i and 2i + 1, by weight i / (kHalf - 1) here.
		std::vector<uint32_t> columns(2 * size_t(kHalf));
		std::vector<float> weights(kHalf);
		for (uint32_t i = 0; i < kHalf; ++i)
		{
			columns[2 * i] = 2 * i;
			columns[2 * i + 1] = 2 * i + 1;
			weights[i] = float(i) / float(kHalf - 1);
		}
		struct Part
		{
			const char* name;
			bool available;
			halve::detail::RowFn row;	// null: Halving, as the export halves
		};
		const Part parts[] = {
			{ "halved", true, nullptr },
			{ "portable", true, halve::detail::RowPortable },
			{ "AVX2", cpu::HasAVX2(), halve::detail::RowAVX2 },
			{ "AVX-512", cpu::HasAVX512(), halve::detail::RowAVX512 },
		};
		double blockSeconds = 0;
		double partSeconds[std::size(parts)] = {};
		for (auto _ : state)
		{
			double t0 = ThreadCPUSeconds();
			bc::EncodeBC1Image(face.data(), kEdge, kEdge, blocks.data(), 8, { bc::BC1Encoder::Auto, 1 });
			blockSeconds += ThreadCPUSeconds() - t0;
			for (size_t p = 0; p < std::size(parts); ++p)
			{
				if (!parts[p].available)
				{
					continue;
				}
				t0 = ThreadCPUSeconds();
				if (parts[p].row == nullptr)
				{
					const Halving halving(kEdge, kEdge);
					halving.picture(face, level);
				}
				else
				{
					for (uint32_t j = 0; j < kHalf; ++j)
					{
						parts[p].row(reinterpret_cast<const uint8_t*>(face.row(2 * j)),
							reinterpret_cast<const uint8_t*>(face.row(2 * j + 1)), columns.data(), weights.data(),
							float(j) / float(kHalf - 1), reinterpret_cast<uint8_t*>(level.row(j)), 0, kHalf);
					}
				}
				partSeconds[p] += ThreadCPUSeconds() - t0;
			}
			benchmark::DoNotOptimize(level.data());
		}
		const double n = static_cast<double>(state.iterations());
		state.counters["blocks ms"] = 1e3 * blockSeconds / n;
		for (size_t p = 0; p < std::size(parts); ++p)
		{
			if (parts[p].available)
			{
				state.counters[std::string(parts[p].name) + " ms"] = 1e3 * partSeconds[p] / n;
				state.counters[std::string(parts[p].name) + "/blocks"] = partSeconds[p] / blockSeconds;
			}
		}
	}
}

namespace
{
	// The files of the whole-process runs: six different 4096 x 4096 photographic faces as PNG and as JPEG q92.
	struct LargeFiles
	{
		std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelvo-export-benchmark-faces";
		std::vector<std::string> png, jpeg;
		LargeFiles()
		{
			std::filesystem::create_directories(folder);
			for (int k = 0; k < 6; ++k)
			{
				png.push_back((folder / ("face" + std::to_string(k) + ".png")).string());
				jpeg.push_back((folder / ("face" + std::to_string(k) + ".jpg")).string());
				if (std::filesystem::exists(png.back()) && std::filesystem::exists(jpeg.back()))
				{
					continue;	// made by an earlier run
				}
				const Image face = test::PhotographicImage(4096, 4096, 200 + k);
				face.save(FromUTF8(png.back()));
				MemoryReader jpegBytes = face.encodeJPEG(92);
				BinaryWriter writer(FromUTF8(jpeg.back()), BinaryWriter::kCreate);
				writer.write(jpegBytes.data(), jpegBytes.size());
			}
		}
	};

	const LargeFiles& Files()
	{
		static const LargeFiles files;
		return files;
	}

	// The straightforward load: libpng's simple interface, or TurboJPEG, straight into the picture.
	Image PlainLoad(const std::string& path)
	{
		BinaryReader file(FromUTF8(path));
		std::vector<uint8_t> bytes(static_cast<size_t>(file.size()));
		file.read(bytes.data(), file.size());
		if (bytes.size() > 8 && png_sig_cmp(bytes.data(), 0, 8) == 0)
		{
			png_image image{};
			image.version = PNG_IMAGE_VERSION;
			png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
			image.format = PNG_FORMAT_RGBA;
			Image picture(image.width, image.height);
			png_image_finish_read(&image, nullptr, picture.data(), 0, nullptr);
			return picture;
		}
		tjhandle tj = tjInitDecompress();
		int width = 0, height = 0, subsampling = 0, colours = 0;
		tjDecompressHeader3(tj, bytes.data(), bytes.size(), &width, &height, &subsampling, &colours);
		Image picture(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
		tjDecompress2(tj, bytes.data(), bytes.size(), reinterpret_cast<uint8_t*>(picture.data()), width, width * 4, height, TJPF_RGBA, 0);
		tjDestroy(tj);
		return picture;
	}

	// A child process of this program: "sequential" loads the faces one after the other through Image and exports
	// (cubemap-export before its faces loaded in parallel), "plain" the straightforward way. Returns the exit status.
	int RunChild(const std::string& mode, const uint32_t edge, const std::string& out, char** files)
	{
		std::array<Image, 6> images;
		app::CubeFaces faces{};
		for (int k = 0; k < 6; ++k)
		{
			images[k] = (mode == "plain") ? PlainLoad(files[k]) : Image(FromUTF8(files[k]));
			if (images[k].isEmpty()) return 1;
			faces[k] = &images[k];
		}
		if (mode == "plain")
		{
			cv::setNumThreads(2);
			PlainExport(faces, edge, 2, FromUTF8(out));
			return 0;
		}
		return app::ExportCubeMap(faces, edge, FromUTF8(out)).ok() ? 0 : 1;
	}

	// range(0): 0 PNG, 1 JPEG; range(1): the edge. Each round runs the three ways once, in turns.
	void BM_LargeFaces(benchmark::State& state)
	{
		const std::vector<std::string>& files = state.range(0) == 0 ? Files().png : Files().jpeg;
		const std::string edge = std::to_string(state.range(1));
		const std::string out = ToUTF8(OutputPath());
		const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
		const char* names[3] = { "tool", "sequential", "plain" };
		double seconds[3] = {}, cpu[3] = {}, peak[3] = {};
		for (auto _ : state)
		{
			for (int way = 0; way < 3; ++way)
			{
				std::vector<std::string> argv = (way == 0)
					? std::vector<std::string>{ CUBEMAP_EXPORT_PATH, "--quiet", "--size", edge, "-o", out }
					: std::vector<std::string>{ self, "--child", names[way], edge, out };
				argv.insert(argv.end(), files.begin(), files.end());
				const bench::ProcessRun run = bench::RunProcess(argv);
				if (!run.ok)
				{
					state.SkipWithError((std::string(names[way]) + " failed").c_str());
					return;
				}
				seconds[way] += run.seconds;
				cpu[way] += run.cpuSeconds;
				peak[way] = std::max(peak[way], run.peakKiB / 1024);
			}
		}
		const double n = static_cast<double>(state.iterations());
		for (int way = 0; way < 3; ++way)
		{
			state.counters[std::string(names[way]) + " s"] = seconds[way] / n;
			state.counters[std::string(names[way]) + " MiB"] = peak[way];
			state.counters[std::string(names[way]) + " cpu s"] = cpu[way] / n;
		}
		state.counters["sequential/tool"] = seconds[1] / seconds[0];
		state.counters["plain/tool"] = seconds[2] / seconds[0];
	}
}

BENCHMARK(BM_PlainExport)->ArgsProduct({ { 1024, 4096 }, { 1, 2 } })->ArgNames({ "edge", "threads" })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->ArgsProduct({ { 1024, 4096 }, { 1, 2 }, { 0 } })->ArgNames({ "edge", "threads", "flush" })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->ArgsProduct({ { 4096 }, { 2 }, { 0, 1 } })->ArgNames({ "edge", "threads", "flush" })->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_MipChains)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_MipChainParts)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

BENCHMARK(BM_LargeFaces)->ArgsProduct({ { 0 }, { 1024, 4096 } })->Args({ 1, 1024 })->ArgNames({ "jpeg", "edge" })
	->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
	if (argc == 11 && std::strcmp(argv[1], "--child") == 0)
	{
		return RunChild(argv[2], static_cast<uint32_t>(std::stoul(argv[3])), argv[4], argv + 5);
	}
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
	{
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
