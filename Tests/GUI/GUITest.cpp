// The GUI without a GPU: the tool's window measured box by box, the layout and geometry rules, input samples fed
// frame by frame (window drags and their clamps, button pushes, slider drags), the slider's value rules with
// hostile ranges, lookups, the draw order, and the rounded shapes as the batcher receives them. The engine's
// services are made but not started; the GUI's own init runs, and drawing records into the sprite service's batch.
#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include <limits>
#include "Common/CurrentDir.hpp"
#include "Common/LogCapture.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/KelvoEngine.hpp"
#include "GUI/GUI.hpp"
#include "GUI/GUIShapes.hpp"
#include "Graphics/SpriteD3D11.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"

using namespace kvo;


namespace
{
	// Copies the build's engine fonts into ./engine/fonts (the GUI font is M+ 1p medium).
	void CopyEngineFonts()
	{
		namespace fs = std::filesystem;
		fs::create_directories("engine");
		fs::copy(KELVO_TEST_FONT_DIR, "engine/fonts", fs::copy_options::recursive);
	}

	struct Harness
	{
		Harness()
		{
			CopyEngineFonts();
			plat::Desktop::SetCurrent(&desktop);
			engine = std::make_unique<KelvoEngine>();
			EXPECT_TRUE(KelvoEngine::GetFont()->init(0));
			gui = static_cast<CGUI*>(KelvoEngine::GetGUI());
			EXPECT_TRUE(gui->init());
			log.clear();
		}
		~Harness()
		{
			engine.reset();
			plat::Desktop::SetCurrent(nullptr);
		}

		const SpriteBatch& batch() const { return static_cast<CSpriteD3D11T*>(KelvoEngine::GetSprite())->batch(); }

		test::InTempDir dir;
		plat::HeadlessDesktop desktop;
		test::LogCapture log;
		std::unique_ptr<KelvoEngine> engine;
		CGUI* gui = nullptr;
	};

	// The cube-map tool's window, built as the tool builds it.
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
		GUI gui;
	};

	// A frame's sample: the cursor, its movement, the button's state now and before, in a 640 x 480 client.
	GUIInput Sample(Point2 cursor, Point2 previous, bool now, bool before, Size2 client = { 640, 480 })
	{
		GUIInput in;
		in.cursor = cursor;
		in.delta = { cursor.x - previous.x, cursor.y - previous.y };
		in.down = now && !before;
		in.held = now;
		in.up = !now && before;
		in.client = client;
		return in;
	}

	// Feeds a pointer path frame by frame: each step is a cursor and whether the button is down.
	struct Pointer
	{
		CGUI& gui;
		Point2 at{};
		bool down = false;
		Size2 client{ 640, 480 };
		void frame(Point2 to, bool pressed)
		{
			gui.update(Sample(to, at, pressed, down, client));
			at = to;
			down = pressed;
		}
	};

	Size2 Measure(const String& text) { return GUITextOps::Measure(DefaultGUIFont(), text); }
}

TEST(GUITest, TheToolsWindowMeasuresBoxByBox)
{
	Harness h;
	ToolWindow tool;
	GUIData& d = h.gui->data(tool.gui.id());
	d.layout();
	const int32_t w = Measure(u"1024").width, lw = Measure(u".dds出力").width;
	ASSERT_EQ(DefaultGUIFont().height(), 22);

	ASSERT_EQ(d.entries.size(), 5u);   // slider, text, new line, button, new line
	const auto slider = tool.gui.slider(u"sltwo");
	EXPECT_EQ(d.entries[0].pos, (Point2{ 0, 0 }));
	EXPECT_EQ(slider->size(), (Size2{ 131, 36 }));
	EXPECT_EQ(slider->contentSize(), (Size2{ 121, 26 }));
	EXPECT_EQ(slider->trackWidth(), 110);
	EXPECT_DOUBLE_EQ(slider->handlePos(), 550.0 / 7);
	EXPECT_EQ(slider->valueInt(), 10);
	EXPECT_EQ(d.entries[1].pos, (Point2{ 131, 0 }));
	EXPECT_EQ(tool.gui.text(u"txpx")->size(), (Size2{ w + 10, 32 }));
	EXPECT_EQ(d.entries[3].pos, (Point2{ 0, 36 }));
	EXPECT_EQ(tool.gui.button(u"btmake")->size(), (Size2{ 65 + lw, 36 }));
	EXPECT_EQ(d.contentSize.height, 72);
	EXPECT_EQ(d.titleHeight(), 28);
	EXPECT_EQ(tool.gui.getRect(), (Rect2{ 436, 356, 200, 120 }));
	// Widgets sit below the title, inside the window's padding; they get the fixed width less the paddings.
	EXPECT_EQ(d.widgetPos(d.entries[3]), (Point2{ 446, 356 + 28 + 10 + 36 }));
	EXPECT_EQ(d.widgetArea(), (Size2{ 180, 72 }));
	EXPECT_TRUE(h.log.lines().empty());
}

TEST(GUITest, LayoutAndGeometryFollowTheEntriesAndTheStyle)
{
	Harness h;
	GUI empty;
	EXPECT_EQ(empty.getRect(), (Rect2{}));
	empty.setTitle(u"t");
	empty.setPos({ 900, 900 });
	h.gui->update(Sample({ 0, 0 }, { 0, 0 }, false, false));
	EXPECT_EQ(h.gui->position(empty.id()), (Point2{ 900, 900 }));   // no entries: never moved, never drawn

	// A alone on the first row, B and C side by side on the second.
	GUI rows;
	auto a = GUIButton::Create(u"A"), b = GUIButton::Create(u"B"), c = GUIButton::Create(u"C");
	rows.addln(u"a", a);
	rows.add(u"b", b);
	rows.addln(u"c", c);
	GUIData& d = h.gui->data(rows.id());
	d.layout();
	EXPECT_EQ(d.entries[0].pos, (Point2{ 0, 0 }));
	EXPECT_EQ(d.entries[2].pos, (Point2{ 0, a->size().height }));
	EXPECT_EQ(d.entries[3].pos, (Point2{ b->size().width, a->size().height }));

	// The title bar adds int(22 x 1.3); negative window paddings are used as they are.
	const int32_t before = rows.getRect().height;
	rows.setTitle(u"Title");
	EXPECT_EQ(rows.getRect().height, before + 28);
	rows.style().padding = { -3, -4, -5, -6 };
	EXPECT_EQ(rows.getRect().width, d.contentSize.width - 10);
	EXPECT_EQ(rows.getRect().height, d.contentSize.height - 8 + 28);

	// Empty and two-line texts and labels; negative widget paddings count as 0, margins as they are.
	EXPECT_EQ(GUIText::Create(u"")->contentSize(), (Size2{ 0, 22 }));
	EXPECT_EQ(GUIButton::Create(u"")->contentSize(), (Size2{ 55, 26 }));
	EXPECT_EQ(GUIButton::Create(u"x\ny")->contentSize().height, 52);
	WidgetStyle odd;
	odd.padding = { -5, -5, -5, -5 };
	odd.margin = { -1, 2, 3, -4 };
	odd.width = 40;
	auto t = GUIText::Create(u"abc", odd);
	EXPECT_EQ(t->size(), (Size2{ 38, 24 }));
	const WidgetBoxes boxes = t->boxes({ 100, 100 });
	EXPECT_EQ(boxes.content, (Rect2{ 96, 99, 40, 22 }));
	EXPECT_EQ(GUINewLine::Create()->size(), (Size2{ 0, 22 }));
}

TEST(GUITest, TitleDragsAreClampedToTheClientArea)
{
	Harness h;
	ToolWindow tool;
	Pointer p{ *h.gui, { 0, 0 } };
	// Grab the title at (500, 360), then move by (+1000, +1000) and (-2000, -2000) in steps.
	p.frame({ 500, 360 }, false);
	p.frame({ 500, 360 }, true);
	p.frame({ 1500, 1360 }, true);
	EXPECT_EQ(tool.gui.getRect().x, 440);
	EXPECT_EQ(tool.gui.getRect().y, 452);
	p.frame({ -1500, -1640 }, true);
	EXPECT_EQ(h.gui->position(tool.gui.id()), (Point2{ 0, 0 }));
	p.frame({ 100, 100 }, false);   // release: the anchor goes, the window stays
	p.frame({ 300, 300 }, false);
	EXPECT_EQ(h.gui->position(tool.gui.id()), (Point2{ 0, 0 }));

	// A client narrower than the window puts it at x = 0; a client lower than the title bar at y = 0.
	tool.gui.setPos({ 400, 300 });
	p.client = { 150, 20 };
	p.frame({ 300, 300 }, false);
	EXPECT_EQ(h.gui->position(tool.gui.id()), (Point2{ 0, 0 }));

	// Without a title bar, or unmovable, a press on the top rows moves nothing.
	GUI plain;
	plain.add(GUIText::Create(u"x"));
	plain.setPos({ 10, 10 });
	GUI fixed;
	fixed.add(GUIText::Create(u"x"));
	fixed.setTitle(u"fixed");
	fixed.style().movable = false;
	fixed.setPos({ 300, 300 });
	Pointer q{ *h.gui, { 12, 12 } };
	q.frame({ 12, 12 }, true);
	q.frame({ 100, 100 }, true);
	q.frame({ 305, 305 }, true);
	q.frame({ 400, 400 }, true);
	EXPECT_EQ(h.gui->position(plain.id()), (Point2{ 10, 10 }));
	EXPECT_EQ(h.gui->position(fixed.id()), (Point2{ 300, 300 }));
}

TEST(GUITest, AButtonIsPushedOnlyByADownAndAnUpOnIt)
{
	Harness h;
	ToolWindow tool;
	const auto button = tool.gui.button(u"btmake");
	GUIData& d = h.gui->data(tool.gui.id());
	d.layout();
	const Rect2 c = button->boxes(d.widgetPos(d.entries[3])).content;
	const Point2 in{ c.x + 5, c.y + 5 }, out{ 5, 5 };
	struct Step
	{
		Point2 at;
		bool down;
	};
	const struct
	{
		const char* name;
		std::vector<Step> steps;
		int pushedAt;   // the step whose update reports the push; -1 none
	} rows[] = {
		{ "down and up on it", { { in, false }, { in, true }, { in, false }, { in, false } }, 2 },
		{ "held ten frames", { { in, true }, { in, true }, { in, true }, { in, true }, { in, true }, { in, true }, { in, true },
			{ in, true }, { in, true }, { in, true }, { in, false }, { in, false } }, 10 },
		{ "down outside, up on it", { { out, false }, { out, true }, { in, true }, { in, false } }, -1 },
		{ "down on it, up outside", { { in, false }, { in, true }, { out, true }, { out, false }, { in, false } }, -1 },
		{ "down on it, out and back, up on it", { { in, true }, { out, true }, { in, true }, { in, false } }, 3 },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		Pointer p{ *h.gui, { 0, 0 } };
		p.frame({ 0, 0 }, false);
		for (size_t i = 0; i < row.steps.size(); ++i)
		{
			p.frame(row.steps[i].at, row.steps[i].down);
			EXPECT_EQ(button->pushed, int(i) == row.pushedAt) << "step " << i;
		}
	}

	// A disabled button, or one in a disabled window, never pushes and rests at transition 0; an invisible
	// window still updates.
	for (int variant = 0; variant < 3; ++variant)
	{
		SCOPED_TRACE(variant);
		button->setEnabled(variant != 0);
		tool.gui.style().enabled = variant != 1;
		tool.gui.style().visible = variant != 2;
		Pointer p{ *h.gui, { 0, 0 } };
		p.frame(in, false);
		p.frame(in, true);
		p.frame(in, false);
		EXPECT_EQ(button->pushed, variant == 2);
		if (variant != 2)
		{
			EXPECT_EQ(button->transition(), 0);
		}
	}
}

TEST(GUITest, AButtonsTransitionFollowsItsStateFrameByFrame)
{
	Harness h;
	GUI gui;
	auto b = GUIButton::Create(u"b");
	gui.add(u"b", b);
	h.gui->update(Sample({ 0, 0 }, { 0, 0 }, false, false));
	const Rect2 c = b->boxes(h.gui->data(gui.id()).widgetPos(h.gui->data(gui.id()).entries[0])).content;
	const Point2 in{ c.x + 1, c.y + 1 }, out{ c.x - 10, c.y - 10 };
	Pointer p{ *h.gui, out };
	const struct
	{
		Point2 at;
		bool down;
		double t;
		bool pressed;
	} steps[] = {
		{ in, false, 0.04, false }, { in, false, 0.08, false }, { in, true, 0.33, true }, { in, true, 0.58, true },
		{ out, true, 0.48, true }, { out, true, 0.4, true }, { out, true, 0.4, true }, { out, false, 0.32, false },
		{ out, false, 0.24, false }, { in, false, 0.2, false },
	};
	for (size_t i = 0; i < std::size(steps); ++i)
	{
		p.frame(steps[i].at, steps[i].down);
		EXPECT_NEAR(b->transition(), steps[i].t, 1e-12) << "frame " << i;
		EXPECT_EQ(b->pressed(), steps[i].pressed) << "frame " << i;
	}
}

TEST(GUITest, SlidersDragClickAndReportChanges)
{
	Harness h;
	ToolWindow tool;
	const auto slider = tool.gui.slider(u"sltwo");
	GUIData& d = h.gui->data(tool.gui.id());
	d.layout();
	const Rect2 c = slider->boxes(d.widgetPos(d.entries[0])).content;
	const int32_t x0 = c.x + (c.width - 110) / 2;
	const Point2 handle{ int32_t(x0 + 550.0 / 7), c.y + 13 };

	// Dragging the handle fully left and right gives 5 and 12.
	Pointer p{ *h.gui, handle };
	p.frame(handle, false);
	p.frame(handle, true);
	EXPECT_FALSE(slider->hasChanged);
	p.frame({ handle.x - 500, handle.y }, true);
	EXPECT_TRUE(slider->hasChanged);
	EXPECT_EQ(slider->valueInt(), 5);
	p.frame({ handle.x - 500, handle.y + 40 }, true);   // a vertical move counts as a change
	EXPECT_TRUE(slider->hasChanged);
	p.frame({ handle.x - 500, handle.y + 40 }, true);
	EXPECT_FALSE(slider->hasChanged);
	p.frame({ handle.x + 500, handle.y }, true);
	EXPECT_EQ(slider->valueInt(), 12);
	p.frame({ handle.x + 500, handle.y }, false);   // the release reports a change, then the drag is over
	EXPECT_TRUE(slider->hasChanged);
	EXPECT_FALSE(slider->dragging());
	p.frame({ handle.x - 500, handle.y }, false);
	EXPECT_EQ(slider->valueInt(), 12);
	EXPECT_FALSE(slider->hasChanged);

	// A click on the track far from the handle brings the handle's centre under the cursor the next frame and
	// goes on as a drag.
	const Point2 track{ x0 + 20, c.y + 13 };
	p.frame(track, true);
	EXPECT_DOUBLE_EQ(slider->handlePos(), 110);
	p.frame(track, true);
	EXPECT_NEAR(slider->handlePos(), 20, 0.5);
	p.frame({ track.x + 10, track.y }, true);
	EXPECT_NEAR(slider->handlePos(), 30, 0.5);
	p.frame({ track.x + 10, track.y }, false);

	// A window disabled while dragging ends the drag.
	p.frame(track, true);
	tool.gui.style().enabled = false;
	p.frame({ track.x + 40, track.y }, true);
	EXPECT_FALSE(slider->dragging());
}

TEST(GUITest, SliderRangesAndValuesHoldForHostileArguments)
{
	Harness h;
	const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
	const struct
	{
		const char* name;
		double min, max, initial;
		double handlePos;
		double value;
		bool failLine;
	} rows[] = {
		{ "5..12 at 10", 5, 12, 10, 550.0 / 7, 10, false },
		{ "reversed 12..5 at 10", 12, 5, 10, 220.0 / 7, 10, false },
		{ "min = max", 3, 3, 7, 0, 3, false },
		{ "initial below", 5, 12, -100, 0, 5, false },
		{ "initial above", 5, 12, 100, 110, 12, false },
		{ "initial NaN", 5, 12, nan, 0, 5, false },
		{ "min NaN", nan, 12, 3, 0, 0, true },
		{ "max infinite", 0, inf, 3, 0, 0, true },
		{ "range overflows", -1.7e308, 1.7e308, 0, 0, 0, true },
		{ "+-1e300", -1e300, 1e300, 0, 55, 0, false },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		h.log.clear();
		const auto s = GUISlider::Create(row.min, row.max, row.initial);
		EXPECT_NEAR(s->handlePos(), row.handlePos, 1e-9);
		EXPECT_NEAR(s->value(), row.value, std::abs(row.value) * 1e-12 + 1e-9);
		EXPECT_EQ(h.log.contains(LogLevel::Fail, u"GUISlider::Create: 最小値と最大値には有限の値を指定してください。"), row.failLine);
	}
	// valueInt rounds halves away from zero and saturates.
	EXPECT_EQ(GUISlider::Create(-1e300, 1e300, 1e300)->valueInt(), std::numeric_limits<int32_t>::max());
	EXPECT_EQ(GUISlider::Create(-1e300, 1e300, -1e300)->valueInt(), std::numeric_limits<int32_t>::min());
	EXPECT_EQ(GUISlider::Create(0, 110, 2.5)->valueInt(), 3);
	EXPECT_EQ(GUISlider::Create(-110, 0, -2.5)->valueInt(), -3);
}

TEST(GUITest, LookupsFindTheFirstOfTheTypeAndWarnOncePerMiss)
{
	Harness h;
	GUI gui;
	auto first = GUIButton::Create(u"1"), second = GUIButton::Create(u"2");
	gui.add(u"b", first);
	gui.add(u"b", second);
	EXPECT_TRUE(h.log.contains(LogLevel::Warning, u"CGUI: Button \"b\" はこの GUI にすでにあります。名前で見つかるのは最初のものです。"));
	gui.add(u"t", GUIText::Create(u"t"));
	gui.add(nullptr);
	EXPECT_TRUE(h.log.contains(LogLevel::Fail, u"CGUI: 空のウィジェット \"\" は追加できません。"));
	EXPECT_EQ(gui.button(u"b"), first);

	h.log.clear();
	const auto wrongType = gui.slider(u"b");
	const auto unknown = gui.button(u"zz");
	gui.button(u"zz");
	ASSERT_TRUE(wrongType && unknown);
	EXPECT_NE(std::static_pointer_cast<IWidget>(unknown), std::static_pointer_cast<IWidget>(first));
	EXPECT_EQ(h.log.count(), 2u);
	EXPECT_TRUE(h.log.contains(LogLevel::Warning, u"CGUI: Slider \"b\" はどの GUI にもありません。"));

	// The null window takes nothing; a released ID reads as the null window.
	h.gui->add(0, u"x", GUIText::Create(u"x"));
	h.gui->setTitle(0, u"x");
	EXPECT_TRUE(h.gui->data(0).entries.empty());
	EXPECT_EQ(h.gui->title(0), u"");
	uint32_t released = 0;
	{
		GUI gone;
		gone.add(GUIText::Create(u"x"));
		released = gone.id();
	}
	EXPECT_EQ(h.gui->rect(released), (Rect2{}));
	h.gui->add(released, u"x", GUIText::Create(u"x"));
	EXPECT_TRUE(h.gui->data(0).entries.empty());
}

TEST(GUITest, WindowsRunInDrawOrderThenCreationOrderAndAThousandComeAndGo)
{
	Harness h;
	// Each window's slider grabs the same click; the later window in the order is drawn above, so the order is
	// read from the batch: one handle shadow per window, in drawing order, at the window's own x.
	std::vector<GUI> windows;
	const int32_t orders[] = { std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::min(), 0 };
	for (int i = 0; i < 4; ++i)
	{
		windows.emplace_back();
		windows.back().add(GUIText::Create(u"x"));
		windows.back().style().drawOrder = orders[i];
		windows.back().setPos({ 100 * i, 0 });
	}
	h.gui->update(Sample({ 0, 0 }, { 0, 0 }, false, false));
	std::vector<int32_t> xs;
	const SpriteBatch& batch = h.batch();
	const uint32_t start = batch.vertexCount();
	h.gui->draw();
	// The first vertex of every window's shadow nine-slice: 16 vertices each, followed by the background.
	for (uint32_t v = start; v < batch.vertexCount(); ++v)
	{
		const SpriteVertex& sv = batch.vertices()[v];
		if (sv.color == Color(ColorF(0, 0, 0, 0.6)) && (v == start || !(batch.vertices()[v - 1].color == sv.color)))
			xs.push_back(int32_t(std::lround(sv.x)));
	}
	ASSERT_EQ(xs.size(), 4u);
	// min, then the two zeros in creation order, then max; the shadow grows by 10 + 2 to the left.
	EXPECT_EQ(xs, (std::vector<int32_t>{ 200 - 12, 100 - 12, 300 - 12, 0 - 12 }));

	for (int i = 0; i < 1000; ++i)
	{
		GUI g;
		g.add(GUIButton::Create(u"x"));
	}
	EXPECT_EQ(h.gui->windowCount(), 1u + 4u);
}

TEST(GUITest, RoundedShapesReachTheBatcherAsSpecified)
{
	Harness h;
	std::vector<Double2> points;
	// The window border of radius 8: one closed string, 4 arcs of 8 points.
	GUIShapes::RoundedFrameOutline(0, 0, 200, 120, 8, 0, 1, 1, points);
	EXPECT_EQ(points.size(), 32u);
	EXPECT_NEAR(points[0].x, 200 - 8, 1e-9);
	EXPECT_NEAR(points[0].y, 8 - 8.5, 1e-9);
	// Radius 100 on 200 x 120: corner 60, sides of zero length repeat no point: 4 x 18 - 2.
	GUIShapes::RoundedFrameOutline(0, 0, 200, 120, 100, 0, 1, 1, points);
	EXPECT_EQ(points.size(), 70u);
	// The slider handle's frame (11 x 24, radius 3, thickness 0.6 + 0.7): 4 x 5.
	GUIShapes::RoundedFrameOutline(0, 0, 11, 24, 3, 0.6, 0.7, 1, points);
	EXPECT_EQ(points.size(), 20u);
	GUIShapes::RoundedFrameOutline(5, 5, 0, 0, 8, 0, 1, 1, points);
	EXPECT_TRUE(points.empty());

	// The title bar of radius 100 above the texture threshold: a fan of 16 triangles over 18 points.
	GUIShapes::TopRoundedOutline(0, 0, 200, 28, 100, 1, points);
	EXPECT_EQ(points.size(), 18u);
	EXPECT_NEAR(points[8].x, 200, 1e-9);
	EXPECT_NEAR(points[8].y, 28, 1e-9);
	// Radius 8: the nine-slice whose rows take v = 0, 0.5, 0.5, 0.5.
	SpriteVertex grid[16];
	GUIShapes::TopRoundedGrid(10, 20, 200, 28, 8, Color(226, 226, 226, 255), grid);
	const float vs[4] = { 0, 0.5f, 0.5f, 0.5f }, ys[4] = { 20, 28, 40, 48 };
	for (int row = 0; row < 4; ++row)
	{
		EXPECT_EQ(grid[row * 4].v, vs[row]);
		EXPECT_EQ(grid[row * 4].y, ys[row]);
	}

	// Through the batcher: the fan is 18 vertices and 48 indices, the nine-slice 16 and 54.
	IKelvoSprite& sprite = *KelvoEngine::GetSprite();
	const SpriteBatch& batch = h.batch();
	uint32_t v0 = batch.vertexCount(), i0 = batch.indexCount();
	ASSERT_TRUE(GUIShapes::DrawTopRoundedFill(sprite, 0, 0, 200, 28, 100, Color(226, 226, 226, 255)));
	EXPECT_EQ(batch.vertexCount() - v0, 18u);
	EXPECT_EQ(batch.indexCount() - i0, 48u);
	v0 = batch.vertexCount(), i0 = batch.indexCount();
	ASSERT_TRUE(GUIShapes::DrawTopRoundedFill(sprite, 0, 0, 200, 28, 8, Color(226, 226, 226, 255)));
	EXPECT_EQ(batch.vertexCount() - v0, 16u);
	EXPECT_EQ(batch.indexCount() - i0, 54u);
}

TEST(GUITest, HostileStylesAndTextsDrawWithoutTrouble)
{
	Harness h;
	GUIStyle style;
	style.borderRadius = 1e9;
	style.width = -50;
	style.background.textureMode = 7;
	GUI gui(style);
	gui.setTitle(String(10000, u'あ') + u"\xD83D");
	gui.add(u"t", GUIText::Create(String(10000, u'x')));
	gui.add(u"s", GUISlider::Create(0, 0, 0));
	GUIStyle square;
	square.borderRadius = 0;
	square.background.textureMode = -1;
	square.background.texture = Texture(12345u);   // an ID no texture has: the null texture's data
	square.showBoxModel = true;
	square.font = Font();
	GUI other(square);
	other.setTitle(u"..");
	WidgetStyle nullFont;
	nullFont.font = Font();
	nullFont.padding = { -4, -4, -4, -4 };
	other.add(u"b", GUIButton::Create(u"", nullFont));
	other.add(u"t", GUIText::Create(u"\xDC00\xD800 lone", nullFont));
	for (int frame = 0; frame < 3; ++frame)
	{
		h.gui->update(Sample({ 10, 10 }, { 0, 0 }, frame == 1, frame == 2, { 20, 10 }));
		h.gui->draw();
	}
	EXPECT_EQ(gui.getRect().x, 0);
}

TEST(GUITest, TheTitleCutKeepsSurrogatePairsWhole)
{
	Harness h;
	String scratch;
	const Font font = DefaultGUIFont();
	// Title bar 200 wide, title height 28: the text may be 172 wide; "..." takes 3 characters' room.
	for (int shift = 0; shift < 3; ++shift)
	{
		const String title = String(size_t(shift), u'a') + String(u"\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00");
		const StringView shown = CGUI::CutTitle(font, title, 200, 28, scratch);
		ASSERT_GE(shown.size(), 3u);
		EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
		const char16_t last = shown.size() > 3 ? shown[shown.size() - 4] : u'a';
		EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "shift " << shift;
	}
	EXPECT_EQ(CGUI::CutTitle(font, u"メニュー", 200, 28, scratch), u"メニュー");
	EXPECT_EQ(CGUI::CutTitle(font, u"long title", 20, 28, scratch), u"...");
}

TEST(GUITest, OverlappingWindowsBothAnswerTheSameClick)
{
	Harness h;
	GUI lower, upper;
	auto a = GUIButton::Create(u"a"), b = GUIButton::Create(u"b");
	lower.add(u"a", a);
	upper.add(u"b", b);
	lower.setPos({ 100, 100 });
	upper.setPos({ 100, 100 });
	upper.style().drawOrder = 1;
	h.gui->update(Sample({ 0, 0 }, { 0, 0 }, false, false));
	GUIData& d = h.gui->data(lower.id());
	const Rect2 c = a->boxes(d.widgetPos(d.entries[0])).content;
	Pointer p{ *h.gui, { c.x + 2, c.y + 2 } };
	p.frame(p.at, true);
	p.frame(p.at, false);
	EXPECT_TRUE(a->pushed);
	EXPECT_TRUE(b->pushed);
}
