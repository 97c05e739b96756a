// The editor's peak memory with the largest faces it takes: the program itself (CubeMapBuilder, headless, driven by
// a script of the headless desktop) drops an 8192 x 8192 picture on each of the six faces, mirrors face 0 (F1),
// sets the size slider to 4096 and exports. The budget is three copies a face (the loaded picture, the shown
// picture, the texture) and one transient face, 19 x 256 MiB; the counters give the peak resident size of that
// run and of a run that only starts and closes (the process's own base: engine, GL driver, fonts, the editor's
// 512 x 512 faces), their difference, and the peak over the budget (both with and without the base). The frames
// in between show six 8192 x 8192 single-level faces and take seconds each on llvmpipe; the run's seconds are
// reported too. One iteration: the faced run takes a few minutes.
// Files go to a folder of their own under the system's temporary folder; the program runs in a copy of the run
// folder made of links (it writes its configuration and log beside itself).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "Base/String.hpp"
#include "Image/Image.hpp"
#include "ProcessRun.hpp"

using namespace kvo;

namespace
{
	namespace fs = std::filesystem;

	constexpr uint32_t kFace = 8192;
	constexpr double kFaceKiB = double(kFace) * kFace * 4 / 1024;

	struct Folder
	{
		fs::path root = fs::temp_directory_path() / ("kelvo-editor-memory-" + std::to_string(::getpid()));
		fs::path run = root / "run";
		fs::path picture = root / "face.png";
		fs::path out = root / "out.dds";
		bool ok = false;
		Folder()
		{
			fs::create_directories(run);
			for (const auto& entry : fs::directory_iterator(fs::path(CUBEMAP_BUILDER_PATH).parent_path()))
			{
				const std::string name = entry.path().filename().string();
				if (name.find("log") != std::string::npos || name == "config.ini") continue;
				fs::create_symlink(entry.path(), run / name);
			}
			// Rows of one colour each: quick to write and to read, and every pixel held all the same.
			Image face(kFace, kFace);
			for (uint32_t y = 0; y < kFace; ++y)
			{
				const Color c(uint8_t(y * 255 / kFace), uint8_t(128 + y % 64), uint8_t(255 - y * 255 / kFace), 255);
				Color* row = face.row(y);
				for (uint32_t x = 0; x < kFace; ++x) row[x] = c;
			}
			ok = face.save(FromUTF8(picture.string()));
		}
		~Folder()
		{
			std::error_code ignored;
			fs::remove_all(root, ignored);
		}
	};

	// The program under a headless script (frame-numbered lines).
	bench::ProcessRun RunEditor(const Folder& folder, const std::string& script)
	{
		const fs::path scriptFile = folder.root / "script.txt";
		std::ofstream(scriptFile) << "0 screen 640 480\n0 extents 3 0 0 0 0\n" << script;
		const std::string program = (folder.run / fs::path(CUBEMAP_BUILDER_PATH).filename()).string();
		return bench::RunProcess({ program }, folder.run.string(),
			{ { "KELVO_PLATFORM", "headless" }, { "SDL_AUDIODRIVER", "dummy" }, { "KELVO_HEADLESS_SCRIPT", scriptFile.string() } });
	}

	void EditorPeakWithSix8192Faces(benchmark::State& state)
	{
		const Folder folder;
		if (!folder.ok) return state.SkipWithError("the 8192 x 8192 picture could not be written");
		// Drops on rows 0..5 (80 pixels a row), F1, the slider's handle dragged to its right end (12: 4096), the
		// save dialog answered and the export button pushed, then the window closed.
		std::string faces;
		for (int k = 0; k < 6; ++k) faces += std::to_string(2 + k) + " drop 10 " + std::to_string(40 + 80 * k) + " " + folder.picture.string() + "\n";
		faces += "8 key 0x70\n9 pointer 534 412\n10 button 1 down\n12 pointer 2000 412\n14 button 1 up\n";
		faces += "16 answer-save " + folder.out.string() + "\n16 pointer 471 448\n18 button 1 down\n20 button 1 up\n26 close\n";
		bench::ProcessRun base, faced;
		for (auto _ : state)
		{
			base = RunEditor(folder, "26 close\n");
			faced = RunEditor(folder, faces);
		}
		std::error_code error;
		const auto written = fs::file_size(folder.out, error);
		if (!base.ok || !faced.ok || error || written != 128 + 6 * 4096ull * 4096 / 2)
		{
			return state.SkipWithError("a run failed or the 4096 export was not written");
		}
		const double budget = 19 * kFaceKiB;
		state.counters["base peak kB"] = base.peakKiB;
		state.counters["faces peak kB"] = faced.peakKiB;
		state.counters["faces over base kB"] = faced.peakKiB - base.peakKiB;
		state.counters["budget kB"] = budget;
		state.counters["peak/budget"] = faced.peakKiB / budget;
		state.counters["(peak-base)/budget"] = (faced.peakKiB - base.peakKiB) / budget;
		state.counters["faces run s"] = faced.seconds;
	}
}

BENCHMARK(EditorPeakWithSix8192Faces)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
