// The GUI drawn on llvmpipe through the started graphics service (640 x 480, headless): the tool's window idle,
// hovered, pressed, dragged and disabled, and windows of other styles (box model, a cut title, square and fully
// rounded corners, the seven background texture modes). Goldens live in Tests/GUI/Goldens; a missing golden fails.
// To make or remake them after a deliberate change, run the executable with KELVO_REGENERATE_GOLDENS=1 and look at
// every picture before committing. A failing comparison writes <name>.actual.png and <name>.diff.png into
// "golden-failures" beside the build.
#include <gtest/gtest.h>
#include <filesystem>
#include "Common/CountingNew.hpp"
#include "Common/CurrentDir.hpp"
#include "Common/GLEngine.hpp"
#include "Common/Golden.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/KelvoEngine.hpp"
#include "GUI/GUI.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/SpriteD3D11.hpp"
#include "Image/Image.hpp"

using namespace kvo;

namespace
{
	// The executable's one started engine, with the font service and the GUI started on it.
	struct Engine : test::GLEngine
	{
		Engine()
			: GLEngine({ .fonts = true })
		{
			started = started && KelvoEngine::GetFont()->init(0) && gui->init();
		}
		// Updates the GUI with the sample, draws it over a blue-grey background and reads the back buffer.
		Image frame(const GUIInput& input)
		{
			gui->update(input);
			gui->draw();
			return GLEngine::frame(ColorF(0.25, 0.35, 0.45, 1));
		}
		CGUI* gui = static_cast<CGUI*>(KelvoEngine::GetGUI());
	};

	Engine& E() { return test::SharedGLEngine<Engine>::Get(); }

	using GUIGLTest = test::GLTest<Engine>;

	GUIInput At(Point2 cursor, bool now, bool before)
	{
		GUIInput in;
		in.cursor = cursor;
		in.down = now && !before;
		in.held = now;
		in.up = !now && before;
		in.client = { 640, 480 };
		return in;
	}

	void ExpectGolden(const char* name, const Image& actual)
	{
		test::ExpectGolden(KELVO_TEST_GOLDEN_DIR, KELVO_TEST_FAILURE_DIR, name, actual);
	}

	struct ToolWindow
	{
		ToolWindow()
		{
			gui.setTitle(u"メニュー");
			gui.add(u"sltwo", GUISlider::Create(5, 12, 10));
			gui.addln(u"txpx", GUIText::Create(u"1024"));
			gui.style().width = 200;
			gui.addln(u"btmake", GUIButton::Create(u".dds出力"));
			const Rect2 r = gui.getRect();
			gui.setPos({ 640 - 4 - r.width, 480 - 4 - r.height });
		}
		// The centre of an entry's content box.
		Point2 centre(size_t entry) const
		{
			GUIData& d = E().gui->data(gui.id());
			d.layout();
			const auto* w = static_cast<const StyledWidget*>(d.entries[entry].widget.get());
			const Rect2 c = w->boxes(d.widgetPos(d.entries[entry])).content;
			return { c.x + c.width / 2, c.y + c.height / 2 };
		}
		GUI gui;
	};
}

TEST_F(GUIGLTest, TheToolsWindowMatchesItsGoldensInEachState)
{
	ToolWindow tool;
	const Point2 button = tool.centre(3), handle = tool.centre(0);
	ExpectGolden("gui_tool_idle", E().frame(At({ 10, 10 }, false, false)));

	for (int i = 0; i < 5; ++i) E().frame(At(button, false, false));
	ExpectGolden("gui_tool_hovered", E().frame(At(button, false, false)));
	E().frame(At(button, true, false));
	for (int i = 0; i < 3; ++i) E().frame(At(button, true, true));
	ExpectGolden("gui_tool_pressed", E().frame(At(button, true, true)));
	E().frame(At(button, false, true));

	// The handle grabbed at its centre (the handle sits at 5/7 of the track) and dragged to each end.
	const Point2 grab{ handle.x - 55 + int32_t(550.0 / 7), handle.y };
	E().frame(At(grab, false, false));
	E().frame(At(grab, true, false));
	E().frame(At({ grab.x - 300, grab.y }, true, true));
	ExpectGolden("gui_tool_slider_5", E().frame(At({ grab.x - 300, grab.y }, true, true)));
	EXPECT_EQ(tool.gui.slider(u"sltwo")->valueInt(), 5);
	E().frame(At({ grab.x + 300, grab.y }, true, true));
	ExpectGolden("gui_tool_slider_12", E().frame(At({ grab.x + 300, grab.y }, false, true)));
	EXPECT_EQ(tool.gui.slider(u"sltwo")->valueInt(), 12);

	tool.gui.style().enabled = false;
	ExpectGolden("gui_tool_disabled", E().frame(At({ 10, 10 }, false, false)));
}

TEST_F(GUIGLTest, WindowStylesMatchTheirGoldens)
{
	GUIStyle boxes;
	boxes.showBoxModel = true;
	GUI a(boxes);
	a.setTitle(u"ボックスモデル");
	WidgetStyle padded;
	padded.padding = { 4, 8, 4, 8 };
	padded.backgroundColor = Color(255, 230, 200, 255);
	a.add(GUIText::Create(u"text", padded));
	a.addln(GUIButton::Create(u"OK"));
	a.add(GUISlider::Create(0, 1, 0.5));
	a.setPos({ 10, 10 });

	GUIStyle square;
	square.borderRadius = 0;
	GUI b(square);
	b.setTitle(u"a title far too long for this narrow window");
	b.add(GUIText::Create(u"square"));
	b.style().width = 120;
	b.setPos({ 330, 10 });

	GUIStyle round;
	round.borderRadius = 100;
	GUI c(round);
	c.setTitle(u"round");
	c.add(GUIText::Create(u"100"));
	c.style().width = 200;
	c.style().padding = { 10, 10, 70, 10 };
	c.setPos({ 330, 150 });

	GUIStyle off;
	off.enabled = false;
	GUI d(off);
	d.add(GUIButton::Create(u"off"));
	d.add(GUISlider::Create(0, 1, 0.3));
	d.setPos({ 10, 330 });
	ExpectGolden("gui_styles", E().frame(At({ 0, 0 }, false, false)));
}

TEST_F(GUIGLTest, TheSevenBackgroundTextureModesMatchTheirGolden)
{
	Image pattern(40, 24);
	for (uint32_t y = 0; y < 24; ++y)
		for (uint32_t x = 0; x < 40; ++x)
			pattern(x, y) = ((x / 8 + y / 8) & 1) ? Color(230, 120, 40, 255) : Color(250, 240, 200, 255);
	const Texture texture(pattern);
	std::vector<GUI> windows;
	for (int mode = -1; mode <= 7; ++mode)
	{
		GUIStyle s;
		s.background.texture = texture;
		s.background.textureMode = mode;
		s.width = 70;
		s.padding = { 20, 0, 20, 0 };
		s.borderRadius = 0;
		s.shadowColor.reset();
		windows.emplace_back(s);
		windows.back().add(GUIText::Create(u""));
		windows.back().setPos({ 10 + 70 * (mode + 1), 200 });
	}
	ExpectGolden("gui_texture_modes", E().frame(At({ 0, 0 }, false, false)));
}

TEST_F(GUIGLTest, AWarmFrameOfTheToolsWindowAllocatesNothingWhileTheSliderIsDragged)
{
	ToolWindow tool;
	const Point2 handle = tool.centre(0);
	const Point2 grab{ handle.x - 55 + int32_t(550.0 / 7), handle.y };
	const auto slider = tool.gui.slider(u"sltwo");
	E().frame(At(grab, false, false));
	E().frame(At(grab, true, false));
	uint64_t during = 0;
	for (int frame = 0; frame < 60; ++frame)
	{
		// Counted: the GUI's update and draw into the batch (glyphs included); not the driver's rendering.
		GUIInput in = At({ grab.x + (frame * 7) % 90 - 45, grab.y + frame % 3 }, true, true);
		in.delta = { 1, 0 };
		const uint64_t before = AllocationCount();
		E().gui->update(in);
		E().gui->draw();
		if (frame >= 10) during += AllocationCount() - before;
		E().graphics->clear();
		E().graphics->renderFrame();
	}
	EXPECT_TRUE(slider->dragging());
	EXPECT_EQ(during, 0u);
	const uint64_t before = AllocationCount();
	GUIButton::Create(u"counted");
	EXPECT_GT(AllocationCount(), before);   // the counter sees allocations at all
}
