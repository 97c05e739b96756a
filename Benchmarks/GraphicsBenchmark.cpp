// A frame with nothing drawn (every clear, the final copy into the back buffer; a headless present only keeps the
// 60 Hz pace, so it is left out) at 640 x 480 on llvmpipe:
// the graphics service against the same GL calls made directly, in the same run, each ending with glFinish so the
// renderer's work is counted. Probes: one full-screen copy, one clear. Counters: the target set's bytes at
// 640 x 480 and 1920 x 1080, and heap allocations per frame once warm.
// Headless (EGL surfaceless, LIBGL_ALWAYS_SOFTWARE=1); run from the run folder, which holds engine/shaders/gl.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include "Core/KelvoEngine.hpp"
#include "Graphics/D3D11.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Common/CountingNew.hpp"


using namespace kvo;

namespace
{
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
			ok = graphics->init(desktop.window().nativeHandle(), nullptr, true);
		}
		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CD3D11* graphics = nullptr;
		bool ok = false;
	};

	Service& Shared()
	{
		static Service service;
		return service;
	}

	void EngineEmptyFrame(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		for (int i = 0; i < 5; ++i) { s.graphics->renderFrame(); s.graphics->clear(); glFinish(); }
		const uint64_t before = AllocationCount();
		for (auto _ : state)
		{
			s.graphics->renderFrame();
			s.graphics->clear();
			glFinish();
		}
		state.counters["allocations/frame"] = benchmark::Counter(static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations()));
		state.counters["targets 640x480 MiB"] = static_cast<double>(s.graphics->targetBytes()) / 1048576.0;
	}

	// The same work without the service: nine clears of textures of the same formats, then the copy of the main
	// target into the back buffer with the same shaders as one plain program.
	struct Direct
	{
		GLuint textures[9] = {};
		GLuint framebuffers[7] = {};
		GLuint program = 0, vao = 0, sampler = 0;
		Direct()
		{
			const GLenum formats[9] = { GL_RGBA8, GL_RGBA8, GL_SRGB8_ALPHA8, GL_SRGB8_ALPHA8, GL_R32F, GL_RGB10_A2, GL_RGBA16F,
				GL_DEPTH24_STENCIL8, GL_DEPTH32F_STENCIL8 };
			glCreateTextures(GL_TEXTURE_2D, 9, textures);
			for (int i = 0; i < 9; ++i) glTextureStorage2D(textures[i], 1, formats[i], 640, 480);
			glCreateFramebuffers(7, framebuffers);
			const int colour[7] = { 0, 1, 2, 3, 4, 5, 6 };
			for (int i = 0; i < 7; ++i) glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[colour[i]], 0);
			glNamedFramebufferTexture(framebuffers[1], GL_DEPTH_STENCIL_ATTACHMENT, textures[7], 0);
			glNamedFramebufferTexture(framebuffers[2], GL_DEPTH_STENCIL_ATTACHMENT, textures[8], 0);
			const auto read = [](const char* name) {
				std::ifstream in(std::string("engine/shaders/gl/") + name);
				std::stringstream text;
				text << in.rdbuf();
				return text.str();
			};
			const std::string vs = read("FullScreenTriangle.vs"), ps = read("FullScreenTriangle1xMSAA.ps");
			const GLuint stages[2] = { glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER) };
			const char* sources[2] = { vs.c_str(), ps.c_str() };
			program = glCreateProgram();
			for (int i = 0; i < 2; ++i)
			{
				glShaderSource(stages[i], 1, &sources[i], nullptr);
				glCompileShader(stages[i]);
				glAttachShader(program, stages[i]);
			}
			glLinkProgram(program);
			glCreateVertexArrays(1, &vao);
			glCreateSamplers(1, &sampler);
		}
		void frame()
		{
			const float background[4] = { 11 / 255.0f, 22 / 255.0f, 33 / 255.0f, 1 };
			const float zero[4] = {}, normal[4] = { 0.5f, 0.5f, 0.5f, 0 };
			glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
			glUseProgram(program);
			glBindVertexArray(vao);
			glBindTextureUnit(0, textures[1]);
			glBindSampler(0, sampler);
			glDrawArrays(GL_TRIANGLES, 0, 3);
			for (int i = 0; i < 7; ++i) glClearNamedFramebufferfv(framebuffers[i], GL_COLOR, 0, i == 5 ? normal : i < 3 ? background : zero);
			glClearNamedFramebufferfi(framebuffers[1], GL_DEPTH_STENCIL, 0, 0.0f, 0);
			glClearNamedFramebufferfi(framebuffers[2], GL_DEPTH_STENCIL, 0, 0.0f, 0);
			glFinish();
		}
	};

	void DirectEmptyFrame(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		s.graphics->getContext();
		Direct direct;
		for (int i = 0; i < 5; ++i) direct.frame();
		for (auto _ : state) direct.frame();
		glUseProgram(0);
		s.graphics->getContext()->invalidate();
	}

	void ProbeCopy(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		s.graphics->renderFrame();
		glFinish();
		for (auto _ : state)
		{
			s.graphics->renderFrame();   // no 3D work, no 2D work: only the final copy
			glFinish();
		}
	}

	void ProbeClear(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		gpu::GpuDevice* d = s.graphics->getContext();
		const float colour[4] = { 0.1f, 0.2f, 0.3f, 1 };
		for (auto _ : state)
		{
			d->clearColour(*s.graphics->targets()->mainTarget, 0, colour);
			glFinish();
		}
	}

	void TargetSetAt1080p(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		for (auto _ : state) benchmark::DoNotOptimize(s.graphics->resizeBuffers(1920, 1080));
		state.counters["targets 1920x1080 MiB"] = static_cast<double>(s.graphics->targetBytes()) / 1048576.0;
		s.graphics->resizeBuffers(640, 480);
	}
}

BENCHMARK(EngineEmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectEmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(ProbeCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(ProbeClear)->Unit(benchmark::kMillisecond);
BENCHMARK(TargetSetAt1080p)->Iterations(1);
BENCHMARK_MAIN();
