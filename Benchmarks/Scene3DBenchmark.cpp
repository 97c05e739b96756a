// The tool's 3D frame at 640 x 480 on llvmpipe, each figure beside its floor in the same run:
// - the whole frame (the two boxes as twelve textured subsets through the deferred renderer, FXAA_Q20, six 64 x 64
//   thumbnails and 200 glyph-sized quads of 2D, the final copy), with per-pass times from GL timestamp queries and
//   the process's CPU time per frame; and with a finish after each pass, its wall and CPU time per pass;
// - the floor of any 3D path: one forward pass of the same geometry with the same textures and sampler into a single
//   RGBA8 target with a depth buffer (ratio: the 3D passes together over it);
// - the same ratio with the two frames taking turns in one loop (PassesAgainstFloor), in wall and in CPU time, the
//   figures to read on a machine whose load drifts (CPU time on a loaded one);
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
#include <string>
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

	double Median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		return v.empty() ? 0.0 : v[v.size() / 2];
	}

	using Clock = std::chrono::steady_clock;

	// Marks through a frame: wall time and the process's CPU time (all of llvmpipe's threads), taken after a
	// glFinish so that each span holds its own work (llvmpipe otherwise runs queued work when a later pass reads
	// its target), or GL timestamps queued without waiting. CPU time is the figure to read on a loaded machine: the
	// work of a span does not grow while the process waits for a core.
	class Marks
	{
	public:
		static constexpr int kCount = 6;
		explicit Marks(bool finished) : m_finished(finished)
		{
			if (!finished) glGenQueries(kCount, m_queries);
		}
		~Marks()
		{
			if (!m_finished) glDeleteQueries(kCount, m_queries);
		}
		Marks(const Marks&) = delete;
		Marks& operator=(const Marks&) = delete;
		void mark(int i)
		{
			if (!m_finished) return glQueryCounter(m_queries[i], GL_TIMESTAMP);
			glFinish();
			m_wall[i] = Clock::now();
			m_cpu[i] = ProcessCpuSeconds();
		}
		// Milliseconds from mark a to mark b: GL timestamps when not finished, else wall or CPU time.
		double span(int a, int b, bool cpu = false) const
		{
			if (m_finished)
			{
				return cpu ? (m_cpu[b] - m_cpu[a]) * 1000 : std::chrono::duration<double, std::milli>(m_wall[b] - m_wall[a]).count();
			}
			GLuint64 ta = 0, tb = 0;
			glGetQueryObjectui64v(m_queries[a], GL_QUERY_RESULT, &ta);
			glGetQueryObjectui64v(m_queries[b], GL_QUERY_RESULT, &tb);
			return double(tb - ta) * 1e-6;
		}

	private:
		bool m_finished;
		GLuint m_queries[kCount] = {};
		Clock::time_point m_wall[kCount];
		double m_cpu[kCount] = {};
	};

	// The tool frame's marks: 0 before the frame is composed; 1 to 4 at the render hooks (after geometry; after
	// light accumulation, composition and the forward pass; after anti-aliasing; after the 2D batch); 5 after the
	// final copy.
	const char* const kSpanNames[5] = { "geometry", "light+compose+forward", "FXAA", "2D", "final copy" };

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
			auto colour = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ gpu::PixelFormat::RGBA8, 640, 480, 1, 1 }));
			auto depth = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ gpu::PixelFormat::D32FS8X24, 640, 480, 1, 1 }));
			floorTarget = gpu::GpuTarget::Create({ colour }, depth);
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
		// Marks 1 to 4 at the render hooks (null: none).
		void hookMarks(Marks* marks)
		{
			for (int stage = 0; stage < 4; ++stage)
			{
				if (marks) graphics->setRenderHook([marks](int32_t value) { marks->mark(value + 1); }, stage, stage);
				else graphics->setRenderHook(nullptr, stage, 0);
			}
		}
		// One tool frame, recorded and composed, marks 0 and 5 around the composition.
		void toolFrame(double yaw, Marks& marks)
		{
			graphics->clear();
			setCamera(yaw);
			drawCube(false);
			draw2D();
			marks.mark(0);
			graphics->renderFrame();
			marks.mark(5);
			glFinish();
		}
		// One frame of the floor, marks 0 and 1 around its pass.
		void floorFrame(double yaw, Marks& marks)
		{
			gpu::GpuDevice& d = *graphics->getContext();
			const float black[4] = { 0, 0, 0, 1 };
			d.clearColour(*floorTarget, 0, black);
			d.clearDepthStencil(*floorTarget, 0.0f, 0);
			setCamera(yaw);
			drawCube(true);
			marks.mark(0);
			d.setTarget(floorTarget.get());
			scene->renderForward();
			marks.mark(1);
			glFinish();
		}
		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CD3D11* graphics = nullptr;
		CSceneD3D11* scene = nullptr;
		IKelvoSprite* sprite = nullptr;
		std::unique_ptr<DynamicMesh> mesh;
		std::vector<Texture> faces;
		Texture glyphs;
		std::unique_ptr<gpu::GpuTarget> floorTarget;
		bool ok = false;
	};

	Service& Shared()
	{
		static Service service;
		return service;
	}

	// The frame as the tool runs it (no wait between passes): per-pass GL timestamps, the median wall time and the
	// process's CPU time per frame.
	void ToolFrame(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		Marks marks(false);
		s.hookMarks(&marks);
		for (int i = 0; i < 5; ++i) s.toolFrame(0.8 + i * 0.01, marks);
		std::vector<double> wall, sums(5, 0.0);
		double cpu = 0;
		int frames = 0;
		for (auto _ : state)
		{
			const double c0 = ProcessCpuSeconds();
			const auto t0 = Clock::now();
			s.toolFrame(0.8 + frames * 0.001, marks);
			wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
			cpu += ProcessCpuSeconds() - c0;
			for (int i = 0; i < 5; ++i) sums[size_t(i)] += marks.span(i, i + 1);
			++frames;
		}
		s.hookMarks(nullptr);
		for (int i = 0; i < 5; ++i) state.counters[std::string(kSpanNames[i]) + " ms"] = sums[size_t(i)] / frames;
		state.counters["3D passes ms"] = (sums[0] + sums[1] + sums[2]) / frames;
		state.counters["median ms"] = Median(wall);
		state.counters["CPU ms/frame"] = cpu * 1000 / frames;
		const CD3D11::Targets& g = *s.graphics->targets();
		uint64_t deferredBytes = 0;
		for (const auto* t : { g.albedo.get(), g.sceneDepth.get(), g.normal.get(), g.light.get(), g.sceneDepthBuffer.get(), g.sceneColour.get() })
		{
			deferredBytes += t->byteSize();
		}
		state.counters["deferred target bytes"] = double(deferredBytes);
	}

	// The same frame with a glFinish at every hook, so each pass's time is its own: wall and CPU milliseconds per
	// pass (medians). Argument 1 adds a black directional light: the same picture, but the light accumulation pass
	// runs instead of filling its target.
	void ToolFrameFinishedPasses(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		Light black;
		black.type = state.range(0) == 1 ? LightType::Directional : LightType::Off;
		black.color = ColorF(0, 0, 0, 1);
		s.scene->setLight(0, black);
		Marks marks(true);
		s.hookMarks(&marks);
		for (int i = 0; i < 5; ++i) s.toolFrame(0.8 + i * 0.01, marks);
		std::vector<std::vector<double>> wall(5), cpu(5);
		int frames = 0;
		for (auto _ : state)
		{
			s.toolFrame(0.8 + frames++ * 0.001, marks);
			for (int i = 0; i < 5; ++i)
			{
				wall[size_t(i)].push_back(marks.span(i, i + 1));
				cpu[size_t(i)].push_back(marks.span(i, i + 1, true));
			}
		}
		s.hookMarks(nullptr);
		s.scene->setLight(0, Light{});
		for (int i = 0; i < 5; ++i)
		{
			state.counters[std::string(kSpanNames[i]) + " ms"] = Median(wall[size_t(i)]);
			state.counters[std::string(kSpanNames[i]) + " CPU ms"] = Median(cpu[size_t(i)]);
		}
	}

	// The anti-aliasing pass alone over a flat frame (no draws; a render hook forces the 3D passes), FXAA_None against
	// FXAA_Q20: what the early exit of flat pixels leaves of the pass.
	void AntiAliasingFlatFrame(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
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
		Marks marks(true);
		for (int i = 0; i < 5; ++i) s.floorFrame(0.8 + i * 0.01, marks);
		int frames = 0;
		for (auto _ : state) s.floorFrame(0.8 + frames++ * 0.001, marks);
	}

	// The 3D passes over the floor taken in turns: each iteration draws the tool frame (a glFinish at every hook) and
	// then the forward floor, so that load drifting on a shared machine falls on both alike. Counters: the medians of
	// the 3D passes (geometry through anti-aliasing), of the floor, and of their per-iteration ratio, in wall and in
	// CPU time, and the CPU time of each of the three spans.
	void PassesAgainstFloor(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		Marks tool(true), floor(true);
		s.hookMarks(&tool);
		for (int i = 0; i < 3; ++i)
		{
			s.toolFrame(0.8, tool);
			s.floorFrame(0.8, floor);
		}
		std::vector<double> passes, floors, ratios, cpuPasses, cpuFloors, cpuRatios;
		std::vector<std::vector<double>> cpuSpans(3);
		int frames = 0;
		for (auto _ : state)
		{
			const double yaw = 0.8 + frames++ * 0.001;
			s.toolFrame(yaw, tool);
			s.floorFrame(yaw, floor);
			passes.push_back(tool.span(0, 3));
			floors.push_back(floor.span(0, 1));
			ratios.push_back(passes.back() / floors.back());
			cpuPasses.push_back(tool.span(0, 3, true));
			cpuFloors.push_back(floor.span(0, 1, true));
			cpuRatios.push_back(cpuPasses.back() / cpuFloors.back());
			for (int i = 0; i < 3; ++i) cpuSpans[size_t(i)].push_back(tool.span(i, i + 1, true));
		}
		s.hookMarks(nullptr);
		state.counters["3D passes ms"] = Median(passes);
		state.counters["floor ms"] = Median(floors);
		state.counters["ratio"] = Median(ratios);
		state.counters["3D passes CPU ms"] = Median(cpuPasses);
		state.counters["floor CPU ms"] = Median(cpuFloors);
		state.counters["CPU ratio"] = Median(cpuRatios);
		for (int i = 0; i < 3; ++i) state.counters[std::string(kSpanNames[i]) + " CPU ms"] = Median(cpuSpans[size_t(i)]);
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
