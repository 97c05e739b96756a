// Cube-map export end to end: six 512 x 512 photographic faces to 1024 and 4096, the shipped exporter against the
// plain face-after-face way (copy, cv::resize, block compression, write) measured in the same run.
// Run from any folder; files go to the system's temporary folder. Peak memory: run one export alone under
// /usr/bin/time -v (see --benchmark_filter) and read "Maximum resident set size".
#include <benchmark/benchmark.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "Base/BinaryWriter.hpp"
#include "Base/ReplacingFileWriter.hpp"
#include "CubeMapExport.hpp"
#include "Image/BC.hpp"
#include "Image/SyntheticImages.hpp"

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

	String OutputPath()
	{
		return FromUTF8((std::filesystem::temp_directory_path() / "kelvo-export-benchmark.dds").string());
	}

	// The plain way, written out here so it stays what it is whatever the exporter becomes: a full-size copy
	// resampled by cv::resize, then the scalar block encoder over `threads` threads, then the write.
	void PlainExport(const app::CubeFaces& faces, const uint32_t edge, const unsigned threads)
	{
		BinaryWriter writer(OutputPath(), BinaryWriter::kCreate);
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

BENCHMARK(BM_PlainExport)->ArgsProduct({ { 1024, 4096 }, { 1, 2 } })->ArgNames({ "edge", "threads" })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->ArgsProduct({ { 1024, 4096 }, { 1, 2 }, { 0 } })->ArgNames({ "edge", "threads", "flush" })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->ArgsProduct({ { 4096 }, { 2 }, { 0, 1 } })->ArgNames({ "edge", "threads", "flush" })->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
