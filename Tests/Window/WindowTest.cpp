// The main window on the headless desktop: creation and centring with frames and taskbars, the operations and
// their refusals, full-screen switching, the icon's pixels and the window procedure's table.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include "Common/LogCapture.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Notifier.hpp"
#include "Core/StandIns.hpp"
#include "Engine/System.hpp"
#include "Image/Image.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Window/Window.hpp"
#include "Window/WindowRules.hpp"

using namespace kvo;
using plat::MessageKind;

namespace
{
	// The order is left, top, right, bottom. A 640 x 480 client becomes 640 + 3 + 3 = 646 wide and
	// 480 + 26 + 3 = 509 high, which is where the 646 x 509 in the tests below comes from.
	constexpr FrameExtents kStandardFrame{ 3, 26, 3, 3 };
	// Adds 16 to the width and 31 + 8 = 39 to the height, so 640 x 480 becomes 656 x 519, and a
	// maximised client on the 1280 x 1024 screen is 1264 x 985.
	constexpr FrameExtents kSizeableFrame{ 8, 31, 8, 8 };

	// Log target that keeps once-only lines once per identifier, as the HTML log does, and remembers the keys.
	class OnceCapture : public test::LogCapture
	{
	public:
		// The identifier alone decides: a second line under a known identifier is dropped even if
		// its text differs.
		void writeOnce(const int32_t level, const String& text, const uint32_t identifier) override
		{
			if (std::find(m_keys.begin(), m_keys.end(), identifier) != m_keys.end()) return;
			m_keys.push_back(identifier);
			write(level, text);
		}
		// Public so that a test can check which identifiers were used, and not just how many lines
		// came through.
		std::vector<uint32_t> m_keys;
	};

	// An engine (services made, none started) on a headless desktop; the test's thread is the window thread.
	struct Harness
	{
		// The order matters: the desktop is current and has its frames and work area before the
		// engine is made, so that whatever the engine and the window read from it is already in
		// place. A null workArea keeps the desktop's own, which is the whole 1280 x 1024 screen.
		explicit Harness(const Rect2* workArea = nullptr)
		{
			plat::WindowThreadCalls::setWindowThread();
			// Pending events are static in CSystem and outlive a harness; without this, events
			// left by an earlier test would be counted in this one.
			CSystem::ResetPendingEvents();
			plat::Desktop::SetCurrent(&desktop);
			control().setFrameExtents(WindowType::Standard, kStandardFrame);
			control().setFrameExtents(WindowType::Sizeable, kSizeableFrame);
			if (workArea) control().setWorkArea(*workArea);
			engine = std::make_unique<KelvoEngine>();
			// Not owned: it points into the engine and must not be used once the engine is gone.
			// The cast gives the tests CWindow's own operations, such as create and update.
			window = static_cast<CWindow*>(KelvoEngine::GetWindow());
		}
		~Harness()
		{
			// The engine goes while the desktop is still current. Left to the members' own
			// destruction, it would be taken down after SetCurrent(nullptr).
			engine.reset();
			plat::Desktop::SetCurrent(nullptr);
			CSystem::ResetPendingEvents();
		}

		plat::HeadlessControl& control() { return desktop.control(); }
		// Refers to the live state, so a later read through the same reference shows later
		// changes. A test that needs the values from before an operation has to copy them.
		const WindowState& state() const { return *window->getState(); }

		// Dispatches what the desktop holds, as the window thread's loop does.
		void pump()
		{
			// Dispatching alone does not bring a resize into WindowState; tests call
			// window->update() afterwards for that. Quit is taken off the queue and dropped, so a
			// test that wants to see it must peek for it itself.
			plat::Message message;
			while (desktop.peek(message))
			{
				if (message.kind != MessageKind::Quit) desktop.dispatch(message);
			}
		}

		// Counts the records that begin with the prefix: "window.frame" counts changes to whatever
		// style, "window.frame\t7" just those to style 7.
		size_t countRecords(const std::string& prefix) const
		{
			// A copy of its own, so that begin and end belong to the same list.
			const auto records = desktop.records();
			// rfind with position 0 can match nowhere but at the start, so equality with 0 means
			// "starts with".
			return std::count_if(records.begin(), records.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
		}

		// Declared before the engine so that it is constructed first and destroyed last.
		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CWindow* window = nullptr;
	};

	// Serves notifier requests (the splash close of a screen-mode change) as the window thread's loop would.
	class NotifierServer
	{
	public:
		// Polls every millisecond on a thread of its own, because the test's thread is busy inside
		// changeScreenMode while the request has to be answered.
		NotifierServer() : m_thread([this] { while (!m_stop) { ServeNotifier(); std::this_thread::sleep_for(std::chrono::milliseconds(1)); } }) {}
		// The flag must be set before the join, or the loop would not end; without the join,
		// destroying a running std::thread terminates the program.
		~NotifierServer() { m_stop = true; m_thread.join(); }
	private:
		// Has to stay above m_thread: members are initialised in declaration order, and the thread
		// reads this flag as soon as it starts.
		std::atomic<bool> m_stop{ false };
		std::thread m_thread;
	};
}

TEST(WindowCreationTest, DefaultsGiveACentredStandardWindowWithItsTitleAndFrame)
{
	Harness h;
	// Made after the harness, so lines logged while the engine was constructed are not in it.
	OnceCapture log;
	ASSERT_TRUE(h.window->init());
	const WindowState& s = h.state();
	EXPECT_EQ(s.clientSize, (Size2{ 640, 480 }));
	EXPECT_EQ(s.windowSize, (Size2{ 646, 509 }));
	EXPECT_EQ(s.screenSize, (Size2{ 1280, 1024 }));
	// 634 / 2 = 317 and 515 / 2 = 257, the half pixel dropped.
	EXPECT_EQ(s.pos, (Point2{ (1280 - 646) / 2, (1024 - 509) / 2 }));
	EXPECT_EQ(s.frameSize, (Size2{ 3, 3 }));
	EXPECT_EQ(s.titleBarHeight, 26);
	// The window type is compared as its stored number: 3 is Standard, 1 is NoFrame and 7 is
	// Sizeable.
	EXPECT_EQ(s.windowType, 3);
	EXPECT_EQ(s.fullscreen, 0);
	EXPECT_EQ(s.taskbarPosition, TaskbarPosition::Bottom);
	// With no panel, the taskbar is an empty strip just below the screen: height 0 at y = 1024. It
	// counts as Bottom and shifts nothing.
	EXPECT_EQ(s.taskbarRect, (Rect2{ 0, 1024, 1280, 0 }));
	EXPECT_EQ(h.control().title(), u"Kelvo App");
	EXPECT_TRUE(log.contains(LogLevel::Info, u"ウィンドウクラスを登録しました。"));
	EXPECT_FALSE(log.contains(LogLevel::Warning, u"アプリケーションを複数同時起動しています。"));
	EXPECT_NE(h.window->getHandle(), 0u);
	// The class name is the program's path with forward slashes.
	EXPECT_FALSE(h.window->className().empty());
	EXPECT_EQ(h.window->className().find(u'\\'), String::npos);
	// Hidden until the first frame shows it.
	EXPECT_FALSE(h.desktop.window().snapshot().visible);
	h.window->show();
	EXPECT_TRUE(h.desktop.window().snapshot().visible);
}

TEST(WindowCreationTest, ASecondCopyWarnsAndStillOpensItsWindow)
{
	Harness h;
	ASSERT_TRUE(h.window->init());
	// Begins after the first window is up, so the warning looked for below can come from the
	// second window alone.
	OnceCapture log;
	// A window outside the engine, created while the engine's own still exists. It is declared
	// last and therefore destroyed before the log and the harness.
	CWindow second;
	EXPECT_TRUE(second.create(WindowConfig{ 320, 240, false }));
	EXPECT_TRUE(log.contains(LogLevel::Warning, u"アプリケーションを複数同時起動しています。"));
	EXPECT_EQ(second.getState()->clientSize, (Size2{ 320, 240 }));
}

TEST(WindowCreationTest, RefusedWindowLogsTheCreationError)
{
	Harness h;
	OnceCapture log;
	h.control().failWindowCreation(true);
	EXPECT_FALSE(h.window->create(WindowConfig{}));
	EXPECT_TRUE(log.contains(LogLevel::Error, u"ウィンドウの作成時にエラーが発生しました。"));
}

TEST(WindowCreationTest, FullScreenConfigurationMakesAFramelessFullScreenWindow)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{ 800, 600, true }));
	EXPECT_EQ(h.state().windowType, 1);
	EXPECT_EQ(h.state().fullscreen, 1);
	// Equal to the client size, since no frame is added around a full-screen window.
	EXPECT_EQ(h.state().windowSize, (Size2{ 800, 600 }));
	EXPECT_TRUE(h.desktop.window().snapshot().fullscreen);
}

TEST(WindowCreationTest, ConfiguredSizesTheDisplayCannotHoldAreReplacedWithAWarning)
{
	// The headless display's modes reach 1280 x 1024 (640 x 480, 800 x 600, 1024 x 768, 1280 x 1024).
	struct Case
	{
		WindowConfig config;
		Size2 client;
		const char16_t* warning;   // nullptr: none
	};
	// Sizes of zero or less go back to 640 x 480. Beyond that the axes are limited separately:
	// 5000 x 600 loses width and keeps its height. The limit applies to the client area and not to
	// the framed window, so 1280 x 1024 passes although its frame makes it 1286 x 1053. Rounding
	// 700 x 500 up to the 800 x 600 mode is no cause for a warning; a size above the largest mode
	// is.
	const Case cases[] = {
		{ { 640, 480, false }, { 640, 480 }, nullptr },
		{ { 1280, 1024, false }, { 1280, 1024 }, nullptr },
		{ { -100, -50, false }, { 640, 480 }, u"ウィンドウサイズ -100x-50 は使用できないため、640x480 にします。" },
		{ { 0, 480, false }, { 640, 480 }, u"ウィンドウサイズ 0x480 は使用できないため、640x480 にします。" },
		{ { 5000, 600, false }, { 1280, 600 }, u"ウィンドウサイズ 5000x600 は使用できないため、1280x600 にします。" },
		{ { 800, 4000, false }, { 800, 1024 }, u"ウィンドウサイズ 800x4000 は使用できないため、800x1024 にします。" },
		{ { 10, 10, false }, { 20, 80 }, u"ウィンドウサイズ 10x10 は使用できないため、20x80 にします。" },
		// Full screen takes the display's smallest mode that holds the size.
		{ { 700, 500, true }, { 800, 600 }, nullptr },
		{ { 5000, 5000, true }, { 1280, 1024 }, u"ウィンドウサイズ 5000x5000 は使用できないため、1280x1024 にします。" },
	};
	for (const Case& c : cases)
	{
		const std::string name = std::to_string(c.config.width) + "x" + std::to_string(c.config.height) + (c.config.fullscreen ? " full screen" : "");
		// A new engine and desktop for each case, so that neither the window nor the warnings of
		// one case carry over into the next.
		Harness h;
		OnceCapture log;
		ASSERT_TRUE(h.window->create(c.config)) << name;
		EXPECT_EQ(h.state().clientSize, c.client) << name;
		// Checked on the desktop as well as in the state, as the two could differ if the size were
		// corrected in one place only.
		EXPECT_EQ(h.desktop.window().snapshot().clientSize, c.client) << name;
		EXPECT_EQ(h.state().fullscreen, c.config.fullscreen ? 1 : 0) << name;
		// Counted as well as searched for, so that a second warning, or one where none is due,
		// fails the case.
		size_t warnings = 0;
		for (const auto& line : log.lines()) warnings += line.level == LogLevel::Warning ? 1 : 0;
		EXPECT_EQ(warnings, c.warning ? 1u : 0u) << name;
		if (c.warning) EXPECT_TRUE(log.contains(LogLevel::Warning, c.warning)) << name;
	}
}

TEST(WindowCreationTest, AFullScreenTheDisplayRefusesAtCreationLeavesAStandardWindowOfTheConfiguredSize)
{
	Harness h;
	OnceCapture log;
	// Set before create, because the refusal has to meet the switch made during creation. Here
	// create falls back to a window and still returns true, unlike changeScreenMode, which returns
	// false when the display refuses.
	h.control().failFullscreen(true);
	ASSERT_TRUE(h.window->create(WindowConfig{ 800, 600, true }));
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"フルスクリーンモードに切り替えられなかったため、ウィンドウモードで起動します。"));
	EXPECT_EQ(h.state().fullscreen, 0);
	EXPECT_EQ(h.state().windowType, 3);
	EXPECT_EQ(h.state().clientSize, (Size2{ 800, 600 }));
	EXPECT_EQ(h.state().windowSize, (Size2{ 806, 629 }));
	// 474 / 2 = 237 and 395 / 2 = 197: centred for the framed size, not for the 800 x 600 that was
	// asked for.
	EXPECT_EQ(h.state().pos, (Point2{ (1280 - 806) / 2, (1024 - 629) / 2 }));
	const plat::WindowSnapshot s = h.desktop.window().snapshot();
	EXPECT_FALSE(s.fullscreen);
	EXPECT_EQ(s.clientSize, (Size2{ 800, 600 }));
	// The desktop's window must have its frame back too, and not just the type number in the
	// state.
	EXPECT_EQ(s.extents, kStandardFrame);
}

TEST(WindowCentringTest, TheTaskbarEdgeShiftsTheCentredWindow)
{
	struct Case
	{
		const char* name;
		Rect2 workArea;
		Rect2 taskbar;
		int32_t position;
		Point2 pos;       // for a 646 x 509 window on 1280 x 1024
	};
	// Centring uses the screen less the one taskbar found, plus that taskbar's size when it is on
	// the left or at the top. Left dock 48: (1232 - 646) / 2 + 48 = 341. Top 30: (994 - 509) / 2 +
	// 30 = 272. Right 60: (1220 - 646) / 2 = 287. Bottom 40: (984 - 509) / 2 = 237. With panels at
	// both ends the smaller is ignored: y is again 237, where centring in the real work area would
	// give (954 - 509) / 2 + 30 = 252.
	const Case cases[] = {
		{ "no panel", { 0, 0, 1280, 1024 }, { 0, 1024, 1280, 0 }, TaskbarPosition::Bottom, { 317, 257 } },
		{ "bottom 40", { 0, 0, 1280, 984 }, { 0, 984, 1280, 40 }, TaskbarPosition::Bottom, { 317, 237 } },
		{ "top 30", { 0, 30, 1280, 994 }, { 0, 0, 1280, 30 }, TaskbarPosition::Top, { 317, 272 } },
		{ "left dock 48", { 48, 0, 1232, 1024 }, { 0, 0, 48, 1024 }, TaskbarPosition::Left, { 341, 257 } },
		{ "right 60", { 0, 0, 1220, 1024 }, { 1220, 0, 60, 1024 }, TaskbarPosition::Right, { 287, 257 } },
		{ "top 30 and bottom 40: the larger wins", { 0, 30, 1280, 954 }, { 0, 984, 1280, 40 }, TaskbarPosition::Bottom, { 317, 237 } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The work area goes in through the constructor because it must be known before the window
		// is created and centred.
		Harness h(&c.workArea);
		ASSERT_TRUE(h.window->create(WindowConfig{}));
		EXPECT_EQ(h.state().taskbarRect, c.taskbar);
		EXPECT_EQ(h.state().taskbarPosition, c.position);
		EXPECT_EQ(h.state().pos, c.pos);
		const plat::WindowSnapshot s = h.desktop.window().snapshot();
		EXPECT_EQ(s.pos, c.pos);
	}
}

TEST(WindowCentringTest, RulesAtTheirEdges)
{
	using WindowRules::Taskbar;
	const Size2 screen{ 1280, 1024 };
	// Vertical when narrower than the screen; the side from where it starts, at or beyond 0 counting as the edge.
	EXPECT_EQ(WindowRules::TaskbarEdge(screen, { -2, 0, 50, 1024 }), TaskbarPosition::Left);
	// 1230 + 50 reaches the right edge at 1280; a bar that starts above 0 counts as Right.
	EXPECT_EQ(WindowRules::TaskbarEdge(screen, { 1230, 0, 50, 1024 }), TaskbarPosition::Right);
	EXPECT_EQ(WindowRules::TaskbarEdge(screen, { 0, -2, 1280, 40 }), TaskbarPosition::Top);
	EXPECT_EQ(WindowRules::TaskbarEdge(screen, { 0, 984, 1280, 40 }), TaskbarPosition::Bottom);
	// A window larger than the usable part goes to 0, not beyond.
	EXPECT_EQ(WindowRules::CenteredPos(screen, { 1400, 1100 }, Taskbar{ { 0, 984, 1280, 40 }, TaskbarPosition::Bottom }), (Point2{ 0, 0 }));
	// Odd remainders are dropped (integer division).
	EXPECT_EQ(WindowRules::CenteredPos(screen, { 645, 509 }, Taskbar{ { 0, 1024, 1280, 0 }, TaskbarPosition::Bottom }), (Point2{ 317, 257 }));
	// The border comes off twice in width but once in height, because the title bar's 26 already
	// covers the whole top: 646 - 3 - 3 = 640 and 509 - 26 - 3 = 480.
	EXPECT_EQ(WindowRules::ClientSizeFrom({ 646, 509 }, { 3, 3 }, 26, false), (Size2{ 640, 480 }));
	// With the last argument true nothing is taken off, so the window size is the client size.
	EXPECT_EQ(WindowRules::ClientSizeFrom({ 646, 509 }, { 3, 3 }, 26, true), (Size2{ 646, 509 }));
}

TEST(WindowOperationTest, TitleAndPositionChangeOnlyWhenTheyDiffer)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	// The window already has this title from its creation, so no request may reach the desktop.
	h.window->setTitle(u"Kelvo App");
	EXPECT_EQ(h.countRecords("window.title"), 0u);
	h.window->setTitle(u"キューブマップ");
	h.window->setTitle(u"キューブマップ");
	EXPECT_EQ(h.countRecords("window.title"), 1u);
	EXPECT_EQ(h.control().title(), u"キューブマップ");

	// Creation may have moved the window already, so the moves are counted from here and not from
	// zero.
	const size_t moves = h.countRecords("window.pos");
	h.window->setPos(h.state().pos);
	EXPECT_EQ(h.countRecords("window.pos"), moves);
	h.window->setPos({ 10, 20 });
	EXPECT_EQ(h.countRecords("window.pos"), moves + 1);
	h.window->update();
	EXPECT_EQ(h.state().pos, (Point2{ 10, 20 }));
}

TEST(WindowOperationTest, ResizeSetsTheClientSizeAndCentresAgain)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	OnceCapture log;
	h.window->resize({ 800, 600 });
	// Read without a pump or an update() in between: the program's own resize shows in the state
	// at once, whereas a user's resize waits for the next update().
	EXPECT_EQ(h.state().clientSize, (Size2{ 800, 600 }));
	EXPECT_EQ(h.state().windowSize, (Size2{ 806, 629 }));
	EXPECT_EQ(h.state().pos, (Point2{ (1280 - 806) / 2, (1024 - 629) / 2 }));
	const plat::WindowSnapshot s = h.desktop.window().snapshot();
	EXPECT_EQ(s.clientSize, (Size2{ 800, 600 }));
	const size_t sizes = h.countRecords("window.size");
	// The same size again must not reach the desktop a second time.
	h.window->resize({ 800, 600 });
	EXPECT_EQ(h.countRecords("window.size"), sizes);
	EXPECT_EQ(log.count(), 0u);
}

TEST(WindowOperationTest, UserResizeReachesTheStateAtTheNextUpdateAndStopsAt20By80)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	h.control().pushResize(900, 700);
	// The message is dispatched here, but the state keeps the old size until update() is called.
	h.pump();
	EXPECT_EQ(h.state().clientSize, (Size2{ 640, 480 }));   // not before the frame's update
	ASSERT_TRUE(h.window->update());
	EXPECT_EQ(h.state().clientSize, (Size2{ 900, 700 }));
	// 900 + 6 = 906 and 700 + 29 = 729: the window size follows from the new client size and the
	// standard frame.
	EXPECT_EQ(h.state().windowSize, (Size2{ 906, 729 }));

	h.control().pushResize(5, 5);
	h.pump();
	ASSERT_TRUE(h.window->update());
	// The lower limit holds per axis, 20 wide and 80 high, the same limit that a configured 10 x
	// 10 meets at creation.
	EXPECT_EQ(h.state().clientSize, (Size2{ 20, 80 }));

	// A minimised window keeps its size in the state.
	h.window->minimize();
	h.pump();
	ASSERT_TRUE(h.window->update());
	EXPECT_EQ(h.state().minimized, 1);
	EXPECT_EQ(h.state().clientSize, (Size2{ 20, 80 }));
}

TEST(WindowOperationTest, StyleChangesSwapTheFrameAndKeepTheClientArea)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	h.window->setStyle(WindowType::Sizeable);
	EXPECT_EQ(h.state().windowType, 7);
	EXPECT_EQ(h.state().clientSize, (Size2{ 640, 480 }));
	// 640 + 16 = 656 and 480 + 39 = 519: the window grows around an unchanged client area.
	EXPECT_EQ(h.state().windowSize, (Size2{ 656, 519 }));
	EXPECT_EQ(h.state().frameSize, (Size2{ 8, 8 }));
	EXPECT_EQ(h.state().titleBarHeight, 31);
	EXPECT_EQ(h.countRecords("window.frame\t7"), 1u);

	h.window->setStyle(WindowType::Sizeable);
	// Counted without a style number, so a repeated request that changed the frame in any way
	// would show up.
	EXPECT_EQ(h.countRecords("window.frame"), 1u);

	// A maximised window is restored before its frame changes.
	h.window->maximize();
	h.pump();
	ASSERT_TRUE(h.window->update());
	// Asserted, because the restore looked for below would not be needed if the window had never
	// been maximised.
	ASSERT_EQ(h.state().maximized, 1);
	h.window->setStyle(WindowType::NoFrame);
	// One copy for both searches: the iterators are compared below, which is valid only within the
	// same container. A record's place in the list gives its place in time.
	const auto records = h.desktop.records();
	const auto restore = std::find(records.begin(), records.end(), "window.restore");
	const auto frame = std::find(records.begin(), records.end(), "window.frame\t1");
	ASSERT_NE(restore, records.end());
	// If the frame record were missing, its iterator would be the end, and the order check below
	// would pass for the wrong reason.
	ASSERT_NE(frame, records.end());
	EXPECT_LT(restore, frame);
	h.pump();
	ASSERT_TRUE(h.window->update());
	EXPECT_EQ(h.state().windowType, 1);
	EXPECT_EQ(h.state().maximized, 0);
	// The window keeps the client size it had while maximised, now without a frame around it.
	EXPECT_EQ(h.state().clientSize, (Size2{ 1280 - 16, 1024 - 39 }));
	EXPECT_EQ(h.state().windowSize, h.state().clientSize);
}

TEST(WindowOperationTest, MaximiseNeedsASizeableWindowAndSaysSoOnce)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	OnceCapture log;
	h.window->maximize();
	// The second call goes through the same refusal. OnceCapture drops its line by the identifier,
	// which leaves the single line counted below.
	h.window->maximize();
	EXPECT_EQ(h.countRecords("window.maximize"), 0u);
	ASSERT_EQ(log.count(), 1u);
	EXPECT_EQ(log.lines()[0].level, LogLevel::Fail);
	EXPECT_EQ(log.lines()[0].text, u"ウィンドウを最大化するには、ウィドウタイプが WindowType::Sizeable でなければいけません。");
	// Identifier 0 is the key of this message and must be the only one used.
	EXPECT_EQ(log.m_keys, (std::vector<uint32_t>{ 0 }));

	h.window->setStyle(WindowType::Sizeable);
	h.window->maximize();
	h.pump();
	ASSERT_TRUE(h.window->update());
	EXPECT_EQ(h.state().maximized, 1);
	// The work area (the whole screen here) holds the frame.
	EXPECT_EQ(h.state().clientSize, (Size2{ 1280 - 16, 1024 - 39 }));
	h.window->restore();
	h.pump();
	ASSERT_TRUE(h.window->update());
	EXPECT_EQ(h.state().maximized, 0);
	// The size from before the maximise comes back, not the 1264 x 985 of the maximised client.
	EXPECT_EQ(h.state().clientSize, (Size2{ 640, 480 }));
}

TEST(WindowScreenModeTest, UnlistedResolutionsAreRefusedWithTheSize)
{
	struct Case
	{
		const char* name;
		std::vector<plat::DisplayMode> modes;
	};
	// A mode is accepted when its size matches and its rate is close to 60 Hz: 75 and a reported 0
	// are refused here, while the next test gets through with 59.
	const Case cases[] = {
		{ "no modes at all", {} },
		{ "a display without a rate, as a virtual server reports", { { 800, 600, 0 } } },
		{ "other sizes only", { { 640, 480, 60 }, { 1024, 768, 60 } } },
		{ "far from 60 Hz", { { 800, 600, 75 } } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Harness h;
		h.control().setDisplayModes(c.modes);
		ASSERT_TRUE(h.window->create(WindowConfig{}));
		// A copy, since state() refers to the live values and a reference would compare them with
		// themselves.
		const WindowState before = h.state();
		OnceCapture log;
		// No NotifierServer runs here: an unlisted size is refused before the switch has anything
		// to ask of the window thread.
		EXPECT_FALSE(h.window->changeScreenMode(true, { 800, 600 }));
		EXPECT_TRUE(log.contains(LogLevel::Fail, u"スクリーンモードの切り替えに対応していない解像度です。: 800x600"));
		EXPECT_EQ(h.state().fullscreen, 0);
		EXPECT_EQ(h.state().windowType, before.windowType);
		EXPECT_EQ(h.state().clientSize, before.clientSize);
		// Neither the mode nor the frame may have been touched: the check comes before the first
		// change, so there is nothing to undo.
		EXPECT_EQ(h.countRecords("window.fullscreen"), 0u);
		EXPECT_EQ(h.countRecords("window.frame"), 0u);
	}
}

TEST(WindowScreenModeTest, IntoFullScreenAndBackToAStandardCentredWindow)
{
	Harness h;
	h.control().setDisplayModes({ { 800, 600, 59 }, { 1280, 1024, 60 } });
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	// The window is windowed already, so this succeeds without a request to the desktop and
	// without a server for the notifier.
	EXPECT_TRUE(h.window->changeScreenMode(false, { 640, 480 }));   // nothing to do
	EXPECT_EQ(h.countRecords("window.fullscreen"), 0u);

	OnceCapture log;
	{
		// The scope ends the server, and joins its thread, before the results are read.
		NotifierServer server;
		ASSERT_TRUE(h.window->changeScreenMode(true, { 800, 600 }));
	}
	// The request made during the switch was served and cleared; a leftover one would still be
	// current here.
	EXPECT_EQ(KelvoEngine::GetNotifier()->current(), NotifierRequest::None);
	EXPECT_EQ(h.state().fullscreen, 1);
	EXPECT_EQ(h.state().windowType, 1);
	EXPECT_EQ(h.state().clientSize, (Size2{ 800, 600 }));
	EXPECT_EQ(h.countRecords("window.confine\t1"), 1u);

	// Operations of a windowed window do nothing now.
	h.window->setPos({ 5, 5 });
	// Refused without changing the type; the three calls are checked together through the type and
	// the client size, which must stay at 1 and 800 x 600.
	h.window->setStyle(WindowType::Sizeable);
	h.window->resize({ 320, 240 });
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"フルスクリーンモードでは解像度を変更できません。"));
	EXPECT_EQ(h.state().windowType, 1);
	EXPECT_EQ(h.state().clientSize, (Size2{ 800, 600 }));

	{
		NotifierServer server;
		// The size passed becomes the client size of the window. With the standard frame back it
		// measures 806 x 629 and is centred at 237, 197.
		ASSERT_TRUE(h.window->changeScreenMode(false, { 800, 600 }));
	}
	EXPECT_EQ(h.state().fullscreen, 0);
	EXPECT_EQ(h.state().windowType, 3);
	EXPECT_EQ(h.countRecords("window.confine\t0"), 1u);
	// The way back gives the window the program's icon again, once.
	EXPECT_EQ(h.countRecords("window.icon\tprogram"), 1u);
	EXPECT_EQ(h.state().clientSize, (Size2{ 800, 600 }));
	EXPECT_EQ(h.state().pos, (Point2{ (1280 - 806) / 2, (1024 - 629) / 2 }));
	// The log has been open since before the first switch, so this covers both directions.
	EXPECT_FALSE(log.contains(LogLevel::Error, u"KelvoEngine::GetGraphics()->changeScreenMode()"));
}

TEST(WindowScreenModeTest, RefusedSwitchAndRefusedConfinement)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	// Lives to the end of the test, because both switches ask for a listed size and so get past
	// the mode check to the part that needs the notifier served.
	NotifierServer server;
	OnceCapture log;
	h.control().failFullscreen(true);
	EXPECT_FALSE(h.window->changeScreenMode(true, { 800, 600 }));
	EXPECT_TRUE(log.contains(LogLevel::Error, u"KelvoEngine::GetGraphics()->changeScreenMode()"));
	EXPECT_EQ(h.state().fullscreen, 0);
	// The frame is removed before the display is asked, and a refusal does not put it back. The
	// next switch therefore starts from a frameless window that is not full screen, and must still
	// work.
	EXPECT_EQ(h.state().windowType, 1);   // the new style stays

	h.control().failFullscreen(false);
	h.control().failPointerConfinement(true);
	// Failing to confine the pointer is only logged; the switch counts as done and the window
	// stays in full screen.
	EXPECT_TRUE(h.window->changeScreenMode(true, { 800, 600 }));
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"ClipCursor failed"));
	EXPECT_EQ(h.state().fullscreen, 1);
}

TEST(WindowIconTest, ThirtyTwoSquarePremultipliedBlueGreenRedAlpha)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	// An empty image is refused with false, and nothing is sent to the desktop.
	EXPECT_FALSE(h.window->setIcon(Image()));
	EXPECT_EQ(h.countRecords("window.icon"), 0u);

	// Neither side is 32, so the picture has to be scaled. One colour throughout keeps scaling
	// from changing the values, and four different channels show up a wrong byte order.
	Image picture(48, 40, Color(200, 100, 50, 128));
	ASSERT_TRUE(h.window->setIcon(picture));
	const std::vector<uint8_t> icon = h.control().icon();
	// Asserted before the loop, which steps four bytes at a time and reads up to i + 3.
	ASSERT_EQ(icon.size(), 32u * 32u * 4u);
	for (size_t i = 0; i < icon.size(); i += 4)
	{
		// 50 * 128 / 255 = 25.09, 100 * 128 / 255 = 50.19, 200 * 128 / 255 = 100.39: truncated.
		ASSERT_EQ(icon[i + 0], 25) << i;
		ASSERT_EQ(icon[i + 1], 50) << i;
		ASSERT_EQ(icon[i + 2], 100) << i;
		ASSERT_EQ(icon[i + 3], 128) << i;
	}
	EXPECT_EQ(h.countRecords("window.icon\t32x32"), 1u);
}

TEST(WindowProcedureTest, ExitEventsOfEachMessage)
{
	struct Case
	{
		const char* name;
		MessageKind kind;
		int32_t vk;
		bool system;
		uint32_t events;
	};
	// Escape raises two events, its own and AnyKey. System keys raise none, even with Escape's
	// code, and neither do releases. Plain keys count from code 0x08 upwards.
	const Case cases[] = {
		{ "close button", MessageKind::CloseRequest, 0, false, ExitEvent::CloseButton },
		{ "escape", MessageKind::KeyDown, 0x1B, false, ExitEvent::EscapeKey | ExitEvent::AnyKey },
		{ "letter", MessageKind::KeyDown, 0x41, false, ExitEvent::AnyKey },
		{ "backspace, the lowest key code", MessageKind::KeyDown, 0x08, false, ExitEvent::AnyKey },
		{ "code below 8 (a mouse button's)", MessageKind::KeyDown, 0x07, false, 0 },
		{ "F10 is a system key", MessageKind::KeyDown, 0x79, true, 0 },
		{ "Alt+Escape is a system key", MessageKind::KeyDown, 0x1B, true, 0 },
		{ "key release", MessageKind::KeyUp, 0x1B, false, 0 },
		{ "focus lost", MessageKind::FocusLost, 0, false, ExitEvent::Unfocus },
		{ "focus gained", MessageKind::FocusGained, 0, false, 0 },
		{ "left button", MessageKind::ButtonDown, 0x01, false, ExitEvent::LeftClick },
		{ "right button", MessageKind::ButtonDown, 0x02, false, ExitEvent::RightClick },
		{ "middle button", MessageKind::ButtonDown, 0x04, false, 0 },
		{ "left release", MessageKind::ButtonUp, 0x01, false, 0 },
	};
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The cases share one harness, and events stay pending until they are reset; without this,
		// a case would also see the bits of those before it.
		CSystem::ResetPendingEvents();
		plat::Message m;
		m.kind = c.kind;
		m.vk = c.vk;
		m.system = c.system;
		h.control().pushMessage(m);
		h.pump();
		// The whole mask is compared, so an extra event fails the case just as a missing one does.
		EXPECT_EQ(CSystem::PendingEvents(), c.events);
	}
	// The close button leaves the window in place.
	EXPECT_TRUE(h.desktop.window().snapshot().exists);
}

TEST(WindowProcedureTest, InputDropsImeDisplayAndDevicesGoToTheirServices)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	h.control().pushWheel(2);
	h.control().pushWheel(-3);
	h.control().pushWheelH(-1);
	h.control().pushChar(u'a');
	h.control().pushChar(u'日');
	h.control().pushDeviceChange();
	h.control().pushDrop({ u"/tmp/a b.png", u"/tmp/日本語.png" }, 49, 230);
	h.control().pushImeStart();
	h.control().pushDisplayChange();
	h.pump();

	auto* input = KelvoEngine::GetInput();
	// The input service hands over what the messages brought at its own update, so this must come
	// before the reads below.
	input->update();
	// Turns add up between updates: 2 - 3 = -1. The horizontal wheel keeps a sum of its own.
	EXPECT_EQ(input->getMouse().wheel, -1);
	EXPECT_EQ(input->getMouse().wheelH, -1);
	EXPECT_EQ(input->getText(), u"a日");
	auto* dragdrop = KelvoEngine::GetDragdrop();
	EXPECT_EQ(dragdrop->takeItems(), (std::vector<String>{ u"/tmp/a b.png", u"/tmp/日本語.png" }));
	EXPECT_EQ(dragdrop->getPos(), (Point2{ 49, 230 }));
	EXPECT_EQ(h.countRecords("window.imepoint\t0,0"), 1u);
	// None of these messages may count as a reason to end the program.
	EXPECT_EQ(CSystem::PendingEvents(), 0u);

	ASSERT_TRUE(h.window->update());
	EXPECT_EQ(h.state().displayChanged, 1);
	ASSERT_TRUE(h.window->update());
	// The flag holds for one update: the first after the message sets it and the next clears it,
	// so a reader has to look at it every frame.
	EXPECT_EQ(h.state().displayChanged, 0);
}

TEST(WindowProcedureTest, CursorFlagsFollowThePointer)
{
	Harness h;
	ASSERT_TRUE(h.window->create(WindowConfig{}));
	const Point2 pos = h.state().pos;   // frame corner; the client starts 3 right and 26 down
	struct Case
	{
		const char* name;
		int32_t x;
		int32_t y;
		uint8_t inWindow;
		uint8_t inClient;
	};
	// The client covers offsets 3 to 642 across and 26 to 505 down. Offset 643 is the first pixel
	// past it and lies on the 3-pixel right border, so it is in the window but not in the client.
	const Case cases[] = {
		{ "client's first pixel", pos.x + 3, pos.y + 26, 1, 1 },
		{ "client's last pixel", pos.x + 3 + 639, pos.y + 26 + 479, 1, 1 },
		{ "title bar", pos.x + 10, pos.y + 5, 1, 0 },
		{ "just right of the client, on the border", pos.x + 3 + 640, pos.y + 100, 1, 0 },
		{ "outside", pos.x - 1, pos.y, 0, 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		h.control().setPointer(c.x, c.y);
		// The flags are worked out in update() from where the pointer is then; moving the pointer
		// alone changes nothing in the state.
		ASSERT_TRUE(h.window->update());
		EXPECT_EQ(h.state().cursorInWindow, c.inWindow);
		EXPECT_EQ(h.state().cursorInClient, c.inClient);
	}
}

TEST(WindowProcedureTest, DestroyPostsQuitAndTheFacadeReadsTheState)
{
	Harness h;
	// Odd sizes on purpose: the centre is 801 / 2 = 400 and 601 / 2 = 300 with the halves dropped.
	ASSERT_TRUE(h.window->create(WindowConfig{ 801, 601, false }));
	EXPECT_EQ(Window::Size(), (Size2{ 801, 601 }));
	EXPECT_EQ(Window::Center(), (Point2{ 400, 300 }));
	EXPECT_EQ(Window::ClientRect(), (Rect2{ 0, 0, 801, 601 }));
	EXPECT_TRUE(Window::IsWindowed());
	EXPECT_TRUE(Window::HasFrame());
	EXPECT_FALSE(Window::IsSizeable());
	// The change goes through the static calls and is read back through them, which shows that
	// they act on the engine's window.
	Window::SetStyle(WindowType::Sizeable);
	EXPECT_TRUE(Window::IsSizeable());

	// Empties the queue first, so that the next message can only come from destroyWindow.
	h.pump();
	h.window->destroyWindow();
	plat::Message m;
	// Peeked directly, because pump() would swallow the Quit.
	ASSERT_TRUE(h.desktop.peek(m));
	EXPECT_EQ(m.kind, MessageKind::Quit);
	EXPECT_EQ(h.window->getHandle(), 0u);
}
