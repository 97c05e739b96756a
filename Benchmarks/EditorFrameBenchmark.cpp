// The editor's frame at 640 x 480 on llvmpipe beside the 3D renderer's tool frame, in the same run and in turns:
// - EditorFrame/0: the editor scene (MainScene through the scene manager, its GUI window) from the start camera;
//   /1 with the camera inside the large box (pitch 0.6, yaw pi/4); /2 with six 4096 x 4096 faces.
// - IdleEditorFrame: the editor left alone, its frames taking the last 3D picture (with their heap allocations),
//   beside the same frames drawn.
// - Each iteration also draws the tool frame with the same engine, view and faces, without the editor (the cube
//   through the deferred renderer, six 64 x 64 thumbnails, 200 glyph-sized quads): the floor the editor is held to.
// Counters for both: the median frame, the process's CPU time per frame, each pass's time with a glFinish at every
// render hook (recording and geometry; light, composition and forward; anti-aliasing; 2D; final copy); the
// editor's heap allocations per frame once warm and its median over the tool frame's.
// Headless (EGL surfaceless, LIBGL_ALWAYS_SOFTWARE=1); run from the run folder (engine/shaders/gl, engine/assets).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>
#include "Asset/FontAsset.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/Interfaces/IKelvoGUI.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/KelvoEngine.hpp"
#include "EditorRules.hpp"
#include "Graphics/D3D11.hpp"
#include "MainScene.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Common/CountingNew.hpp"


using namespace kvo;

namespace
{
	double ProcessCpuSeconds()
	{
		timespec t{};
		clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
		return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
	}

	struct Service
	{
		Service()
		{
			setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
			std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
			plat::WindowThreadCalls::setWindowThread();
			plat::Desktop::SetCurrent(&desktop);
			engine = std::make_unique<KelvoEngine>();
			plat::WindowParams params;
			params.clientSize = { 640, 480 };
			desktop.window().create(params);
			graphics = static_cast<CD3D11*>(KelvoEngine::GetGraphics());
			ok = graphics->init(desktop.window().nativeHandle(), nullptr, true) && gpu::GpuDevice::PrepareThread()
				&& KelvoEngine::GetFont()->init(0) && KelvoEngine::GetGUI()->init();
			if (!ok) return;
			FontAsset::Register(u"Large", FontAssetData(128));
			FontAsset::Register(u"Medium", FontAssetData(32));
			FontAsset::Register(u"Small", FontAssetData(16));
			manager.add<app::MainScene>(u"MainScene");
			manager.changeScene(u"MainScene", 0, false);
			glyphs = Texture(Image(64, 64, Color(255, 255, 255, 255)), TextureKind::Plain);
		}
		// What System::Update does around the application's frame, without presenting.
		void editorFrame()
		{
			graphics->clear();
			manager.updateAndDraw();
			IKelvoSprite* sprite = KelvoEngine::GetSprite();
			const Graphics2DState saved = sprite->get2DState();
			sprite->setDefault2DState();
			KelvoEngine::GetGUI()->update();
			KelvoEngine::GetGUI()->draw();
			sprite->set2DState(saved);
			graphics->renderFrame();
			glFinish();
		}
		void toolFrame()
		{
			app::Data& d = manager.getData();
			graphics->clear();
			Camera camera;
			camera.pos = app::OrbitPosition({ d.pitch, d.yaw });
			camera.lookat = { 0, 0, 0 };
			camera.up = app::OrbitUp({ d.pitch, d.yaw });
			camera.fov = 45;
			camera.nearClip = 0.1;
			Graphics3D::SetCamera(camera);
			for (uint32_t p = 0; p < 2; ++p)
				for (uint32_t k = 0; k < 6; ++k) d.mesh.drawSubset(6 * (k + 6 * p), 6, d.faces[k].texture);
			for (int k = 0; k < 6; ++k) d.faces[size_t(k)].texture.resize(64, 64).drawAt(40, 40 + 80 * k);
			for (int i = 0; i < 200; ++i) glyphs(0, 0, 11, 16).draw(100 + (i % 40) * 12, 400 + (i / 40) * 16);
			graphics->renderFrame();
			glFinish();
		}
		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CD3D11* graphics = nullptr;
		zub::SceneManager<String, app::Data> manager;
		Texture glyphs;
		bool ok = false;
	};

	Service& Shared()
	{
		static Service service;
		return service;
	}

	// Per-pass times of one kind of frame: a glFinish at every render hook.
	struct PassTimes
	{
		std::vector<double> sums = std::vector<double>(5, 0.0);
		std::vector<double> wall;
		double cpu = 0;
		void report(benchmark::State& state, const std::string& prefix) const
		{
			const double frames = double(wall.size());
			const char* names[5] = { "record+geometry ms", "light+compose+forward ms", "FXAA ms", "2D ms", "final copy ms" };
			for (int i = 0; i < 5; ++i) state.counters[prefix + names[i]] = sums[size_t(i)] / frames;
			std::vector<double> sorted = wall;
			std::sort(sorted.begin(), sorted.end());
			state.counters[prefix + "median ms"] = sorted[sorted.size() / 2];
			state.counters[prefix + "CPU ms/frame"] = cpu * 1000 / frames;
		}
	};

	struct Timer
	{
		using Clock = std::chrono::steady_clock;
		Service& s;
		Clock::time_point marks[6];
		explicit Timer(Service& service) : s(service)
		{
			for (int stage = 0; stage < 4; ++stage)
			{
				s.graphics->setRenderHook([this](int32_t value) {
					glFinish();
					marks[value + 1] = Clock::now();
				}, stage, stage);
			}
		}
		~Timer()
		{
			for (int stage = 0; stage < 4; ++stage) s.graphics->setRenderHook(nullptr, stage, 0);
		}
		// The first span also holds the frame's recording (scene, GUI) before the geometry pass.
		template <class Frame>
		void run(PassTimes& times, Frame frame)
		{
			const double c0 = ProcessCpuSeconds();
			marks[0] = Clock::now();
			frame();
			marks[5] = Clock::now();
			times.cpu += ProcessCpuSeconds() - c0;
			times.wall.push_back(std::chrono::duration<double, std::milli>(marks[5] - marks[0]).count());
			for (int i = 0; i < 5; ++i) times.sums[size_t(i)] += std::chrono::duration<double, std::milli>(marks[i + 1] - marks[i]).count();
		}
	};

	void SetView(Service& s, int view)
	{
		app::Data& d = s.manager.getData();
		d.pitch = d.startPitch = view == 1 ? 0.6 : 0.0;
		d.yaw = d.startYaw = view == 1 ? std::numbers::pi / 4 : 0.0;
	}

	void SetFaceSize(Service& s, uint32_t size)
	{
		app::Data& d = s.manager.getData();
		if (d.faces.empty() || d.faces[0].image.width() == size) return;   // the editor's own faces at 512
		for (app::Face& face : d.faces)
		{
			face.source = Image(size, size, face.source(0, 0));
			face.image = face.source;
			face.texture = Texture(face.image, getenv("KELVO_MIPS") ? TextureKind::Mipmapped : TextureKind::Plain);
		}
	}

	// The editor's frame and the tool frame in turns (load on the machine drifts; taking turns shares it), from the
	// same view with the same faces.
	void EditorFrame(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		const int view = int(state.range(0));
		s.editorFrame();   // the scene's init
		SetView(s, view);
		if (view == 2) SetFaceSize(s, 4096);
		Timer timer(s);
		PassTimes editor, tool;
		editor.wall.reserve(size_t(state.max_iterations));
		tool.wall.reserve(size_t(state.max_iterations));
		for (int i = 0; i < 3; ++i)
		{
			s.editorFrame();
			s.toolFrame();
		}
		uint64_t allocations = 0;
		for (auto _ : state)
		{
			const uint64_t before = AllocationCount();
			timer.run(editor, [&] { s.editorFrame(); });
			allocations += AllocationCount() - before;
			timer.run(tool, [&] { s.toolFrame(); });
		}
		editor.report(state, "");
		tool.report(state, "tool frame ");
		state.counters["allocations/frame"] = double(allocations) / double(state.iterations());
		state.counters["median ratio"] = state.counters["median ms"] / state.counters["tool frame median ms"];
	}

	// The editor left alone from the start camera: nothing changes between frames, so every frame after the first
	// takes the last frame's 3D picture (no hooks here, which would turn that off). Beside it the same frames with
	// reuse turned off, in turns. Reported: median, CPU per frame, and how many frames reused the picture.
	void IdleEditorFrame(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		SetView(s, 0);
		std::vector<double> wall[2];
		double cpu[2] = { 0, 0 };
		uint64_t reused = 0, allocations = 0;
		for (std::vector<double>& w : wall) w.reserve(size_t(state.max_iterations));
		for (int i = 0; i < 3; ++i)
		{
			for (const bool reuse : { true, false })
			{
				s.graphics->setFrameReuse(reuse);
				s.editorFrame();
				s.editorFrame();
			}
		}
		for (auto _ : state)
		{
			for (const int reuse : { 1, 0 })
			{
				s.graphics->setFrameReuse(reuse == 1);
				s.editorFrame();   // the first frame after a change of the setting draws
				const uint64_t before = s.graphics->reusedFrames(), allocated = AllocationCount();
				const double c0 = ProcessCpuSeconds();
				const auto t0 = std::chrono::steady_clock::now();
				s.editorFrame();
				const auto t1 = std::chrono::steady_clock::now();
				cpu[reuse] += ProcessCpuSeconds() - c0;
				if (reuse == 1) allocations += AllocationCount() - allocated;
				if (reuse == 1) reused += s.graphics->reusedFrames() - before;
				wall[reuse].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
			}
		}
		s.graphics->setFrameReuse(true);
		for (const int reuse : { 1, 0 })
		{
			std::sort(wall[reuse].begin(), wall[reuse].end());
			const std::string prefix = reuse ? "" : "without reuse ";
			state.counters[prefix + "median ms"] = wall[reuse][wall[reuse].size() / 2];
			state.counters[prefix + "CPU ms/frame"] = cpu[reuse] * 1000 / double(state.iterations());
		}
		state.counters["reused/frame"] = double(reused) / double(state.iterations());
		state.counters["allocations/frame"] = double(allocations) / double(state.iterations());
	}
}

BENCHMARK(IdleEditorFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
// The 4096 x 4096 faces come last: they stay.
BENCHMARK(EditorFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
