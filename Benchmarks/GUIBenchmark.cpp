// The GUI's per-frame CPU work (the graphics and font services started on llvmpipe so that glyph atlases exist;
// drawing recorded into the sprite service's batch and emptied after each frame as the frame's end does, without
// rendering), each figure beside its floor in the same run:
// - update and draw of the cube-map tool's window while its slider is dragged, against the same shapes sent
//   and glyphs sent straight to the batcher with coordinates computed once (the floor: no layout, no input, no
//   measuring);
// - a window of 100 widgets (sliders, buttons and texts in rows of five) against the tool's window (3 widgets);
// - heap allocations per frame once warm;
// - a FontAsset lookup of a loaded font against a find in an unordered_map<String, Font> and a handle copy.
// Counters: bytes of a window record, of an entry, of each widget and of a font asset.
// Run from the run folder (engine/fonts).
#include <benchmark/benchmark.h>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>
#include <unordered_map>
#include "Asset/FontAsset.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/KelvoEngine.hpp"
#include "GUI/GUI.hpp"
#include "GUI/GUIShapes.hpp"
#include <filesystem>
#include "Graphics/D3D11.hpp"
#include "Graphics/SpriteD3D11.hpp"
#include "Graphics/Texture.hpp"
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
			auto* graphics = static_cast<CD3D11*>(KelvoEngine::GetGraphics());
			ok = graphics->init(desktop.window().nativeHandle(), nullptr, true) && gpu::GpuDevice::PrepareThread()
				&& KelvoEngine::GetFont()->init(0);
			gui = static_cast<CGUI*>(KelvoEngine::GetGUI());
			gui->init();
			sprite = static_cast<CSpriteD3D11T*>(KelvoEngine::GetSprite());
		}
		// What the end of a frame does to the batch: drawn and emptied, keeping its capacity.
		void endFrame() { const_cast<SpriteBatch&>(sprite->batch()).reset(); }

		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CGUI* gui = nullptr;
		CSpriteD3D11T* sprite = nullptr;
		bool ok = false;
	};

	Service& Shared()
	{
		static Service s;
		return s;
	}

	GUIInput Drag(int frame, Point2 grab)
	{
		GUIInput in;
		in.cursor = { grab.x + frame % 90 - 45, grab.y };
		in.delta = { 1, 0 };
		in.held = true;
		in.client = { 640, 480 };
		return in;
	}

	std::unique_ptr<GUI> ToolWindow()
	{
		auto gui = std::make_unique<GUI>();
		gui->setTitle(u"メニュー");
		gui->add(u"sltwo", GUISlider::Create(5, 12, 10));
		gui->addln(u"txpx", GUIText::Create(u"1024"));
		gui->style().width = 200;
		gui->addln(u"btmake", GUIButton::Create(u".dds出力"));
		gui->setPos({ 436, 356 });
		return gui;
	}

	// Runs frames of the window with the slider at entry `slider` grabbed; reports allocations per frame.
	void Frames(benchmark::State& state, GUI& gui, size_t slider)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		GUIData& d = s.gui->data(gui.id());
		d.layout();
		const auto* w = static_cast<const StyledWidget*>(d.entries[slider].widget.get());
		const Rect2 c = w->boxes(d.widgetPos(d.entries[slider])).content;
		const Point2 grab{ c.x + c.width / 2, c.y + c.height / 2 };
		GUIInput down = Drag(0, grab);
		down.down = true;
		s.gui->update(down);
		for (int i = 0; i < 50; ++i)
		{
			s.gui->update(Drag(i, grab));
			s.gui->draw();
			s.endFrame();
		}
		int frame = 0;
		const uint64_t before = AllocationCount();
		for (auto _ : state)
		{
			s.gui->update(Drag(frame++, grab));
			s.gui->draw();
			benchmark::DoNotOptimize(s.sprite->batch().vertices());
			s.endFrame();
		}
		state.counters["allocations/frame"] = double(AllocationCount() - before) / double(state.iterations());
	}

	void ToolWindowFrame(benchmark::State& state)
	{
		auto gui = ToolWindow();
		Frames(state, *gui, 0);
		state.counters["bytes/window"] = double(sizeof(GUIData));
		state.counters["bytes/entry"] = double(sizeof(GUIEntry));
		state.counters["bytes/text"] = double(sizeof(GUIText));
		state.counters["bytes/button"] = double(sizeof(GUIButton));
		state.counters["bytes/slider"] = double(sizeof(GUISlider));
	}

	// The tool window's shapes with everything computed once: the floor of update and draw.
	void ToolWindowStraight(benchmark::State& state)
	{
		Service& s = Shared();
		if (!s.ok) return state.SkipWithError("no graphics device");
		IKelvoSprite& sp = *s.sprite;
		// The glyphs of the title, the text and the label, placed once.
		struct Glyph
		{
			TextureRegion region;
			double x, y;
		};
		std::vector<Glyph> glyphs;
		const Font& font = s.gui->defaultFont();
		const struct { const char16_t* text; double x, y; } texts[] = { { u"メニュー", 510, 359 }, { u"1024", 582, 401 }, { u".dds出力", 476, 437 } };
		for (const auto& t : texts)
		{
			double x = t.x;
			for (const char16_t* c = t.text; *c; ++c)
			{
				TextureRegion r = KelvoEngine::GetFont()->glyphTexture(font.id(), *c);
				glyphs.push_back({ r, x, t.y });
				x += r.size[0] + 1;
			}
		}
		const double R[4] = { 436, 356, 200, 120 };
		std::vector<Double2> border, buttonFrame, handleFrame;
		GUIShapes::RoundedFrameOutline(R[0], R[1], R[2], R[3], 8, 0, 1, 1, border);
		const double bx = 451, by = 435 + 0.0, bw = 121, bh = 26;
		GUIShapes::RoundedFrameOutline(bx, by, bw, bh, 7, 0.5, 0.5, 1, buttonFrame);
		const double hx = 456 + 550.0 / 7 - 5.5 + 1, hy = 399 + 1, hw = 11, hh = 24;
		GUIShapes::RoundedFrameOutline(hx, hy, hw, hh, 3, 0.6, 0.7, 1, handleFrame);
		SpriteVertex title[16];
		GUIShapes::TopRoundedGrid(R[0], R[1], R[2], 28, 8, Color(226, 226, 226, 255), title);
		const double shadow[4] = { R[0], R[1] + 2, R[0] + R[2] + 1, R[1] + 2 + R[3] - 1 };
		const double buttonShadow[4] = { bx + 1, by, bx + bw - 1, by + bh };
		const double handleShadow[4] = { hx, hy, hx + hw, hy + hh };
		const float shade[4] = { 436, 363, 636, 384 };
		const Color shades[4] = { Color(0, 0, 0, 0), Color(0, 0, 0, 0), Color(0, 0, 0, 16), Color(0, 0, 0, 16) };
		const Color grey(160, 160, 160, 255), a(255, 255, 255, 255), b(168, 168, 168, 255);
		const auto frame = [&] {
			sp.drawBoxShadow(shadow, { 0, 5 }, 20, 2, Color(0, 0, 0, 153));
			sp.drawRoundRect(R[0], R[1], R[2], R[3], 8, Color(242, 242, 242, 255));
			sp.drawLineString(border.data(), border.size(), nullptr, 1, Color(90, 90, 90, 70), true);
			sp.drawTexturedMesh(sp.getCircleTexture(), title, 16, GUIShapes::GridIndices(), 54, nullptr, nullptr);
			sp.drawRectColors(shade, shades);
			sp.drawLine({ 436.5f, 384.5f }, { 636.5f, 384.5f }, 1, grey, grey);
			sp.drawRoundRect(456, 410, 110, 6, 3, Color(166, 166, 166, 255));
			sp.drawRoundRect(456, 410, 550.0 / 7, 6, 3, Color(102, 178, 242, 255));
			sp.drawBoxShadow(handleShadow, { 0, 2 }, 6, -1, Color(0, 0, 0, 128));
			sp.drawRoundRect(hx, hy, hw, hh, 3, a);
			sp.drawLineString(handleFrame.data(), handleFrame.size(), nullptr, 1.3f, b, true);
			sp.drawBoxShadow(buttonShadow, { 0, 3.2 }, 7, -2, Color(0, 0, 0, 128));
			sp.drawRoundRect(bx, by, bw, bh, 7, a);
			sp.drawLineString(buttonFrame.data(), buttonFrame.size(), nullptr, 1, b, true);
			for (const Glyph& g : glyphs) g.region.draw(g.x, g.y, Color(0, 0, 0, 255));
		};
		for (int i = 0; i < 50; ++i)
		{
			frame();
			s.endFrame();
		}
		for (auto _ : state)
		{
			frame();
			benchmark::DoNotOptimize(s.sprite->batch().vertices());
			s.endFrame();
		}
	}

	void HundredWidgetsFrame(benchmark::State& state)
	{
		GUI gui;
		gui.setTitle(u"100");
		for (int i = 0; i < 100; ++i)
		{
			std::shared_ptr<IWidget> w;
			switch (i % 3)
			{
			case 0: w = GUISlider::Create(0, 10, i % 10); break;
			case 1: w = GUIButton::Create(u"button"); break;
			default: w = GUIText::Create(u"text"); break;
			}
			if (i % 5 == 4) gui.addln(w);
			else gui.add(w);
		}
		Frames(state, gui, 0);
	}
}

namespace
{
	const String kNames[3] = { u"Large", u"Medium", u"Small" };

	void MapFindAndCopy(benchmark::State& state)
	{
		if (!Shared().ok) return state.SkipWithError("no graphics device");
		std::unordered_map<String, Font> fonts{ { kNames[0], Font(128) }, { kNames[1], Font(32) }, { kNames[2], Font(16) } };
		size_t i = 0;
		for (auto _ : state)
		{
			const Font copy = fonts.find(kNames[i++ % 3])->second;
			benchmark::DoNotOptimize(copy.id());
		}
	}

	void FontAssetLookup(benchmark::State& state)
	{
		if (!Shared().ok) return state.SkipWithError("no graphics device");
		static const bool registered = FontAsset::Register(kNames[0], 128) && FontAsset::Register(kNames[1], 32)
			&& FontAsset::Register(kNames[2], 16) && FontAsset::PreloadAll();
		if (!registered) return state.SkipWithError("font assets not registered");
		size_t i = 0;
		const uint64_t before = AllocationCount();
		for (auto _ : state)
		{
			const FontAsset font(kNames[i++ % 3]);
			benchmark::DoNotOptimize(font.id());
		}
		state.counters["allocations/lookup"] = double(AllocationCount() - before) / double(state.iterations());
		// The asset object and its registry node (key, value pointer, hash and link).
		state.counters["bytes/font asset"] = double(sizeof(FontAssetData) + sizeof(String) + 3 * sizeof(void*));
	}
}

BENCHMARK(MapFindAndCopy);
BENCHMARK(FontAssetLookup);
BENCHMARK(ToolWindowStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(ToolWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(HundredWidgetsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
