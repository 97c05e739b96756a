// The font service at 640 x 480 on llvmpipe, each figure beside its floor in the same run:
// - drawing a cached 100-character line (atlas lookups and batched quads, no rasterising) against rendering the
//   same glyphs with FreeType every time (the straightforward way); reported per glyph;
// - writeAt of a two-character label with the size-128 font into a 512 x 512 image (the tool does it six times at
//   start);
// - counters: the bytes of the engine fonts held in memory (each file once, however many fonts use it) and the
//   atlases of the tool's three sizes (the GPU texture and its CPU shadow).
// Headless (EGL surfaceless, LIBGL_ALWAYS_SOFTWARE=1); run from the run folder (engine/shaders/gl, engine/fonts).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include "Core/KelvoEngine.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/SpriteBatch.hpp"
#include "Graphics/SpriteD3D11.hpp"
#include "Image/Image.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Text/Font.hpp"
#include "Text/FontService.hpp"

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
			ok = graphics->init(desktop.window().nativeHandle(), nullptr, true) && gpu::GpuDevice::PrepareThread();
			sprite = static_cast<CSpriteD3D11T*>(KelvoEngine::GetSprite());
			fonts = static_cast<CFont*>(KelvoEngine::GetFont());
			ok = ok && fonts->init(desktop.window().nativeHandle());
		}
		// The batch emptied as a frame's end would, without drawing.
		void resetBatch() { const_cast<SpriteBatch&>(sprite->batch()).reset(); }

		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CD3D11* graphics = nullptr;
		CSpriteD3D11T* sprite = nullptr;
		CFont* fonts = nullptr;
		bool ok = false;
	};

	Service& Shared()
	{
		static Service service;
		return service;
	}

	// 100 characters: Latin, kana and kanji.
	const String kLine = u"The quick brown fox jumps over the lazy dog. 東西南北の面を選んでください。Cube map 1024 x 1024 ready!!環境マップを書き出します";

	void CachedLine(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no device");
		const Font font(16);
		font(kLine).draw(0, 0);
		const uint64_t renders = text::FontFace::RenderCount();
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(font(kLine).draw(10, 10, Color(255, 255, 255, 255)));
			s.resetBatch();
		}
		if (text::FontFace::RenderCount() != renders) state.SkipWithError("cached text was rendered again");
		state.counters["glyphs"] = benchmark::Counter(double(kLine.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	// The straightforward way: every glyph rendered by FreeType and queued as a quad, every time.
	void RenderedEachTime(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no device");
		const Font font(16);
		font(kLine).draw(0, 0);
		const auto data = s.fonts->data(font.id());
		std::vector<uint8_t> bits;
		const float uv[4] = { 0, 0, 1, 1 };
		for (auto _ : state)
		{
			float x = 10;
			for (const char16_t c : kLine)
			{
				text::GlyphMetrics m;
				data->face->glyph(c, false, m, &bits);
				benchmark::DoNotOptimize(bits.data());
				s.sprite->drawTexturedQuad(data->atlas, x + float(m.originX), 10.0f + float(data->ascent - m.originY),
					x + float(m.originX + m.boxX), 10.0f + float(data->ascent - m.originY + m.boxY), uv, Color(255, 255, 255, 255));
				x += float(m.cellIncX);
			}
			s.resetBatch();
		}
		state.counters["glyphs"] = benchmark::Counter(double(kLine.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	void WriteAtLabel128(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no device");
		const Font font(128);
		Image image(512, 512, Color(40, 60, 80, 255));
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(font(u"+X").writeAt(image, { 256, 256 }, Color(255, 255, 255, 255)));
		}
	}

	void Memory(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no device");
		// Three fonts of each tool size over the same file.
		std::vector<Font> fonts;
		for (int i = 0; i < 3; ++i)
			for (const int32_t size : { 16, 32, 128 }) fonts.emplace_back(size);
		for (auto _ : state) benchmark::DoNotOptimize(s.fonts->library().heldBytes());
		state.counters["fontFileBytes"] = double(s.fonts->library().heldBytes());
		for (size_t i = 0; i < 3; ++i)
		{
			fonts[i](u"東").draw(0, 0);
			const Size2 atlas = fonts[i].isNull() ? Size2{} : s.fonts->data(fonts[i].id())->atlas.size();
			// A8: one byte per pixel on the GPU and one in the CPU shadow.
			state.counters["atlasBytes" + std::to_string(fonts[i].size())] = double(atlas.width) * atlas.height * 2;
		}
		s.resetBatch();
	}
}

BENCHMARK(CachedLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(RenderedEachTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteAtLabel128)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memory)->Iterations(1);
BENCHMARK_MAIN();
