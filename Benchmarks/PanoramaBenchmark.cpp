// A panorama of 8192 x 4096 to six 2048 faces written as a cube map: the shipped sampling (app::FacesFromPanorama)
// against the straightforward way (per face a direction map, then cv::remap with linear filtering on OpenCV's
// threads), both followed by the same export (the exact encoder, faces already at the edge length), on two
// threads and taken in turns in one round, so a busy machine slows both alike. The quality of each way's faces
// (before compression) is the PSNR over RGB against a supersampled reference: every texel the mean of 4 x 4
// bilinear samples spread evenly over the texel (16 samples a texel), directions in double precision.
// The panorama is made in code: smooth shading over several scales, hard edges and grain (test::PhotographicImage).
// Each way's processor time (all threads) is reported beside the wall time, and the export's share of ours.
// Limits: about 0.6 GiB of memory; the reference takes some seconds at the start. Run from any folder; the file goes
// to the system's temporary folder.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>
#include <ctime>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "Base/ReplacingFileWriter.hpp"
#include "CubeLayouts.hpp"
#include "CubeMapExport.hpp"
#include "Image/SyntheticImages.hpp"

using namespace kvo;

namespace
{
	constexpr uint32_t kPanoramaHeight = 4096;
	constexpr uint32_t kEdge = 2048;
	constexpr unsigned kThreads = 2;

	const Image& Panorama()
	{
		static const Image image = test::PhotographicImage(2 * kPanoramaHeight, kPanoramaHeight, 77);
		return image;
	}

	String OutputPath()
	{
		return FromUTF8((std::filesystem::temp_directory_path() / "kelvo-panorama-benchmark.dds").string());
	}

	// Runs body(row) for rows 0..count-1 over kThreads threads.
	template <class Body>
	void ForRows(const uint32_t count, const Body& body)
	{
		std::atomic<uint32_t> next{ 0 };
		auto work = [&] {
			for (uint32_t r = next++; r < count; r = next++) body(r);
		};
		std::vector<std::thread> helpers;
		for (unsigned t = 1; t < kThreads; ++t) helpers.emplace_back(work);
		work();
		for (auto& helper : helpers) helper.join();
	}

	// The straightforward way, written out here so that it stays what it is: per face a map of panorama coordinates
	// (one direction per texel centre), then cv::remap with linear filtering (rows wrap around).
	std::array<Image, 6> StraightforwardFaces(const Image& panorama, const uint32_t edge)
	{
		const int w = static_cast<int>(panorama.width()), h = static_cast<int>(panorama.height());
		const cv::Mat source(h, w, CV_8UC4, const_cast<Color*>(panorama.data()));
		std::array<Image, 6> faces;
		cv::Mat mapX(static_cast<int>(edge), static_cast<int>(edge), CV_32FC1), mapY(mapX.size(), CV_32FC1);
		for (int f = 0; f < 6; ++f)
		{
			for (uint32_t y = 0; y < edge; ++y)
			{
				float* xs = mapX.ptr<float>(static_cast<int>(y));
				float* ys = mapY.ptr<float>(static_cast<int>(y));
				const double t = (y + 0.5) * 2.0 / edge - 1;
				for (uint32_t x = 0; x < edge; ++x)
				{
					double u = 0, v = 0;
					app::PanoramaCoordinates(app::CubeDirection(f, (x + 0.5) * 2.0 / edge - 1, t), u, v);
					xs[x] = static_cast<float>(u * w - 0.5);
					ys[x] = static_cast<float>(v * h - 0.5);
				}
			}
			faces[f] = Image(edge, edge);
			cv::Mat out(static_cast<int>(edge), static_cast<int>(edge), CV_8UC4, faces[f].data());
			cv::remap(source, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
		}
		return faces;
	}

	// The reference: each texel the mean of 4 x 4 bilinear samples over its square, in double precision.
	std::array<Image, 6> ReferenceFaces(const Image& panorama, const uint32_t edge)
	{
		constexpr int n = 4;
		const int w = static_cast<int>(panorama.width()), h = static_cast<int>(panorama.height());
		std::array<Image, 6> faces;
		for (auto& face : faces) face = Image(edge, edge);
		ForRows(6 * edge, [&](const uint32_t r) {
			const int f = static_cast<int>(r / edge);
			const uint32_t y = r % edge;
			const double step = 2.0 / edge;
			for (uint32_t x = 0; x < edge; ++x)
			{
				double sum[4] = {};
				for (int j = 0; j < n; ++j)
					for (int i = 0; i < n; ++i)
					{
						double u = 0, v = 0;
						app::PanoramaCoordinates(app::CubeDirection(f, (x + (i + 0.5) / n) * step - 1, (y + (j + 0.5) / n) * step - 1), u, v);
						const double px = u * w - 0.5, py = v * h - 0.5;
						const double fx = std::floor(px), fy = std::floor(py), ax = px - fx, ay = py - fy;
						const int x0 = ((int(fx) % w) + w) % w, x1 = (x0 + 1) % w;
						const int y0 = std::clamp(int(fy), 0, h - 1), y1 = std::clamp(int(fy) + 1, 0, h - 1);
						const Color* c[4] = { &panorama(x0, y0), &panorama(x1, y0), &panorama(x0, y1), &panorama(x1, y1) };
						const double wt[4] = { (1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay };
						for (int k = 0; k < 4; ++k)
						{
							sum[0] += c[k]->r * wt[k];
							sum[1] += c[k]->g * wt[k];
							sum[2] += c[k]->b * wt[k];
						}
					}
				Color& out = faces[f](x, y);
				out = Color(uint8_t(std::lround(sum[0] / (n * n))), uint8_t(std::lround(sum[1] / (n * n))),
					uint8_t(std::lround(sum[2] / (n * n))), 255);
			}
		});
		return faces;
	}

	const std::array<Image, 6>& Reference()
	{
		static const std::array<Image, 6> faces = ReferenceFaces(Panorama(), kEdge);
		return faces;
	}

	// PSNR over RGB of six faces against the reference's.
	double PSNR(const std::array<Image, 6>& faces)
	{
		double squared = 0;
		size_t count = 0;
		for (int f = 0; f < 6; ++f)
		{
			const Image& a = faces[f];
			const Image& b = Reference()[f];
			for (size_t i = 0; i < a.num_pixels(); ++i)
			{
				const Color p = a.data()[i], q = b.data()[i];
				const double dr = p.r - q.r, dg = p.g - q.g, db = p.b - q.b;
				squared += dr * dr + dg * dg + db * db;
			}
			count += 3 * a.num_pixels();
		}
		return 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
	}

	// Processor time of the whole process (every thread, OpenCV's too), in seconds: on a machine shared with other
	// work it shows what each way costs where the wall time shows mostly the share the scheduler gave.
	double ProcessSeconds()
	{
		timespec now{};
		clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
		return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
	}

	void Export(const std::array<Image, 6>& faces)
	{
		app::CubeFaces pointers{};
		for (int k = 0; k < 6; ++k) pointers[k] = &faces[k];
		if (!app::ExportCubeMap(pointers, kEdge, OutputPath(), {}, kThreads).ok()) std::abort();
	}

	// One round: the shipped way, then the straightforward way; the file reaches the page cache only (no fsync).
	void BM_PanoramaToFaces(benchmark::State& state)
	{
		const Image& panorama = Panorama();
		Reference();
		ReplacingFileWriter::SetFlushToDisk(false);
		const int previous = cv::getNumThreads();
		cv::setNumThreads(static_cast<int>(kThreads));
		using Clock = std::chrono::steady_clock;
		Clock::duration ours{}, theirs{}, oursSampling{}, theirsSampling{};
		double oursPSNR = 0, theirsPSNR = 0, oursCPU = 0, theirsCPU = 0, exportCPU = 0;
		for (auto _ : state)
		{
			const double c0 = ProcessSeconds();
			const auto t0 = Clock::now();
			app::LayoutFaces made = app::FacesFromPanorama(panorama, kEdge, kThreads);
			const auto t1 = Clock::now();
			const double c1 = ProcessSeconds();
			Export(made.faces);
			const double c2 = ProcessSeconds();
			const auto t2 = Clock::now();
			const std::array<Image, 6> plain = StraightforwardFaces(panorama, kEdge);
			const auto t3 = Clock::now();
			Export(plain);
			const auto t4 = Clock::now();
			const double c4 = ProcessSeconds();
			oursCPU += c2 - c0;
			theirsCPU += c4 - c2;
			exportCPU += c2 - c1;
			ours += t2 - t0;
			oursSampling += t1 - t0;
			theirs += t4 - t2;
			theirsSampling += t3 - t2;
			oursPSNR = PSNR(made.faces);
			theirsPSNR = PSNR(plain);
		}
		cv::setNumThreads(previous);
		ReplacingFileWriter::SetFlushToDisk(true);
		const double n = static_cast<double>(state.iterations());
		const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
		const double megapixels = 6.0 * kEdge * kEdge / 1e6;
		state.counters["ours MP/s"] = megapixels * n / seconds(ours);
		state.counters["plain MP/s"] = megapixels * n / seconds(theirs);
		state.counters["ours sampling ms"] = 1e3 * seconds(oursSampling) / n;
		state.counters["plain sampling ms"] = 1e3 * seconds(theirsSampling) / n;
		state.counters["plain/ours"] = seconds(theirs) / seconds(ours);
		state.counters["ours cpu s"] = oursCPU / n;
		state.counters["plain cpu s"] = theirsCPU / n;
		state.counters["export cpu s"] = exportCPU / n;
		state.counters["plain/ours cpu"] = theirsCPU / oursCPU;
		state.counters["ours dB"] = oursPSNR;
		state.counters["plain dB"] = theirsPSNR;
	}
}

BENCHMARK(BM_PanoramaToFaces)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3);
BENCHMARK_MAIN();
