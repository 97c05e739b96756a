// Headless desktop: injected input in order, flush against a pumping window thread, scripted and default box
// answers, the script's syntax, and the blocking window-thread calls.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/FrameClock.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/KeyTable.hpp"
#include "Platform/WheelNotches.hpp"
#include "Platform/WindowThreadCalls.hpp"

using namespace kvo;
using namespace kvo::plat;

// Drives the desktop without a screen and checks what comes back. The desktop tests feed a
// HeadlessDesktop of their own through loadScript or control(), then read the result from peek,
// the geometry getters or records(). Script lines for frame 0 take effect while the script loads;
// later ones wait for onFrameEnd to reach their frame. The installed frame clock and the window
// thread are shared by the whole process, so they outlast a single object unless it takes them
// back. The remaining tests run the rules for time, wheel, boxes and keys on tables of inputs and
// results.
TEST(HeadlessDesktopTest, ScriptActionsBecomeMessagesInOrder)
{
	HeadlessDesktop desktop;
	// Frame 0 runs at once; frame 2 waits for its frame.
	ASSERT_TRUE(desktop.loadScript("# comment\n0 key 0x1B\n0 button 1 down\n2 close\n0 char 65\n0 resize 800 600\n"));
	// A key line without a direction gives both KeyDown and KeyUp, while "button 1 down" gives the
	// press alone.
	const std::pair<MessageKind, int32_t> expected[] = {
		{ MessageKind::KeyDown, 0x1B }, { MessageKind::KeyUp, 0x1B }, { MessageKind::ButtonDown, 1 },
		{ MessageKind::Char, 65 }, { MessageKind::Sized, 800 } };
	for (const auto& [kind, value] : expected)
	{
		Message m;
		ASSERT_TRUE(desktop.peek(m));
		EXPECT_EQ(m.kind, kind);
		// The value sits in a different field for each kind: unit for Char, size.width for Sized,
		// and vk for keys and buttons alike.
		EXPECT_EQ(m.kind == MessageKind::Char ? m.unit : m.kind == MessageKind::Sized ? m.size.width : m.vk, value);
	}
	Message m;
	// Close stands before Char and Sized in the script but belongs to frame 2, and no frame has
	// ended here, so it must not show up yet.
	EXPECT_FALSE(desktop.peek(m));
}

TEST(HeadlessDesktopTest, MalformedScriptLinesAreRefused)
{
	HeadlessDesktop desktop;
	// A later frame's line with an unknown action or a wrong argument count is refused when the script loads.
	for (const char* bad : { "key 0x1B\n", "0 key\n", "0 key 0x1B sideways\n", "0 jump\n", "-1 close\n", "0 resize 1\n",
			 "3 jump\n", "3 close now\n" })
	{
		EXPECT_FALSE(desktop.loadScript(bad)) << bad;
	}
	Message m;
	// Refused scripts leave nothing behind: even "0 key 0x1B sideways", whose start is well
	// formed, queues no message.
	EXPECT_FALSE(desktop.peek(m));
}

TEST(HeadlessDesktopTest, ScriptSetsTheDesktopsGeometryAndDropsFiles)
{
	HeadlessDesktop desktop;
	ASSERT_TRUE(desktop.loadScript("0 screen 1920 1080\n0 workarea 0 0 1920 1040\n0 modes 800x600@60 1920x1080@59\n"
		"0 extents 7 2 30 2 6\n0 drop 12 34 /tmp/a.png /tmp/b.dds\n0 wheel -2\n"));
	// The geometry lines show before the first peek and queue no message of their own, so the
	// first message below is the drop.
	EXPECT_EQ(desktop.screenSize().width, 1920);
	EXPECT_EQ(desktop.workArea().height, 1040);
	const auto modes = desktop.displayModes();
	ASSERT_EQ(modes.size(), 2u);
	EXPECT_EQ(modes[1].refreshHz, 59);
	// The first number of the extents line picks the window type and the third is the top edge;
	// other types keep 0.
	EXPECT_EQ(desktop.window().frameExtents(WindowType::Sizeable).top, 30);
	EXPECT_EQ(desktop.window().frameExtents(WindowType::Standard).top, 0);
	Message m;
	ASSERT_TRUE(desktop.peek(m));
	EXPECT_EQ(m.kind, MessageKind::FilesDropped);
	EXPECT_EQ(m.paths, (std::vector<String>{ u"/tmp/a.png", u"/tmp/b.dds" }));
	EXPECT_EQ(m.point, (Point2{ 12, 34 }));
	// "wheel -2" arrives as two messages of -1, one for each notch.
	for (int i = 0; i < 2; ++i)
	{
		ASSERT_TRUE(desktop.peek(m));
		EXPECT_EQ(m.kind, MessageKind::Wheel);
		EXPECT_EQ(m.delta, -1);
	}
	EXPECT_FALSE(desktop.peek(m));
	// A further script works on the same desktop, and its modes line replaces the earlier list
	// instead of adding to it.
	ASSERT_TRUE(desktop.loadScript("0 modes none\n"));
	EXPECT_TRUE(desktop.displayModes().empty());
	// A mode needs its refresh rate and a drop at least one path. The extents line has the right
	// count of numbers and is still refused, where a first number of 3 or 7 is taken.
	for (const char* bad : { "0 modes 800x600\n", "0 extents 1 1 1 1 1\n", "0 drop 1 2\n", "0 workarea 1 2 3\n" })
	{
		EXPECT_FALSE(desktop.loadScript(bad)) << bad;
	}
}

TEST(HeadlessDesktopTest, TheSyntaxTextNamesEveryActionTheParserTakes)
{
	const std::string syntax = HeadlessScript::Syntax();
	HeadlessDesktop desktop;
	// One well-formed line per action; each must parse, and each must be in the printed syntax.
	const std::pair<const char*, const char*> lines[] = {
		{ "key", "0x41 down" }, { "char", "65" }, { "button", "1" }, { "close", "" }, { "focus-lost", "" },
		{ "focus-gained", "" }, { "resize", "300 200" }, { "drop", "1 2 /tmp/x.png" }, { "wheel", "1" },
		{ "wheel-h", "-1" }, { "display-change", "" }, { "device-change", "" }, { "ime-start", "" }, { "pointer", "5 6" },
		{ "screen", "1280 1024" }, { "workarea", "0 0 1280 1024" }, { "extents", "3 1 2 3 4" }, { "modes", "none" },
		{ "answer-messagebox", "1" }, { "answer-open", "/tmp/a.png" }, { "answer-save", "cancel" },
		{ "answer-folder", "/tmp" }, { "answer-color", "255 0 0" }, { "clipboard-text", "x" }, { "hide-module", "nothing.dll" },
		{ "fail-symbol", "nothing.dll entry" }, { "clock-step", "16" } };
	for (const auto& [action, arguments] : lines)
	{
		// The spaces around the name keep "wheel" from being found inside "wheel-h".
		EXPECT_NE(syntax.find(std::string("  ") + action + " "), std::string::npos) << action;
		// Frame 5 is not reached here, so the lines are only parsed: no module is hidden and no
		// clock is installed.
		EXPECT_TRUE(desktop.loadScript(std::string("5 ") + action + " " + arguments + "\n")) << action;
	}
	// One line of syntax per action plus one more. An action added to the syntax text but not to
	// this table changes the count and fails here.
	EXPECT_EQ(std::count(syntax.begin(), syntax.end(), '\n'), static_cast<long>(std::size(lines)) + 1);
}

TEST(HeadlessDesktopTest, ClockStepMovesFrameTimeByExactlyItsStepAtEachFrameEnd)
{
	{
		// The inner block ends the desktop's life before the last check, which looks at what its
		// destruction leaves installed.
		HeadlessDesktop desktop;
		for (const char* bad : { "0 clock-step\n", "0 clock-step -1\n", "0 clock-step 1.5\n", "0 clock-step 1 2\n" })
		{
			EXPECT_FALSE(desktop.loadScript(bad)) << bad;
		}
		// A refused clock-step line must not install a clock, or frame time would stop following
		// the real one.
		EXPECT_EQ(FrameClock::Installed(), nullptr);
		ASSERT_TRUE(desktop.loadScript("0 clock-step 16\n3 clock-step 5\n"));
		ASSERT_NE(FrameClock::Installed(), nullptr);
		// It starts where the real clock stands, and stands still within a frame.
		const uint32_t ticks = FrameClock::TicksMs();
		const uint64_t us = FrameClock::Microseconds();
		// The unsigned 32-bit difference stays right even if the millisecond counter wraps between
		// the two readings.
		EXPECT_LT(static_cast<uint32_t>(Clock::ticksMs() - ticks), 1000u);
		// Real time moves on by 20 ms while the frame clock must show the same tick.
		Clock::sleepMs(20);
		EXPECT_EQ(FrameClock::TicksMs(), ticks);
		// The first two frames add 16 each, giving 32; the step of 5 then gives 37 and 42.
		const uint32_t expected[] = { 16, 32, 37, 42 };   // frame 3's line applies from frame 3's end
		for (uint32_t frame = 1; frame <= 4; ++frame)
		{
			desktop.onFrameEnd(frame);
			EXPECT_EQ(FrameClock::TicksMs() - ticks, expected[frame - 1]) << frame;
			EXPECT_EQ(FrameClock::Microseconds() - us, expected[frame - 1] * 1000ull) << frame;
		}
	}
	// The desktop takes its clock away with it.
	EXPECT_EQ(FrameClock::Installed(), nullptr);
}

TEST(FrameClockTest, MicrosecondsComeWithoutOverflowFromAnyCounter)
{
	constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
	// Results are cut, not rounded: 1234567891 ns gives 1234567. A result too large for 64 bits
	// stops at the maximum, and a negative counter or a frequency of 0 gives 0.
	const struct
	{
		int64_t counter, frequency;
		uint64_t us;
	} rows[] = {
		{ 1234567891, 1000000000, 1234567 },
		// 2^63 / 10^6 nanoseconds and beyond: counter x 10^6 would overflow 64 bits.
		{ kMax / 1000000 + 1, 1000000000, 9223372036 },
		{ kMax, 1000000000, 9223372036854775 },
		{ kMax, 1, std::numeric_limits<uint64_t>::max() },
		{ -5, 1000000000, 0 },
		{ 5, 0, 0 },
	};
	for (const auto& row : rows)
	{
		EXPECT_EQ(FrameClock::ToMicroseconds(row.counter, row.frequency), row.us) << row.counter << " / " << row.frequency;
	}
}

TEST(WheelNotchesTest, WholeNotchesBecomeMessagesAndFractionsWaitForTheNext)
{
	WheelNotches wheel;
	std::vector<std::pair<MessageKind, int32_t>> out;
	auto emit = [&](const Message m) { out.emplace_back(m.kind, m.delta); };
	// Whole notches go out at once, one message each, so a 2 gives two messages of 1 and no
	// fraction is carried into the next part.
	wheel.add(2, -1, emit);
	EXPECT_EQ(out, (std::vector<std::pair<MessageKind, int32_t>>{ { MessageKind::Wheel, 1 }, { MessageKind::Wheel, 1 }, { MessageKind::WheelH, -1 } }));
	out.clear();
	// A smooth-scrolling device: three thirds make one notch; a turn back takes the rest away first.
	wheel.add(-0.4, 0, emit);
	wheel.add(-0.4, 0, emit);
	EXPECT_TRUE(out.empty());
	// Two steps reach only -0.8; the third makes -1.2, which is past one notch but short of two,
	// so a single message follows.
	wheel.add(-0.4, 0, emit);
	EXPECT_EQ(out, (std::vector<std::pair<MessageKind, int32_t>>{ { MessageKind::Wheel, -1 } }));
	out.clear();
	wheel.add(0.3, 0, emit);
	EXPECT_TRUE(out.empty());
}

TEST(HeadlessDesktopTest, FlushReturnsOnceTheWindowThreadDispatchedEverything)
{
	HeadlessDesktop desktop;
	std::atomic<int> dispatched{ 0 };
	std::atomic<bool> stop{ false };
	// Stands in for the program's message loop. A message is counted only after peek has returned
	// it, so the count trails the queue by a moment.
	std::thread windowThread([&] {
		while (!stop)
		{
			Message m;
			while (desktop.peek(m)) ++dispatched;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	});
	for (int frame = 0; frame < 50; ++frame)
	{
		desktop.control().pushKey(0x41, true);
		desktop.control().pushKey(0x41, false);
		ASSERT_TRUE(desktop.control().flush());
		// The count must be exact as soon as flush returns: 2 after frame 0, 100 after frame 49.
		// If flush returned once the queue was merely empty, the last message might still be
		// uncounted.
		EXPECT_EQ(dispatched.load(), 2 * (frame + 1));
	}
	// The thread uses the desktop and the counters by reference, so it has to end before they go
	// out of scope.
	stop = true;
	windowThread.join();
}

TEST(HeadlessDesktopTest, MessageBoxesTakeScriptedAnswersThenTheirDefault)
{
	HeadlessDesktop desktop;
	desktop.control().answerMessageBox(MessageBoxResult::No);
	EXPECT_EQ(desktop.messageBox(u"質問", u"確認", MessageBoxStyle::YesNo), MessageBoxResult::No);
	// The one scripted answer was used up by the box before; this No comes from DefaultButton2.
	EXPECT_EQ(desktop.messageBox(u"質問", u"確認", MessageBoxStyle::YesNo | MessageBoxStyle::DefaultButton2), MessageBoxResult::No);
	EXPECT_EQ(desktop.messageBox(u"本文", u"題", MessageBoxStyle::OK), MessageBoxResult::OK);
	const auto records = desktop.records();
	ASSERT_EQ(records.size(), 3u);
	// Fields are caption, text, style and answer, split by tabs: style 4 is YesNo and answer 7 is
	// No. Boxes answered by their default are recorded too.
	EXPECT_EQ(records[0], "messagebox\t確認\t質問\t4\t7");
	EXPECT_EQ(records[2], "messagebox\t題\t本文\t0\t1");
}

TEST(MessageBoxRulesTest, ButtonsDefaultAndEscape)
{
	using namespace MessageBoxResult;
	struct Case { uint32_t style; std::vector<int32_t> buttons; int32_t defaultButton; int32_t escape; };
	// An escape of 0 means the box has no answer for Escape, as with the two styles that lack
	// Cancel and are not a lone OK. DefaultButton3 on a box of two buttons falls back to the
	// first, Retry.
	const Case cases[] = {
		{ MessageBoxStyle::OK, { OK }, OK, OK },
		{ MessageBoxStyle::OKCancel | MessageBoxStyle::DefaultButton2, { OK, Cancel }, Cancel, Cancel },
		{ MessageBoxStyle::AbortRetryIgnore | MessageBoxStyle::DefaultButton3, { Abort, Retry, Ignore }, Ignore, 0 },
		{ MessageBoxStyle::YesNoCancel, { Yes, No, Cancel }, Yes, Cancel },
		{ MessageBoxStyle::YesNo | MessageBoxStyle::IconQuestion, { Yes, No }, Yes, 0 },
		{ MessageBoxStyle::RetryCancel | MessageBoxStyle::DefaultButton3, { Retry, Cancel }, Retry, Cancel },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(MessageBoxButtons(c.style), c.buttons) << c.style;
		EXPECT_EQ(MessageBoxDefault(c.style), c.defaultButton) << c.style;
		EXPECT_EQ(MessageBoxEscape(c.style), c.escape) << c.style;
	}
}

TEST(WindowThreadCallsTest, CallsFromAnotherThreadRunOnTheWindowThreadAndBlockUntilDone)
{
	WindowThreadCalls::setWindowThread();
	const std::thread::id windowThread = std::this_thread::get_id();
	std::atomic<bool> returned{ false };
	// Needs no atomic: it is written on this thread, inside serve, and read here later.
	std::thread::id ranOn;
	std::thread caller([&] {
		WindowThreadCalls::run([&] { ranOn = std::this_thread::get_id(); });
		returned = true;
	});
	// Gives the caller time to hand over its call. Nothing has served it yet, so run must still be
	// blocking.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(returned.load());
	while (WindowThreadCalls::serve() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
	// Joining comes after serve has run the call; the other way round, both threads would wait for
	// each other.
	caller.join();
	EXPECT_TRUE(returned.load());
	EXPECT_EQ(ranOn, windowThread);
	// From the window thread itself the call runs at once.
	bool direct = false;
	// Nobody else would serve a call queued from here, so waiting for one would block without end.
	WindowThreadCalls::run([&] { direct = true; });
	EXPECT_TRUE(direct);
}

TEST(KeyTableTest, KeyPositionsCharactersAndSystemKeys)
{
	struct Case { int32_t usage; bool numLock; int32_t vk; };
	// Usages 98 and 99 change their code with NumLock, 40 and 88 share 0x0D, and 0x1FF, which has
	// no key, gives 0xFF.
	const Case cases[] = {
		{ 4, false, 0x41 }, { 29, false, 0x5A }, { 30, false, 0x31 }, { 39, false, 0x30 }, { 41, false, 0x1B },
		{ 40, false, 0x0D }, { 88, false, 0x0D }, { 58, false, 0x70 }, { 69, false, 0x7B }, { 104, false, 0x7C },
		{ 98, true, 0x60 }, { 98, false, 0x2D }, { 99, true, 0x6E }, { 99, false, 0x2E }, { 93, false, 0x0C },
		{ 225, false, 0xA0 }, { 230, false, 0xA5 }, { 51, false, 0xBA }, { 100, false, 0xE2 }, { 155, false, 0x03 },
		{ 0x1FF, false, 0xFF },
	};
	for (const Case& c : cases) EXPECT_EQ(KeyTable::VirtualKey(c.usage, c.numLock), c.vk) << c.usage;
	// A code for one side becomes the shared modifier code; 0 means the key is no modifier.
	EXPECT_EQ(KeyTable::GenericModifier(0xA1), 0x10);
	EXPECT_EQ(KeyTable::GenericModifier(0x41), 0);
	EXPECT_EQ(KeyTable::ControlUnit(0x08, false, false), 8);
	// The control unit is the letter's place in the alphabet, 0x41 - 0x40 = 1. With both flags set
	// the result is 0, meaning no control unit.
	EXPECT_EQ(KeyTable::ControlUnit(0x41, true, false), 1);
	EXPECT_EQ(KeyTable::ControlUnit(0x41, true, true), 0);
	EXPECT_EQ(KeyTable::ControlUnit(0x41, false, false), 0);
	// Some keys are system keys by themselves; 0x41 becomes one through the first flag, and the
	// second flag takes that away again.
	EXPECT_TRUE(KeyTable::IsSystemKey(0x79, false, false));
	EXPECT_TRUE(KeyTable::IsSystemKey(0xA4, false, false));
	EXPECT_TRUE(KeyTable::IsSystemKey(0x41, true, false));
	EXPECT_FALSE(KeyTable::IsSystemKey(0x41, true, true));
	EXPECT_FALSE(KeyTable::IsSystemKey(0x1B, false, false));
}
