// Lanczos-4 resampling speed: cv::resize (INTER_LANCZOS4) against kvo::resample on 1 and 2 threads, plus each
// kernel set alone and banded use, for the cube map's 512 → 4096 and 512 → 1024 faces. Counters give target megapixels per
// second; after the run a table gives our speed-ups over cv::resize measured in the same run (medians when
// --benchmark_repetitions is used, which this shared machine needs).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>
#include "Image/Resample.hpp"

using namespace kvo;

namespace
{
	// OursBands and OursCursor: one thread, 16-row bands into one reused band buffer, as an exporter that compresses
	// each band while it is in cache would call them (the whole-image cases also pay for writing the target to
	// memory); separate resampleRows calls recompute up to 7 horizontal rows per band, a cursor none.
	// OursAVX2 and OursPortable: one thread, whole image, kernels limited to AVX2 or to the portable ones.
	enum Kind { kOpenCV, kOurs, kOursAVX2, kOursPortable, kOursBands, kOursCursor };
	const char* const kKindNames[] = { "OpenCV", "Ours", "OursAVX2", "OursPortable", "OursBands", "OursCursor" };
	constexpr uint32_t kBandRows = 16;

	std::vector<Color> Face(uint32_t size)
	{
		// Noise on a gradient: content does not change the arithmetic's cost, but keeps the compiler honest.
		std::mt19937 rng(1);
		std::vector<Color> pixels(size_t(size) * size);
		for (uint32_t i = 0; i < pixels.size(); ++i)
			pixels[i] = Color(uint8_t(i % size + rng() % 16), uint8_t(i / size + rng() % 16), uint8_t(rng()), 255);
		return pixels;
	}

	void Resample(benchmark::State& state, Kind kind)
	{
		const uint32_t src = uint32_t(state.range(0)), dst = uint32_t(state.range(1));
		const unsigned threads = unsigned(state.range(2));
		const std::vector<Color> face = Face(src);
		std::vector<Color> out(size_t(dst) * dst);
		const cv::Mat in{ int(src), int(src), CV_8UC4, const_cast<Color*>(face.data()) };
		cv::Mat target{ int(dst), int(dst), CV_8UC4, out.data() };
		cv::setNumThreads(int(threads));
		for (auto _ : state)
		{
			if (kind == kOpenCV)
				cv::resize(in, target, target.size(), 0, 0, cv::INTER_LANCZOS4);
			else if (kind == kOurs)
				resample::Lanczos4(face.data(), src, src, out.data(), dst, dst, threads);
			else if (kind == kOursAVX2 || kind == kOursPortable)
				resample::Lanczos4Plan(src, src, dst, dst, kind == kOursAVX2 ? resample::Isa::AVX2 : resample::Isa::Portable)
					.resampleRows(face.data(), out.data(), 0, dst);
			else if (kind == kOursBands)
			{
				const resample::Lanczos4Plan plan(src, src, dst, dst);
				for (uint32_t y = 0; y < dst; y += kBandRows)
				{
					plan.resampleRows(face.data(), out.data(), y, y + kBandRows);
					benchmark::DoNotOptimize(out.data());
				}
			}
			else
			{
				const resample::Lanczos4Plan plan(src, src, dst, dst);
				resample::Lanczos4Cursor cursor(plan, face.data());
				for (uint32_t y = 0; y < dst; y += kBandRows)
				{
					cursor.resampleRows(out.data(), y, y + kBandRows);
					benchmark::DoNotOptimize(out.data());
				}
			}
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.counters["MP/s"] = benchmark::Counter(double(dst) * dst * 1e-6 * double(state.iterations()),
			benchmark::Counter::kIsRate);
	}

	void Register()
	{
		for (Kind kind : { kOpenCV, kOurs, kOursAVX2, kOursPortable, kOursBands, kOursCursor })
			for (int dst : { 4096, 1024 })
				for (int threads : { 1, 2 })
				{
					if (kind >= kOursAVX2 && threads == 2)
						continue;
					benchmark::RegisterBenchmark((std::string("Lanczos4/") + kKindNames[kind]).c_str(),
						[kind](benchmark::State& s) { Resample(s, kind); })
						->Args({ 512, dst, threads })->ArgNames({ "src", "dst", "threads" })
						->Unit(benchmark::kMillisecond)->UseRealTime();
				}
	}

	// Keeps each case's time (the median when there are repetitions) for the ratio table.
	class RatioReporter : public benchmark::ConsoleReporter
	{
	public:
		std::map<std::string, double> times;
		void ReportRuns(const std::vector<Run>& runs) override
		{
			for (const Run& run : runs)
				if (run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median")
					times[run.run_name.str()] = run.GetAdjustedRealTime();
			ConsoleReporter::ReportRuns(runs);
		}
	};
}

int main(int argc, char** argv)
{
	Register();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);

	auto time = [&](Kind kind, int dst, int threads) {
		const auto it = reporter.times.find(std::string("Lanczos4/") + kKindNames[kind] + "/src:512/dst:" +
			std::to_string(dst) + "/threads:" + std::to_string(threads) + "/real_time");
		return it == reporter.times.end() ? 0.0 : it->second;
	};
	std::printf("\nSpeed-up over cv::resize 1 thread (same run):\n");
	std::printf("%-10s %14s %14s %10s %10s %10s %10s %22s\n", "target", "ours 1 thread", "ours 2 threads", "AVX2",
		"portable", "bands", "cursor", "ours 2 / OpenCV 2 thr");
	for (int dst : { 4096, 1024 })
	{
		const double cv1 = time(kOpenCV, dst, 1), cv2 = time(kOpenCV, dst, 2);
		const double o1 = time(kOurs, dst, 1), o2 = time(kOurs, dst, 2), p1 = time(kOursPortable, dst, 1);
		const double a1 = time(kOursAVX2, dst, 1);
		const double b1 = time(kOursBands, dst, 1), c1 = time(kOursCursor, dst, 1);
		auto ratio = [](double reference, double ours) { return reference > 0 && ours > 0 ? reference / ours : 0.0; };
		std::printf("512->%-5d %13.2fx %13.2fx %9.2fx %9.2fx %9.2fx %9.2fx %21.2fx\n", dst, ratio(cv1, o1), ratio(cv1, o2),
			ratio(cv1, a1), ratio(cv1, p1), ratio(cv1, b1), ratio(cv1, c1), ratio(cv2, o2));
	}
	benchmark::Shutdown();
	return 0;
}
