// The tool's 3D frame at 640 x 480 on llvmpipe, each figure beside its floor in the same run:
// - the whole frame (the two boxes as twelve textured subsets through the deferred renderer, FXAA_Q20, six 64 x 64
//   thumbnails and 200 glyph-sized quads of 2D, the final copy), with per-pass times from GL timestamp queries and
//   the process's CPU time per frame;
// - the floor of any 3D path: one forward pass of the same geometry with the same textures and sampler into a single
//   RGBA8 target with a depth buffer (ratio: the 3D passes together over it);
// - the same ratio with the two frames taking turns in one loop (PassesAgainstFloor), the figure to read on a
//   machine whose load drifts;
// - recording the twelve draws and resetting, with heap allocations per frame once warm.
// Counters: the bytes of the deferred targets (albedo, view depth, normal, light, depth buffer, scene colour).
// Headless (EGL surfaceless, LIBGL_ALWAYS_SOFTWARE=1); run from the run folder (engine/shaders/gl, engine/assets).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/KelvoEngine.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/Texture.hpp"
#include "Image/Image.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Scene3D/Mesh.hpp"
#include "Scene3D/SceneD3D11.hpp"
#include "Common/CountingNew.hpp"


using namespace kvo;

namespace
{
	MeshData ToolCube()
	{
		const float corner[6][4][3] = {
			{ { 1, 1, -1 }, { 1, 1, 1 }, { 1, -1, -1 }, { 1, -1, 1 } },
			{ { -1, 1, 1 }, { -1, 1, -1 }, { -1, -1, 1 }, { -1, -1, -1 } },
			{ { 1, 1, -1 }, { -1, 1, -1 }, { 1, 1, 1 }, { -1, 1, 1 } },
			{ { 1, -1, 1 }, { -1, -1, 1 }, { 1, -1, -1 }, { -1, -1, -1 } },
			{ { 1, 1, 1 }, { -1, 1, 1 }, { 1, -1, 1 }, { -1, -1, 1 } },
			{ { -1, 1, -1 }, { 1, 1, -1 }, { -1, -1, -1 }, { 1, -1, -1 } },
		};
		const float normal[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
		const Float2 uv[4] = { { 1, 0 }, { 0, 0 }, { 1, 1 }, { 0, 1 } };
		MeshData data;
		for (uint32_t p = 0; p < 2; ++p)
		{
			const float s = p == 0 ? 2.0f : 20.0f, n = p == 0 ? 1.0f : -1.0f;
			for (uint32_t k = 0; k < 6; ++k)
			{
				for (uint32_t j = 0; j < 4; ++j)
				{
					data.vertices.push_back({ { s * corner[k][j][0], s * corner[k][j][1], s * corner[k][j][2] },
						{ n * normal[k][0], n * normal[k][1], n * normal[k][2] }, uv[j] });
				}
				const uint32_t b = 4 * (k + 6 * p);
				if (p == 0) data.indices.insert(data.indices.end(), { b, b + 1, b + 2, b + 2, b + 1, b + 3 });
				else data.indices.insert(data.indices.end(), { b + 2, b + 1, b, b + 3, b + 1, b + 2 });
			}
		}
		return data;
	}

	// As the tool's faces: a flat colour with a black label of two large glyphs (strokes) in the middle.
	Image FacePicture(int k)
	{
		const Color colours[6] = { { 192, 192, 192 }, { 128, 128, 128 }, { 143, 188, 143 }, { 144, 238, 144 }, { 100, 149, 237 }, { 95, 158, 160 } };
		Image image(512, 512, colours[k]);
		for (uint32_t y = 200; y < 312; ++y)
		{
			for (uint32_t x = 140; x < 372; ++x)
			{
				const bool stroke = (y - 200) % 28 < 8 || ((x - 140) % 58 < 10 && x < 256 + 100);
				if (stroke) image(x, y) = Color(0, 0, 0, 255);
			}
		}
		return image;
	}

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
			ok = graphics->init(desktop.window().nativeHandle(), nullptr, true) && gpu::GpuDevice::PrepareThread();
			if (!ok) return;
			scene = static_cast<CSceneD3D11*>(KelvoEngine::GetScene());
			sprite = KelvoEngine::GetSprite();
			mesh = std::make_unique<DynamicMesh>(ToolCube());
			for (int k = 0; k < 6; ++k) faces.emplace_back(FacePicture(k), TextureKind::Plain);
			glyphs = Texture(Image(64, 64, Color(255, 255, 255, 255)), TextureKind::Plain);
			scene->setAmbientLight(ColorF(0.5, 0.5, 0.5, 1));
			scene->setAntiAliasing(AntiAliasing::Q20);
		}
		void setCamera(double yaw)
		{
			Camera c;
			c.pos = { 30 * std::cos(0.3) * std::cos(yaw), 30 * std::sin(0.3), 30 * std::cos(0.3) * std::sin(yaw) };
			c.lookat = { 0, 0, 0 };
			scene->setCamera(c, 640, 480);
		}
		void drawCube(bool forward)
		{
			for (uint32_t p = 0; p < 2; ++p)
			{
				for (uint32_t k = 0; k < 6; ++k)
				{
					if (forward) mesh->drawForwardSubset(6 * (k + 6 * p), 6, faces[k]);
					else mesh->drawSubset(6 * (k + 6 * p), 6, faces[k]);
				}
			}
		}
		void draw2D()
		{
			for (int k = 0; k < 6; ++k) faces[size_t(k)].resize(64, 64).drawAt(40, 40 + 80 * k);
			for (int i = 0; i < 200; ++i) glyphs(0, 0, 11, 16).draw(100 + (i % 40) * 12, 400 + (i / 40) * 16);
		}
		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CD3D11* graphics = nullptr;
		CSceneD3D11* scene = nullptr;
		IKelvoSprite* sprite = nullptr;
		std::unique_ptr<DynamicMesh> mesh;
		std::vector<Texture> faces;
		Texture glyphs;
		bool ok = false;
	};

	Service& Shared()
	{
		static Service service;
		return service;
	}

	// Timestamps at the render hooks: after geometry (0), after the forward pass (1: lighting, composition and
	// forward), after anti-aliasing (2), after the 2D batch (3), and after the final copy.
	struct PassTimer
	{
		GLuint queries[6] = {};
		std::vector<double> sums = std::vector<double>(5, 0.0);
		PassTimer() { glGenQueries(6, queries); }
		~PassTimer() { glDeleteQueries(6, queries); }
	};

	void ToolFrame(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		PassTimer timer;
		for (int stage = 0; stage < 4; ++stage)
		{
			s.graphics->setRenderHook([&timer](int32_t value) { glQueryCounter(timer.queries[value + 1], GL_TIMESTAMP); }, stage, stage);
		}
		const auto frame = [&](double yaw) {
			s.graphics->clear();
			s.setCamera(yaw);
			s.drawCube(false);
			s.draw2D();
			glQueryCounter(timer.queries[0], GL_TIMESTAMP);
			s.graphics->renderFrame();
			glQueryCounter(timer.queries[5], GL_TIMESTAMP);
			glFinish();
		};
		for (int i = 0; i < 5; ++i) frame(0.8 + i * 0.01);
		std::vector<double> wall;
		double cpu = 0;
		int frames = 0;
		for (auto _ : state)
		{
			const double c0 = ProcessCpuSeconds();
			const auto t0 = std::chrono::steady_clock::now();
			frame(0.8 + frames * 0.001);
			wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
			cpu += ProcessCpuSeconds() - c0;
			GLuint64 t[6];
			for (int i = 0; i < 6; ++i) glGetQueryObjectui64v(timer.queries[i], GL_QUERY_RESULT, &t[i]);
			for (int i = 0; i < 5; ++i) timer.sums[size_t(i)] += double(t[i + 1] - t[i]) * 1e-6;
			++frames;
		}
		for (int stage = 0; stage < 4; ++stage) s.graphics->setRenderHook(nullptr, stage, 0);
		std::sort(wall.begin(), wall.end());
		const char* names[5] = { "geometry ms", "light+compose+forward ms", "FXAA ms", "2D ms", "final copy ms" };
		for (int i = 0; i < 5; ++i) state.counters[names[i]] = timer.sums[size_t(i)] / frames;
		state.counters["3D passes ms"] = (timer.sums[0] + timer.sums[1] + timer.sums[2]) / frames;
		state.counters["median ms"] = wall[wall.size() / 2];
		state.counters["CPU ms/frame"] = cpu * 1000 / frames;
		const CD3D11::Targets& g = *s.graphics->targets();
		uint64_t deferredBytes = 0;
		for (const auto* t : { g.albedo.get(), g.sceneDepth.get(), g.normal.get(), g.light.get(), g.sceneDepthBuffer.get(), g.sceneColour.get() })
		{
			deferredBytes += t->byteSize();
		}
		state.counters["deferred target bytes"] = double(deferredBytes);
	}

	// The same frame with a glFinish at every hook, so each pass's wall time is its own (llvmpipe otherwise runs
	// queued work when a later pass reads its target, and timestamps land on that pass). Argument 1 adds a black
	// directional light: the same picture, but the light accumulation pass runs instead of filling its target.
	void ToolFrameFinishedPasses(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		Light black;
		black.type = state.range(0) == 1 ? LightType::Directional : LightType::Off;
		black.color = ColorF(0, 0, 0, 1);
		s.scene->setLight(0, black);
		using Clock = std::chrono::steady_clock;
		Clock::time_point marks[6];
		for (int stage = 0; stage < 4; ++stage)
		{
			s.graphics->setRenderHook([&marks](int32_t value) {
				glFinish();
				marks[value + 1] = Clock::now();
			}, stage, stage);
		}
		const auto frame = [&](double yaw) {
			s.graphics->clear();
			s.setCamera(yaw);
			s.drawCube(false);
			s.draw2D();
			glFinish();
			marks[0] = Clock::now();
			s.graphics->renderFrame();
			glFinish();
			marks[5] = Clock::now();
		};
		for (int i = 0; i < 5; ++i) frame(0.8 + i * 0.01);
		std::vector<double> sums(5, 0.0);
		int frames = 0;
		for (auto _ : state)
		{
			frame(0.8 + frames * 0.001);
			for (int i = 0; i < 5; ++i) sums[size_t(i)] += std::chrono::duration<double, std::milli>(marks[i + 1] - marks[i]).count();
			++frames;
		}
		for (int stage = 0; stage < 4; ++stage) s.graphics->setRenderHook(nullptr, stage, 0);
		s.scene->setLight(0, Light{});
		const char* names[5] = { "geometry ms", "light+compose+forward ms", "FXAA ms", "2D ms", "final copy ms" };
		for (int i = 0; i < 5; ++i) state.counters[names[i]] = sums[size_t(i)] / frames;
		state.counters["3D passes ms"] = (sums[0] + sums[1] + sums[2]) / frames;
	}

	// The anti-aliasing pass alone over a flat frame (no draws; a render hook forces the 3D passes), FXAA_None against
	// FXAA_Q20: what the early exit of flat pixels leaves of the pass.
	void AntiAliasingFlatFrame(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		using Clock = std::chrono::steady_clock;
		Clock::time_point before, after;
		s.graphics->setRenderHook([&](int32_t) { glFinish(); before = Clock::now(); }, 1, 0);
		s.graphics->setRenderHook([&](int32_t) { glFinish(); after = Clock::now(); }, 2, 0);
		s.scene->setAntiAliasing(int32_t(state.range(0)));
		for (int i = 0; i < 3; ++i)
		{
			s.graphics->clear();
			s.graphics->renderFrame();
		}
		double sum = 0;
		for (auto _ : state)
		{
			s.graphics->clear();
			s.graphics->renderFrame();
			glFinish();
			sum += std::chrono::duration<double, std::milli>(after - before).count();
		}
		s.graphics->setRenderHook(nullptr, 1, 0);
		s.graphics->setRenderHook(nullptr, 2, 0);
		s.scene->setAntiAliasing(AntiAliasing::Q20);
		state.counters["anti-aliasing ms"] = sum / double(state.iterations());
	}

	// The floor: the same twelve draws through the forward renderer into one RGBA8 target with a depth buffer.
	void ForwardFloor(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		gpu::GpuDevice& d = *s.graphics->getContext();
		auto colour = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ gpu::PixelFormat::RGBA8, 640, 480, 1, 1 }));
		auto depth = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ gpu::PixelFormat::D32FS8X24, 640, 480, 1, 1 }));
		const auto target = gpu::GpuTarget::Create({ colour }, depth);
		const float black[4] = { 0, 0, 0, 1 };
		const auto frame = [&](double yaw) {
			d.clearColour(*target, 0, black);
			d.clearDepthStencil(*target, 0.0f, 0);
			s.setCamera(yaw);
			s.drawCube(true);
			d.setTarget(target.get());
			s.scene->renderForward();
			glFinish();
		};
		for (int i = 0; i < 5; ++i) frame(0.8 + i * 0.01);
		int frames = 0;
		for (auto _ : state) frame(0.8 + frames++ * 0.001);
	}

	// The 3D passes over the floor taken in turns: each iteration draws the tool frame (a glFinish at every hook) and
	// then the forward floor, so that load drifting on a shared machine falls on both alike. Counters: the medians of
	// the 3D passes (geometry through anti-aliasing), of the floor, and of their per-iteration ratio.
	void PassesAgainstFloor(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		using Clock = std::chrono::steady_clock;
		Clock::time_point marks[4];
		for (int stage = 0; stage < 3; ++stage)
		{
			s.graphics->setRenderHook([&marks](int32_t value) {
				glFinish();
				marks[value + 1] = Clock::now();
			}, stage, stage);
		}
		gpu::GpuDevice& d = *s.graphics->getContext();
		auto colour = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ gpu::PixelFormat::RGBA8, 640, 480, 1, 1 }));
		auto depth = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ gpu::PixelFormat::D32FS8X24, 640, 480, 1, 1 }));
		const auto target = gpu::GpuTarget::Create({ colour }, depth);
		const float black[4] = { 0, 0, 0, 1 };
		const auto tool = [&](double yaw) {
			s.graphics->clear();
			s.setCamera(yaw);
			s.drawCube(false);
			s.draw2D();
			glFinish();
			marks[0] = Clock::now();
			s.graphics->renderFrame();
			glFinish();
		};
		const auto floor = [&](double yaw) {
			d.clearColour(*target, 0, black);
			d.clearDepthStencil(*target, 0.0f, 0);
			s.setCamera(yaw);
			s.drawCube(true);
			glFinish();
			const auto t0 = Clock::now();
			d.setTarget(target.get());
			s.scene->renderForward();
			glFinish();
			return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
		};
		for (int i = 0; i < 3; ++i)
		{
			tool(0.8);
			floor(0.8);
		}
		std::vector<double> passes, floors, ratios;
		int frames = 0;
		for (auto _ : state)
		{
			const double yaw = 0.8 + frames++ * 0.001;
			tool(yaw);
			const double p = std::chrono::duration<double, std::milli>(marks[3] - marks[0]).count();
			const double f = floor(yaw);
			passes.push_back(p);
			floors.push_back(f);
			ratios.push_back(p / f);
		}
		for (int stage = 0; stage < 3; ++stage) s.graphics->setRenderHook(nullptr, stage, 0);
		const auto median = [](std::vector<double> v) {
			std::sort(v.begin(), v.end());
			return v[v.size() / 2];
		};
		state.counters["3D passes ms"] = median(passes);
		state.counters["floor ms"] = median(floors);
		state.counters["ratio"] = median(ratios);
	}

	void RecordToolCube(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		SceneCommandList list(false);
		const uint32_t indices = uint32_t(s.mesh->indexCount());
		const auto record = [&] {
			for (uint32_t i = 0; i < 12; ++i) list.draw(s.mesh->handle(), indices, 6 * i, 6, s.faces[i % 6].handle(), Float4x4::Identity(), ColorF(1, 1, 1, 1));
			list.reset();
		};
		record();
		const uint64_t before = AllocationCount();
		for (auto _ : state) record();
		state.counters["allocations/frame"] = double(AllocationCount() - before) / double(state.iterations());
	}
}

BENCHMARK(ToolFrame)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(ToolFrameFinishedPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(AntiAliasingFlatFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ForwardFloor)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(PassesAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(RecordToolCube)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
