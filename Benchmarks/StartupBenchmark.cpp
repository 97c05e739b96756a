// The editor's start-up to its first presented frame, and its export from the button against app::ExportCubeMap
// alone (llvmpipe, headless desktop). Each measurement is a fresh process: this program starts itself with
// --child, which runs the engine with the program's own Main steps (fonts registered, the editor scene, the frame
// loop) and writes the moments it passes into a report file; the parent reads them back.
//   StartupToFirstFrame/cold|warm: exec to Main (engine start: window, GL context, shaders, services), fonts ("Large"
//     and "Small" made), faces (the scene's init: six labelled 512 x 512 faces and their textures), the first
//     frame recorded, the first frame presented (the driver compiles each program for the state it first meets);
//     cold with an empty Mesa shader cache, warm with one filled by an earlier run. No splash (its fades sleep)
//     and the headless desktop answers the software-rendering box at once. cpu_ms is the processor time of all
//     the child's threads up to the first present (the figure to trust on a loaded machine; the wall time is
//     the goal's).
//   GLContextAlone: the EGL context and device by themselves, to split the engine start.
//   EditorExport/1024|4096: MainScene::exportCubeMap (the dialog's scripted answer, the export, the message)
//     against app::ExportCubeMap of the same faces to the same size, median of five each, in the same process.
// Run from the run folder (it needs engine/).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "Asset/FontAsset.hpp"
#include "CubeMapExport.hpp"
#include "Engine/EngineMain.hpp"
#include "Engine/System.hpp"
#include "Graphics/GL/EglHeadlessContext.hpp"
#include "Graphics/GL/GpuDevice.hpp"
#include "MainScene.hpp"
#include "Window/Dialog.hpp"

namespace fs = std::filesystem;

namespace
{
	int64_t NowNs()
	{
		return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
	}

	// [child] ------------------------------------------------------------------------------------------------

	constexpr int kExports = 5;
	std::ofstream* s_report = nullptr;
	int s_exportFrame = -1;
	std::string s_alonePath;

	void Mark(const std::string& name, const int64_t value)
	{
		*s_report << name << ' ' << value << '\n';
		s_report->flush();
	}

	// Processor time of the whole process (every thread) so far.
	int64_t ProcessCpuNs()
	{
		timespec t{};
		::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
		return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
	}

	// The editor scene, timing five exports from its button path against the export alone from the same faces.
	class TimedScene : public app::MainScene
	{
	public:
		void init() override
		{
			Mark("init", NowNs());
			app::MainScene::init();
			Mark("faces", NowNs());
		}

		void update() override
		{
			app::MainScene::update();
			if (s_exportFrame < 0 || ++m_frame < s_exportFrame || m_done) return;
			m_done = true;
			app::CubeFaces faces{};
			for (int k = 0; k < app::kCubeFaceCount; ++k) faces[k] = &getData().faces[k].image;
			// Each to a new file, the order turned at every pair so neither side finds the other's caches warm.
			for (int i = 0; i < kExports; ++i)
			{
				for (int side = 0; side < 2; ++side)
				{
					const int64_t t = NowNs();
					if ((side + i) % 2 == 0) exportCubeMap();
					else app::ExportCubeMap(faces, uint32_t(outputSize()), kvo::FromUTF8(s_alonePath + std::to_string(i) + ".dds"));
					Mark((side + i) % 2 == 0 ? "editor" : "alone", NowNs() - t);
				}
				// The dialog's round trip by itself (answered by the script at once).
				const int64_t t = NowNs();
				kvo::Dialog::GetSave({ { u"環境マップ(*.dds)", u"*.dds" } }, u"名前をつけて保存", kvo::String());
				Mark("dialog", NowNs() - t);
			}
		}

	private:
		int m_frame = 0;
		bool m_done = false;
	};

	void ChildMain()
	{
		Mark("main", NowNs());
		kvo::FontAsset::Register(u"Large", kvo::FontAssetData(128));
		kvo::FontAsset::Register(u"Medium", kvo::FontAssetData(32));
		kvo::FontAsset::Register(u"Small", kvo::FontAssetData(16));
		kvo::FontAsset::Preload(u"Large");
		kvo::FontAsset::Preload(u"Small");
		Mark("fonts", NowNs());
		zub::SceneManager<kvo::String, app::Data> manager;
		manager.add<TimedScene>(u"MainScene");
		manager.changeScene(u"MainScene", 0, false);
		// The frame recorded by the first updateAndDraw is rendered and presented by the next System::Update.
		for (int frame = 0; kvo::System::Update(); ++frame)
		{
			if (frame < 2)
			{
				Mark("update" + std::to_string(frame), NowNs());
				Mark("cpu" + std::to_string(frame), ProcessCpuNs());
			}
			if (!manager.updateAndDraw()) break;
			if (frame == 0) Mark("recorded", NowNs());
		}
	}

	int Child(const char* report, const char* exportFrame, const char* alonePath)
	{
		std::ofstream out(report);
		s_report = &out;
		s_exportFrame = std::atoi(exportFrame);
		s_alonePath = alonePath;
		char name[] = "CubeMapBuilder";
		char* argv[] = { name, nullptr };
		return kvo::RunEngine(1, argv, &ChildMain);
	}

	// [parent] -----------------------------------------------------------------------------------------------

	// A folder of its own holding links to the run folder's engine files and a configuration without the splash.
	struct Folder
	{
		Folder()
		{
			char pattern[] = "/tmp/kelvo-startup-XXXXXX";
			path = ::mkdtemp(pattern);
			const fs::path engine = fs::read_symlink("/proc/self/exe").parent_path() / "engine";
			fs::create_directory(path / "engine");
			for (const auto& entry : fs::directory_iterator(engine))
			{
				if (entry.path().filename() != "config.ini") fs::create_symlink(entry.path(), path / "engine" / entry.path().filename());
			}
			std::ofstream(path / "engine/config.ini") << "[Window]\r\nbDisplaySplash=false\r\n";
		}
		~Folder() { fs::remove_all(path); }
		fs::path path;
	};

	// Runs the child in the folder with a script; the report's lines by name (several of a name in order), and
	// the moment of the exec under "spawn".
	std::multimap<std::string, int64_t> RunChild(const Folder& folder, const std::string& script, const std::string& cache,
		const int exportFrame)
	{
		const std::string scriptFile = (folder.path / "script.txt").string(), report = (folder.path / "report.txt").string();
		std::ofstream(scriptFile) << script;
		fs::remove(report);
		const int64_t spawn = NowNs();
		const pid_t pid = ::fork();
		if (pid == 0)
		{
			if (::chdir(folder.path.c_str()) != 0) ::_exit(127);
			::setenv("KELVO_PLATFORM", "headless", 1);
			::setenv("SDL_AUDIODRIVER", "dummy", 1);
			::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
			::setenv("KELVO_HEADLESS_SCRIPT", scriptFile.c_str(), 1);
			::setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), 1);
			const std::string self = fs::read_symlink("/proc/self/exe").string();
			const std::string frame = std::to_string(exportFrame), alone = (folder.path / "alone").string();
			::execl(self.c_str(), self.c_str(), "--child", report.c_str(), frame.c_str(), alone.c_str(), nullptr);
			::_exit(127);
		}
		int status = 0;
		::waitpid(pid, &status, 0);
		std::multimap<std::string, int64_t> marks;
		std::ifstream in(report);
		std::string name;
		int64_t value = 0;
		while (in >> name >> value) marks.emplace(name, value);
		if (!marks.empty()) marks.emplace("spawn", spawn);
		return marks;
	}

	double Ms(const int64_t ns) { return double(ns) / 1e6; }

	void StartupToFirstFrame(benchmark::State& state, const bool warm)
	{
		const Folder folder;
		const std::string cache = (folder.path / "mesa-cache").string();
		const std::string script = "0 screen 640 480\n3 key 0x1B\n";
		if (warm) RunChild(folder, script, cache, -1);
		std::map<std::string, double> sums;
		int runs = 0;
		for (auto _ : state)
		{
			if (!warm) fs::remove_all(cache);
			const auto m = RunChild(folder, script, cache, -1);
			if (!m.count("update1"))
			{
				state.SkipWithError("the child wrote no report");
				return;
			}
			const auto at = [&](const char* name) { return m.find(name)->second; };
			const double total = Ms(at("update1") - at("spawn"));
			sums["engine_ms"] += Ms(at("main") - at("spawn"));
			sums["fonts_ms"] += Ms(at("fonts") - at("main"));
			sums["faces_ms"] += Ms(at("faces") - at("init"));
			sums["first_record_ms"] += Ms(at("recorded") - at("update0")) - Ms(at("faces") - at("init"));
			sums["first_present_ms"] += Ms(at("update1") - at("recorded"));
			sums["total_ms"] += total;
			sums["cpu_ms"] += Ms(at("cpu1"));
			state.SetIterationTime(total / 1000);
			++runs;
		}
		for (const auto& [name, sum] : sums) state.counters[name] = sum / std::max(runs, 1);
	}

	void GLContextAlone(benchmark::State& state)
	{
		::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
		for (auto _ : state)
		{
			std::string error;
			auto context = kvo::gpu::EglHeadlessContext::Create(-1, &error);
			if (!context || !context->makeCurrent())
			{
				state.SkipWithError("no GL context");
				return;
			}
			auto device = kvo::gpu::GpuDevice::Create();
			benchmark::DoNotOptimize(device.get());
		}
	}

	void EditorExport(benchmark::State& state)
	{
		const int size = int(state.range(0));
		const Folder folder;
		const std::string cache = (folder.path / "mesa-cache").string();
		std::ostringstream script;
		script << "0 screen 640 480\n0 extents 3 0 0 0 0\n";
		for (int i = 0; i < 2 * kExports; ++i) script << "1 answer-save " << (folder.path / ("editor" + std::to_string(i) + ".dds")).string() << "\n";
		// The slider fully right for 4096 (its handle from the value 10 at x 534 to past the track's end).
		if (size == 4096) script << "2 pointer 534 412\n3 button 1 down\n5 pointer 2000 412\n7 button 1 up\n";
		script << "40 key 0x1B\n";
		double editor = 0, alone = 0, dialog = 0;
		for (auto _ : state)
		{
			const auto m = RunChild(folder, script.str(), cache, 12);
			std::vector<double> e, a, d;
			for (auto [it, end] = m.equal_range("dialog"); it != end; ++it) d.push_back(Ms(it->second));
			for (auto [it, end] = m.equal_range("editor"); it != end; ++it) e.push_back(Ms(it->second));
			for (auto [it, end] = m.equal_range("alone"); it != end; ++it) a.push_back(Ms(it->second));
			if (e.size() != kExports || a.size() != kExports || fs::file_size(folder.path / "editor0.dds") != app::CubeMapFileBytes(uint32_t(size)))
			{
				state.SkipWithError("the child did not export three times at the size");
				return;
			}
			std::sort(e.begin(), e.end());
			std::sort(a.begin(), a.end());
			std::sort(d.begin(), d.end());
			dialog = d.empty() ? 0 : d[d.size() / 2];
			editor = e[kExports / 2];
			alone = a[kExports / 2];
			state.SetIterationTime(editor / 1000);
		}
		state.counters["editor_ms"] = editor;
		state.counters["alone_ms"] = alone;
		state.counters["dialog_ms"] = dialog;
		state.counters["ratio"] = editor / alone;
	}
}

BENCHMARK_CAPTURE(StartupToFirstFrame, cold, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(StartupToFirstFrame, warm, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(GLContextAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(EditorExport)->Arg(1024)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
	if (argc == 5 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3], argv[4]);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
