// The 2D batcher at 640 x 480 on llvmpipe, each figure beside its floor in the same run:
// - recording 10,000 rectangles, 10,000 textured quads over two alternating textures and 1,000 circles (fans)
//   against a bare loop writing the same vertices and indices into preallocated arrays, with heap allocations per
//   frame once warm; the textured quads also as an application records them, through the service's interface
//   with two live textures (the flush between frames is not timed); and the textured quads and the bare loop in
//   turns, frame by frame, their fastest frames giving the ratio on a shared machine (TexturedQuadsAgainstBareLoop);
// - flushing 10,000 blended 16 x 16 quads through the service against one glDrawElements of the same vertices
//   from buffers already on the GPU (both end with glFinish; the floor is llvmpipe's fill rate);
// - a fresh 4096 x 4096 texture against replacing one of the same size (the storage pool).
// Counters: the batch's CPU memory at its start sizes and at the frame limit.
// Headless (EGL surfaceless, LIBGL_ALWAYS_SOFTWARE=1); run from the run folder (engine/shaders/gl, engine/assets).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>
#include "Core/KelvoEngine.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/SpriteBatch.hpp"
#include "Graphics/SpriteD3D11.hpp"
#include "Graphics/Texture.hpp"
#include "Image/Image.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Common/CountingNew.hpp"


using namespace kvo;

namespace
{
	const Color kColour(200, 100, 50, 180);
	constexpr int kQuads = 10000;

	double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

	void Allocations(benchmark::State& state, uint64_t before)
	{
		state.counters["allocations/frame"] = benchmark::Counter(double(AllocationCount() - before) / double(state.iterations()));
	}

	void RecordRects(benchmark::State& state)
	{
		SpriteBatch batch;
		for (int i = 0; i < kQuads; ++i) batch.drawRect(0, 0, 1, 1, kColour);
		batch.reset();
		const uint64_t before = AllocationCount();
		for (auto _ : state)
		{
			for (int i = 0; i < kQuads; ++i)
			{
				const float x = float(i % 40) * 16, y = float(i / 40 % 30) * 16;
				batch.drawRect(x, y, x + 16, y + 16, kColour);
			}
			benchmark::DoNotOptimize(batch.vertices());
			batch.reset();
		}
		Allocations(state, before);
	}

	// One frame of textured quads over two alternating textures, then the reset.
	void RecordTexturedFrame(SpriteBatch& batch, const SpriteTexture textures[2])
	{
		const float uv[4] = { 0, 0, 1, 1 };
		for (int i = 0; i < kQuads; ++i)
		{
			const float x = float(i % 40) * 16, y = float(i / 40 % 30) * 16;
			batch.drawTexturedQuad(textures[i & 1], x, y, x + 16, y + 16, uv, kColour);
		}
		benchmark::DoNotOptimize(batch.vertices());
		batch.reset();
	}

	void RecordTexturedQuads(benchmark::State& state)
	{
		SpriteBatch batch;
		const SpriteTexture textures[2] = { { 1, false, nullptr }, { 2, false, nullptr } };
		RecordTexturedFrame(batch, textures);
		const uint64_t before = AllocationCount();
		for (auto _ : state)
		{
			RecordTexturedFrame(batch, textures);
		}
		Allocations(state, before);
	}

	void RecordCircles(benchmark::State& state)
	{
		SpriteBatch batch;
		for (int i = 0; i < 1000; ++i) batch.drawCircle({ 0, 0 }, 100, false, kColour);
		batch.reset();
		const uint64_t before = AllocationCount();
		for (auto _ : state)
		{
			for (int i = 0; i < 1000; ++i) batch.drawCircle({ float(i % 640), float(i % 480) }, 100, false, kColour);
			benchmark::DoNotOptimize(batch.vertices());
			batch.reset();
		}
		Allocations(state, before);
		state.counters["batch bytes at start"] = double(SpriteBatch().memoryBytes());
		SpriteBatch full;
		for (uint32_t i = 0; i < SpriteBatch::kFrameVertices / 4; ++i) full.drawRect(0, 0, 1, 1, kColour);
		state.counters["batch bytes at the frame limit"] = double(full.memoryBytes());
	}

	// The floor of the recording figures: the same vertices and indices written into preallocated arrays.
	void WriteBareFrame(std::vector<SpriteVertex>& vertices, std::vector<uint16_t>& indices)
	{
		for (int i = 0; i < kQuads; ++i)
		{
			const float x = float(i % 40) * 16, y = float(i / 40 % 30) * 16;
			SpriteVertex* v = vertices.data() + i * 4;
			v[0] = { x, y, 0, 0, kColour };
			v[1] = { x + 16, y, 1, 0, kColour };
			v[2] = { x, y + 16, 0, 1, kColour };
			v[3] = { x + 16, y + 16, 1, 1, kColour };
			uint16_t* k = indices.data() + i * 6;
			const uint16_t b = uint16_t(i * 4);
			k[0] = b; k[1] = uint16_t(b + 1); k[2] = uint16_t(b + 2); k[3] = uint16_t(b + 2); k[4] = uint16_t(b + 1); k[5] = uint16_t(b + 3);
		}
		benchmark::DoNotOptimize(vertices.data());
		benchmark::DoNotOptimize(indices.data());
	}

	void BareLoopQuads(benchmark::State& state)
	{
		std::vector<SpriteVertex> vertices(kQuads * 4);
		std::vector<uint16_t> indices(kQuads * 6);
		for (auto _ : state)
		{
			WriteBareFrame(vertices, indices);
		}
	}

	// The textured figure on a shared machine: a bare frame and a recorded frame take turns, and the fastest of
	// each gives the ratio (other loads only ever add time, and they hit both sides alike). The textures here
	// carry live references, as the service's do.
	void TexturedQuadsAgainstBareLoop(benchmark::State& state)
	{
		std::vector<SpriteVertex> vertices(kQuads * 4);
		std::vector<uint16_t> indices(kQuads * 6);
		SpriteBatch batch;
		const SpriteTexture textures[2] = { { 1, false, std::make_shared<int>(1) }, { 2, false, std::make_shared<int>(2) } };
		RecordTexturedFrame(batch, textures);
		using Clock = std::chrono::steady_clock;
		double bare = 1e9, recorded = 1e9;
		for (auto _ : state)
		{
			const Clock::time_point t0 = Clock::now();
			WriteBareFrame(vertices, indices);
			const Clock::time_point t1 = Clock::now();
			RecordTexturedFrame(batch, textures);
			const Clock::time_point t2 = Clock::now();
			bare = std::min(bare, std::chrono::duration<double, std::micro>(t1 - t0).count());
			recorded = std::min(recorded, std::chrono::duration<double, std::micro>(t2 - t1).count());
		}
		state.counters["fastest bare us"] = bare;
		state.counters["fastest recorded us"] = recorded;
		state.counters["ratio"] = recorded / bare;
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
			sprite = static_cast<CSpriteD3D11T*>(KelvoEngine::GetSprite());
		}
		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CD3D11* graphics = nullptr;
		CSpriteD3D11T* sprite = nullptr;
		bool ok = false;
	};

	Service& Shared()
	{
		static Service service;
		return service;
	}

	void QueueQuads(CSpriteD3D11T& sprite)
	{
		for (int i = 0; i < kQuads; ++i)
		{
			const float r[4] = { float(i % 40) * 16, float(i / 40 % 30) * 16, float(i % 40) * 16 + 16, float(i / 40 % 30) * 16 + 16 };
			sprite.drawRect(r, kColour);
		}
	}

	void RecordTexturedQuadsThroughService(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		gpu::GpuDevice& d = *s.graphics->getContext();
		d.setTarget(s.graphics->targets()->mainWithDepth.get());
		const Texture textures[2] = { Texture(Image(16, 16, Color(255, 0, 0, 255))), Texture(Image(16, 16, Color(0, 0, 255, 255))) };
		IKelvoSprite& sprite = *s.sprite;
		const float uv[4] = { 0, 0, 1, 1 };
		const auto record = [&] {
			for (int i = 0; i < kQuads; ++i)
			{
				const float x = float(i % 40) * 16, y = float(i / 40 % 30) * 16;
				sprite.drawTexturedQuad(textures[i & 1], x, y, x + 16, y + 16, uv, kColour);
			}
		};
		record();
		s.sprite->flush();
		glFinish();
		for (auto _ : state)
		{
			record();
			state.PauseTiming();
			s.sprite->flush();
			glFinish();
			state.ResumeTiming();
		}
	}

	void FlushBlendedQuads(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		gpu::GpuDevice& d = *s.graphics->getContext();
		d.setTarget(s.graphics->targets()->mainWithDepth.get());
		for (int i = 0; i < 3; ++i) { QueueQuads(*s.sprite); s.sprite->flush(); glFinish(); }
		for (auto _ : state)
		{
			state.PauseTiming();
			QueueQuads(*s.sprite);
			state.ResumeTiming();
			s.sprite->flush();
			glFinish();
		}
		state.counters["draw calls"] = s.sprite->lastDrawCalls();
	}

	// The floor: the same vertices drawn by one glDrawElements from buffers filled before the loop, with the
	// same shaders, layout and blend state bound by one flush.
	void OneDrawElementsFloor(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		gpu::GpuDevice& d = *s.graphics->getContext();
		d.setTarget(s.graphics->targets()->mainWithDepth.get());
		QueueQuads(*s.sprite);
		const SpriteBatch& batch = s.sprite->batch();
		const auto vb = gpu::GpuBuffer::Create(gpu::BufferKind::Vertex, batch.vertexCount() * sizeof(SpriteVertex), batch.vertices());
		const auto ib = gpu::GpuBuffer::Create(gpu::BufferKind::Index, batch.indexCount() * 2, batch.indices());
		const uint32_t count = batch.indexCount();
		s.sprite->flush();   // binds the shaders, layout, constants and blend state
		glFinish();
		d.setVertexBuffer(0, vb.get(), sizeof(SpriteVertex), 0);
		d.setIndexBuffer(ib.get(), false);
		for (auto _ : state)
		{
			d.drawIndexed(count, 0, 0);
			glFinish();
		}
		d.invalidate();
	}

	// A texture of a size not seen before (new storage each time) against replacing one of the same size, as
	// mirroring a face again and again does (the released storage is reused).
	void FreshTexture4096(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		int32_t height = 4096;
		for (auto _ : state)
		{
			state.PauseTiming();
			const Image image(4096, uint32_t(height--), Color(10, 20, 30, 255));
			state.ResumeTiming();
			const Texture texture(image);
			glFinish();
			benchmark::DoNotOptimize(texture.id());
		}
	}

	void ReplacedTexture4096(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		const Image image(4096, 4096, Color(10, 20, 30, 255));
		{ const Texture warm(image); glFinish(); }
		for (auto _ : state)
		{
			const Texture texture(image);
			glFinish();
			benchmark::DoNotOptimize(texture.id());
		}
	}
}

// With --benchmark_repetitions, the recording figures also report their fastest repetition ("_min"): on a shared
// machine the other loads only ever add time.
BENCHMARK(BareLoopQuads)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
BENCHMARK(RecordRects)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
BENCHMARK(RecordTexturedQuads)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
BENCHMARK(RecordCircles)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
BENCHMARK(TexturedQuadsAgainstBareLoop)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(RecordTexturedQuadsThroughService)->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(OneDrawElementsFloor)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FlushBlendedQuads)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FreshTexture4096)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ReplacedTexture4096)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
