// The shader service on llvmpipe (EGL surfaceless, LIBGL_ALWAYS_SOFTWARE=1), run from the run folder that holds
// engine/shaders/gl: start-up with and without "D3D11.bPreloadShader" in the same run (without it, init only reads
// the 58 files), binding the name already bound (no GL call), and the first draw of each renderer's pair, when
// llvmpipe compiles the program for the state it meets (a one-shot figure per renderer, glFinish included).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include "Graphics/GL/ConstantBuffer.hpp"
#include "Graphics/GL/EglHeadlessContext.hpp"
#include "Graphics/GL/GpuDevice.hpp"
#include "Graphics/InputLayoutD3D11.hpp"
#include "Graphics/ShaderD3D11.hpp"

using namespace kvo;

namespace
{
	// The GL context and device that the benchmarks share. device stays null when the context
	// can't be created or made current, so each benchmark tests it before doing any GL work.
	struct Context
	{
		Context()
		{
			// Must come before the context is created, because Mesa reads the variable while
			// loading its driver. The last argument overwrites a value already set.
			setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
			// Resolved from the executable's own path, so the shader folder doesn't depend on the
			// working directory.
			folder = FromUTF8((std::filesystem::read_symlink("/proc/self/exe").parent_path() / "engine/shaders/gl/").string());
			std::string error;
			context = gpu::EglHeadlessContext::Create(-1, &error);
			if (context && context->makeCurrent()) device = gpu::GpuDevice::Create();
		}
		String folder;
		std::unique_ptr<gpu::EglHeadlessContext> context;
		std::unique_ptr<gpu::GpuDevice> device;
	};

	// The first call builds the context and makes it current on the calling thread, so GL work has
	// to stay on that thread.
	Context& Gl()
	{
		static Context* s_context = new Context;   // kept until exit: the driver's threads outlive static destruction
		return *s_context;
	}

	void Init(benchmark::State& state, const bool preload)
	{
		if (!Gl().device)
		{
			state.SkipWithError("no GL 4.5 context");
			return;
		}
		for (auto _ : state)
		{
			// Built and destroyed inside the loop, so each iteration starts with a new service and
			// its teardown is timed too.
			CShaderD3D11 shaders(Gl().folder, preload);
			if (!shaders.init(Gl().device.get())) state.SkipWithError("the list files are missing");
			// Waits for the GL work init queued, so its cost doesn't slip into the next iteration.
			glFinish();
		}
	}
	void BM_InitWithoutPreload(benchmark::State& state) { Init(state, false); }
	void BM_InitWithPreload(benchmark::State& state) { Init(state, true); }
	BENCHMARK(BM_InitWithoutPreload)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_InitWithPreload)->Unit(benchmark::kMillisecond)->Iterations(3);

	void BM_RebindTheBoundName(benchmark::State& state)
	{
		if (!Gl().device) return state.SkipWithError("no GL 4.5 context");
		CShaderD3D11 shaders(Gl().folder, true);
		shaders.init(Gl().device.get());
		// Binds the name once untimed, so even the first timed call finds it bound.
		shaders.setVertexShader(u"Sprite");
		// Built outside the loop to keep the string's construction out of the figure.
		const String name = u"Sprite";
		for (auto _ : state)
		{
			shaders.setVertexShader(name);
		}
	}
	BENCHMARK(BM_RebindTheBoundName);

	void BM_FirstDrawPerRenderer(benchmark::State& state)
	{
		if (!Gl().device) return state.SkipWithError("no GL 4.5 context");
		gpu::GpuDevice& d = *Gl().device;
		CShaderD3D11 shaders(Gl().folder, true);
		shaders.init(&d);
		CInputLayoutD3D11 layouts(&shaders);
		layouts.init(&d);
		// Offsets 0, 12 and 24 follow from two three-float fields of 12 bytes each; the two-float
		// field ends the vertex at 32 bytes, the stride used for meshVb.
		const std::vector<InputElementDesc> meshElements = {
			{ "POSITION", 0, InputFormat::R32G32B32_FLOAT, 0, 0, 0, 0 },
			{ "NORMAL", 0, InputFormat::R32G32B32_FLOAT, 0, 12, 0, 0 },
			{ "TEXCOORD", 0, InputFormat::R32G32_FLOAT, 0, 24, 0, 0 },
		};
		const uint32_t meshLayout = layouts.create(meshElements, shaders.getVertexShader(u"MeshDeferred")->id());
		auto colour = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ gpu::PixelFormat::RGBA8, 256, 256, 1, 1 }));
		auto target = gpu::GpuTarget::Create({ colour }, nullptr);
		// Separate from the colour target, since sampling a texture while drawing into it is
		// undefined in GL.
		auto input = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ gpu::PixelFormat::RGBA8, 256, 256, 1, 1 }));
		// Identity matrices and white, so every draw covers pixels.
		float constants[16384] = {};
		// The array holds 1024 matrices of 16 floats, 65536 bytes. Steps of 5 hit the diagonal: m
		// = 2 sets elements 32, 37, 42 and 47.
		for (int m = 0; m < 1024; ++m) for (int i = 0; i < 4; ++i) constants[m * 16 + i * 5] = 1.0f;
		ConstantBufferBase c64(64), c80(80), c96(96), big(65536), colours(16384), c16(16), c48(48), lights(6224);
		c64.update(constants, 64);
		c80.update(constants, 80);
		c96.update(constants, 96);
		big.update(constants, 65536);
		colours.update(constants, 16384);
		c16.update(constants, 16);
		c48.update(constants, 48);
		std::vector<uint8_t> zeros(6224, 0);
		lights.update(zeros.data(), 6224);
		// Each vertex is position, normal and texture coordinate. The corners reach 3, so under
		// identity matrices the triangle covers the whole -1 to 1 square, with coordinates 0 to 1
		// across it.
		const float triangle[3 * 8] = { -1, -1, 0.5f, 0, 0, 1, 0, 0, /**/ 3, -1, 0.5f, 0, 0, 1, 2, 0, /**/ -1, 3, 0.5f, 0, 0, 1, 0, 2 };
		auto meshVb = gpu::GpuBuffer::Create(gpu::BufferKind::Vertex, sizeof(triangle), triangle);
		struct SpriteVertex { float x, y, u, v; uint32_t rgba; };
		// In pixels: the long edge from (512, 0) to (0, 512) passes through (256, 256), so the
		// triangle covers the whole viewport. ~0u sets all four colour bytes to 255.
		const SpriteVertex sprite[3] = { { 0, 0, 0, 0, ~0u }, { 512, 0, 2, 0, ~0u }, { 0, 512, 0, 2, ~0u } };
		auto spriteVb = gpu::GpuBuffer::Create(gpu::BufferKind::Vertex, sizeof(sprite), sprite);
		// Maps pixels to clip space with y flipped: x * 2/256 - 1 and y * -2/256 + 1, so (0, 0)
		// becomes (-1, 1) and (256, 256) becomes (1, -1).
		const float rows[12] = { 2.0f / 256, 0, -1, 0, 0, -2.0f / 256, 1, 0, 0, 0, 0, 0 };
		ConstantBufferBase c2d(48);
		c2d.update(rows, 48);

		enum class Kind { FullScreen, Sprite, Mesh };
		struct Renderer { const char* label; const char16_t* vs; const char16_t* ps; Kind kind; };
		// Some rows share a vertex or pixel shader, but no pair repeats, so each row's draw is the
		// first for its pair.
		const Renderer renderers[] = {
			{ "Shape", u"Shape", u"Shape", Kind::Sprite },
			{ "Sprite", u"Sprite", u"Sprite", Kind::Sprite },
			{ "Font", u"Sprite", u"Font", Kind::Sprite },
			{ "Copy", u"FullScreenTriangle", u"FullScreenTriangle1xMSAA", Kind::FullScreen },
			{ "LightAccumulation", u"LightAccumulation", u"LightAccumulation_HeightFog", Kind::FullScreen },
			{ "DeferredFinalize", u"FullScreenTriangle", u"DeferredFinalize", Kind::FullScreen },
			{ "FXAA_Q20", u"FullScreenTriangle", u"FXAA_Q20", Kind::FullScreen },
			{ "FXAA_Q25", u"FullScreenTriangle", u"FXAA_Q25", Kind::FullScreen },
			{ "FXAA_Q39", u"FullScreenTriangle", u"FXAA_Q39", Kind::FullScreen },
			{ "MeshDeferred", u"TexturedMeshDeferred", u"TexturedMeshDeferred", Kind::Mesh },
			{ "MeshForward", u"TexturedMeshForward_PointLight", u"TexturedMeshForward_HeightFog", Kind::Mesh },
			{ "Particle", u"ParticleInstancing", u"TexturedMeshForward_NoFog", Kind::Mesh },
		};
		for (auto _ : state)
		{
			for (const auto& r : renderers)
			{
				// Starts before the state is set, so the binds count towards the figure along with
				// the draw.
				const auto start = std::chrono::steady_clock::now();
				d.setTarget(target.get());
				d.setViewport(0, 0, 256, 256);
				d.setBlendState(gpu::Preset::Blend[0]);
				d.setRasterizerState(gpu::Preset::Raster[2]);
				d.setDepthStencilState(gpu::Preset::DepthStencil[0]);
				// The samplers the passes use: linear clamp for the full-screen inputs, the 3D default (anisotropic)
				// for meshes, the 2D default for sprites.
				d.setSampler(gpu::Stage::Pixel, 0, gpu::Preset::Sampler[r.kind == Kind::FullScreen ? 7 : r.kind == Kind::Mesh ? 2 : 1]);
				d.setSampler(gpu::Stage::Pixel, 1, gpu::Preset::Sampler[7]);
				d.setTexture(gpu::Stage::Pixel, 0, input.get());
				d.setTexture(gpu::Stage::Pixel, 1, input.get());
				shaders.setVertexShader(r.vs);
				shaders.setPixelShader(r.ps);
				switch (r.kind)
				{
				case Kind::FullScreen:
					shaders.setConstantBuffer(ShaderStage::Vertex, 0, c80);
					// Chosen by the first letter of the vertex shader's name: only
					// LightAccumulation matches now, but another full-screen row starting with L
					// would get the light buffer too.
					shaders.setConstantBuffer(ShaderStage::Pixel, 0, r.vs[0] == u'L' ? lights : c16);
					layouts.setNone();
					d.drawFullScreenTriangle();
					break;
				case Kind::Sprite:
					shaders.setConstantBuffer(ShaderStage::Vertex, 0, c2d);
					// Layout 0 isn't created here; it has to match SpriteVertex, two float pairs
					// followed by a packed colour.
					layouts.set(0);
					d.setVertexBuffer(0, spriteVb.get(), sizeof(SpriteVertex));
					d.draw(3, 0);
					break;
				case Kind::Mesh:
					// All mesh rows get the same five vertex buffers, so one setup serves the
					// plain and the instanced shaders.
					shaders.setConstantBuffer(ShaderStage::Vertex, 0, c64);
					shaders.setConstantBuffer(ShaderStage::Vertex, 1, c80);
					shaders.setConstantBuffer(ShaderStage::Vertex, 2, c96);
					shaders.setConstantBuffer(ShaderStage::Vertex, 3, big);
					shaders.setConstantBuffer(ShaderStage::Vertex, 4, colours);
					shaders.setConstantBuffer(ShaderStage::Pixel, 0, c48);
					layouts.set(meshLayout);
					d.setVertexBuffer(0, meshVb.get(), 32);
					d.draw(3, 0);
					break;
				}
				// Without this the clock could stop while the draw is still queued or running.
				glFinish();
				// A repeated label overwrites its counter, so a second pass would replace the
				// first-draw figure; the single iteration set at registration prevents that.
				state.counters[std::string("first_ms_") + r.label] =
					std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
			}
		}
		// The device outlives this function, so the input texture is unbound before its last
		// reference goes.
		d.setTexture(gpu::Stage::Pixel, 0, nullptr);
		d.setTexture(gpu::Stage::Pixel, 1, nullptr);
		layouts.setNone();
	}
	BENCHMARK(BM_FirstDrawPerRenderer)->Unit(benchmark::kMillisecond)->Iterations(1);
}

// Runs the registered benchmarks in one process, which is why they can share the context from
// Gl().
BENCHMARK_MAIN();
