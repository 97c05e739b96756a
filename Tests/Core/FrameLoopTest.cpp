// The frame loop's pieces that need no running engine: the exit check, the exit word and the notifier under two
// threads, the frame-rate window, the print overlay's line rules, the null sound and the SIMD levels.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include "Common/LogCapture.hpp"
#include "Core/ApplicationUtility.hpp"
#include "Core/Notifier.hpp"
#include "Core/Profiler.hpp"
#include "Core/SIMD.hpp"
#include "Core/Sound.hpp"
#include "Engine/System.hpp"

using namespace kvo;

namespace
{
	// The pending-event word is static and so shared by all CSystem objects. It is cleared after
	// system is constructed and again before it is destroyed, so no case inherits events from an
	// earlier one or leaves any behind.
	struct FreshSystem
	{
		FreshSystem() { CSystem::ResetPendingEvents(); }
		~FreshSystem() { CSystem::ResetPendingEvents(); }
		CSystem system;
	};

	std::vector<String> ExitLines(const test::LogCapture& log)
	{
		std::vector<String> lines;
		for (const auto& line : log.lines())
		{
			if (line.text.rfind(u"System::Update()", 0) == 0) lines.push_back(line.text);
		}
		return lines;
	}
}

TEST(ExitCheckTest, EnabledEventsEndTheLoopOthersAreDropped)
{
	struct Case
	{
		const char* name;
		uint32_t mask;
		uint32_t reported;
		bool ends;
		const char16_t* line;
		uint32_t pendingAfter;
	};
	// A mask of 3 enables CloseButton (1) and EscapeKey (2). When an enabled event is pending, the
	// whole word stays, disabled bits included: Escape with AnyKey leaves 0x2 | 0x20 = 0x22. When
	// none is enabled, the word is cleared to 0. One line is logged even if several bits are set.
	// With 0x23 reported under mask 3, CloseButton is named before EscapeKey, while under mask
	// 0x20 the word 0x22 names AnyKey because Escape is not enabled.
	const Case cases[] = {
		{ "escape with any-key", 3, ExitEvent::EscapeKey | ExitEvent::AnyKey, true, u"System::Update() : ExitEvent EscapeKey", 0x22 },
		{ "close", 3, ExitEvent::CloseButton, true, u"System::Update() : ExitEvent CloseButton", 0x1 },
		{ "close before escape", 3, 0x23, true, u"System::Update() : ExitEvent CloseButton", 0x23 },
		{ "disabled events cleared", 3, ExitEvent::AnyKey | ExitEvent::LeftClick | ExitEvent::Unfocus, false, nullptr, 0 },
		{ "any key enabled", 0x20, ExitEvent::EscapeKey | ExitEvent::AnyKey, true, u"System::Update() : ExitEvent AnyKey", 0x22 },
		{ "right click enabled", 0x3C, ExitEvent::RightClick | ExitEvent::AnyKey, true, u"System::Update() : ExitEvent RightClick", 0x28 },
		{ "unfocus enabled", 0x10, ExitEvent::Unfocus, true, u"System::Update() : ExitEvent Unfocus", 0x10 },
		{ "left click enabled", 0x4, ExitEvent::LeftClick, true, u"System::Update() : ExitEvent LeftClick", 0x4 },
		{ "nothing", 3, 0, false, nullptr, 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		FreshSystem fresh;
		test::LogCapture log;
		fresh.system.setExitEvent(c.mask);
		fresh.system.reportEvent(c.reported);
		EXPECT_EQ(fresh.system.checkExitEvents(), c.ends);
		// The previous event is the full word the check read, not just its enabled part, so
		// disabled events can still be observed here after they have been cleared. The two-thread
		// test below relies on this.
		EXPECT_EQ(fresh.system.getPreviousExitEvent(), c.reported);
		EXPECT_EQ(CSystem::PendingEvents(), c.pendingAfter);
		const auto lines = ExitLines(log);
		if (c.line) { ASSERT_EQ(lines.size(), 1u); EXPECT_EQ(lines[0], c.line); }
		else EXPECT_TRUE(lines.empty());
	}
}

TEST(ExitCheckTest, ExitRequestStaysAndStopsFurtherReports)
{
	FreshSystem fresh;
	test::LogCapture log;
	// Once the exit request is pending, a later report adds no bit, so the word still equals
	// ExitRequest alone after CloseButton. The request is not consumed by a check: both checks
	// return true and both log, hence two lines.
	fresh.system.exit();
	fresh.system.reportEvent(ExitEvent::CloseButton);
	EXPECT_EQ(CSystem::PendingEvents(), ExitEvent::ExitRequest);
	EXPECT_TRUE(fresh.system.checkExitEvents());
	EXPECT_TRUE(fresh.system.checkExitEvents());
	const auto lines = ExitLines(log);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], u"System::Update() : ExitEvent System::Exit() called");
	// An enabled event seen once keeps ending every later check too.
	FreshSystem second;
	// Constructing second cleared the shared word, so the exit request made above cannot swallow
	// this report. No mask is set here, which shows that Escape is enabled by default.
	second.system.reportEvent(ExitEvent::EscapeKey);
	EXPECT_TRUE(second.system.checkExitEvents());
	EXPECT_TRUE(second.system.checkExitEvents());
}

TEST(ExitCheckTest, NoReportIsLostBetweenTheCheckAndItsClearing)
{
	// The window thread reports disabled events one after another; each must be seen by a frame check before the
	// next is reported. A check that cleared more than it read would lose one, and the reporter would wait forever.
	FreshSystem fresh;
	test::LogCapture log;
	// With an empty mask both reported bits are disabled, so a check must return false and clear
	// what it read, which is the step that races with the reporter.
	fresh.system.setExitEvent(0);
	constexpr int kReports = 20000;
	std::atomic<uint32_t> seen{ 0 };
	std::atomic<bool> done{ false };
	std::atomic<bool> lost{ false };
	std::thread reporter([&] {
		for (int i = 0; i < kReports && !lost; ++i)
		{
			const uint32_t bit = (i % 2) ? ExitEvent::AnyKey : ExitEvent::LeftClick;
			// The bit is removed from seen before it is reported. In the opposite order the main
			// thread could record the new report first and this line would then erase it, making a
			// delivered event look lost.
			seen.fetch_and(~bit);
			fresh.system.reportEvent(bit);
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
			while (!(seen.load() & bit))
			{
				// The time limit turns a lost event into a failed expectation instead of a hang.
				// Leaving the loop this way still reaches done = true, so the main thread stops
				// and can join.
				if (std::chrono::steady_clock::now() > deadline) { lost = true; break; }
				std::this_thread::yield();
			}
		}
		done = true;
	});
	while (!done)
	{
		EXPECT_FALSE(fresh.system.checkExitEvents());
		// Bits are added, not assigned, because a following check that finds nothing would
		// otherwise wipe the bit before the reporter had looked at it.
		seen.fetch_or(fresh.system.getPreviousExitEvent());
	}
	reporter.join();
	EXPECT_FALSE(lost.load());
}

TEST(NotifierTest, RequestsAndResultsUnderTwoThreads)
{
	// The notifier's state is static, so it is reset before the test and again at its end. With
	// nothing posted yet, the result already reads 1 and is not empty.
	CNotifier::Reset();
	CNotifier notifier;
	EXPECT_EQ(notifier.current(), NotifierRequest::None);
	EXPECT_EQ(notifier.result(), std::optional<int32_t>(1));
	std::atomic<bool> stop{ false };
	std::thread windowThread([&] {
		while (!stop)
		{
			const NotifierRequest kind = notifier.current();
			if (kind != NotifierRequest::None) notifier.complete(static_cast<int32_t>(kind) * 100 + 7);
		}
	});
	// The kinds run from 1 to 8 and the answer encodes the kind: kind 3 gives 3 * 100 + 7 = 307.
	// Consecutive kinds differ, so a leftover answer from the previous request would be noticed.
	// result() stays empty from the post until complete() supplies the value.
	for (int i = 0; i < 5000; ++i)
	{
		const auto kind = static_cast<NotifierRequest>(1 + i % 8);
		notifier.post(kind);
		std::optional<int32_t> result;
		while (!(result = notifier.result())) std::this_thread::yield();
		ASSERT_EQ(*result, static_cast<int32_t>(kind) * 100 + 7) << i;
	}
	stop = true;
	windowThread.join();
	EXPECT_EQ(notifier.current(), NotifierRequest::None);
	CNotifier::Reset();
}

TEST(NotifierTest, ARequesterWakesAsSoonAsTheWindowThreadAnswersNotAtTheEndOfItsPoll)
{
	// Polls of 10 s: a wait that slept its full interval, or missed a wake-up, would take 10 s for one request.
	CNotifier::Reset();
	CNotifier notifier;
	std::atomic<bool> stop{ false };
	std::thread windowThread([&] {
		while (!stop)
		{
			if (notifier.current() != NotifierRequest::None) notifier.complete(42);
			// The short sleep makes the requester really wait before it is answered. At about 0.2
			// ms a pass, 200 requests take a small fraction of a second plus scheduling time.
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
	});
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < 200; ++i) ASSERT_EQ(notifier.request(NotifierRequest::SaveFile, 10000), 42) << i;
	// The limit of 5 s for all 200 requests is half of a single 10 s poll, so even one wait that
	// ran to its end would fail the test.
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
	stop = true;
	windowThread.join();
	CNotifier::Reset();
}

TEST(ProfilerTest, FrameRateCountsTheLastCompletedWindow)
{
	CProfiler profiler;
	EXPECT_EQ(profiler.getFrameRate(), 0u);
	// The first tick closes the window that started at 0 at once: the rate reads 1.
	profiler.tickFrameRate(5000);
	EXPECT_EQ(profiler.getFrameRate(), 1u);
	// 62 more frames; the frame that opened the window counts as its first.
	for (uint32_t t = 5016; t < 6000; t += 16) profiler.tickFrameRate(t);
	// The ticks run from 5016 to 5992, still under 1000 ms after the window opened at 5000, so the
	// old rate stands. The tick at 6000 closes the window with 1 + 62 = 63 frames and is not
	// counted in it.
	EXPECT_EQ(profiler.getFrameRate(), 1u);
	profiler.tickFrameRate(6000);
	EXPECT_EQ(profiler.getFrameRate(), 63u);
	// Across the 32-bit wrap the unsigned difference still measures the window.
	CProfiler wrapping;
	// This tick closes the window that began at 0, as in the first part. From here the differences
	// are 0x110 = 272 ms, then 0x300 = 768 ms, both too short to close the window. The tick at
	// 0x300 gives 0x400 = 1024 ms and closes it with the three frames before it.
	wrapping.tickFrameRate(0xFFFFFF00u);
	wrapping.tickFrameRate(0x00000010u);
	wrapping.tickFrameRate(0x00000200u);
	EXPECT_EQ(wrapping.getFrameRate(), 1u);
	wrapping.tickFrameRate(0x00000300u);
	EXPECT_EQ(wrapping.getFrameRate(), 3u);
}

TEST(ProfilerTest, StatisticsRollOver)
{
	CProfiler profiler;
	profiler.addStatistic(0, 5);
	profiler.addStatistic(3, 2);
	profiler.addStatistic(4, 9);
	// Added values become readable as last-frame values only through a roll, which also starts the
	// next frame's counts at zero. The second roll, with nothing added in between, therefore
	// replaces the 5 with 0.
	profiler.rollStatistics();
	EXPECT_EQ(profiler.lastFrameStatistic(0), 5u);
	EXPECT_EQ(profiler.lastFrameStatistic(3), 2u);
	profiler.rollStatistics();
	EXPECT_EQ(profiler.lastFrameStatistic(0), 0u);
}

TEST(PrintOverlayTest, LinesWrapAtTheClientWidthAndAtMost100AreKept)
{
	struct Case { int32_t width; size_t limit; };
	// The limit is the width divided by 16, rounded down, and at least 10: 175 / 16 gives 10, 176
	// / 16 gives 11, and 100 or 0 fall back to 10. A text of twice the limit plus 3 fills two
	// lines and leaves 3 characters in the current line, so a width of 640 splits 83 characters as
	// 40 + 40 + 3.
	for (const Case c : { Case{ 640, 40 }, Case{ 100, 10 }, Case{ 0, 10 }, Case{ 175, 10 }, Case{ 176, 11 } })
	{
		CApplicationUtility overlay;
		overlay.write(String(c.limit * 2 + 3, u'x'), c.width);
		ASSERT_EQ(overlay.lines().size(), 2u) << c.width;
		EXPECT_EQ(overlay.lines()[0].size(), c.limit);
		EXPECT_EQ(overlay.currentLine().size(), 3u);
	}
	CApplicationUtility overlay;
	for (int i = 0; i < 150; ++i) overlay.write(u"line " + ToString(i) + u"\n", 640);
	ASSERT_EQ(overlay.lines().size(), 100u);
	EXPECT_EQ(overlay.lines().front(), u"line 50");
	EXPECT_TRUE(overlay.currentLine().empty());
	overlay.clear();
	EXPECT_TRUE(overlay.lines().empty());
}

TEST(PrintOverlayTest, ShownLinesFollowTheClientHeight)
{
	CApplicationUtility overlay;
	// Forty finished lines, 0 to 39, are followed by an unfinished one. The computed number counts
	// finished lines only: 30 of them start at 10, 5 of them start at 35, and the current line
	// comes in addition.
	for (int i = 0; i < 40; ++i) overlay.write(ToString(i) + u"\n", 640);
	overlay.write(u"now", 640);
	// 480: (480 - 30) / 15 = 30 lines; 100: 70 / 15 = 4, fewer than 6, so 5.
	EXPECT_EQ(overlay.overlayText(480, 15).substr(0, 3), u"10\n");
	EXPECT_EQ(overlay.overlayText(100, 15), u"35\n36\n37\n38\n39\nnow");
	CApplicationUtility empty;
	EXPECT_TRUE(empty.overlayText(480, 15).empty());
}

TEST(NullSoundTest, HalfASecondOf440HzAtHalfAmplitude)
{
	const Wave wave = MakeNullWave();
	ASSERT_EQ(wave.channels, 2u);
	// Half a second at 44100 frames per second is 22050 frames. Samples are interleaved, so frame
	// i occupies indices 2i and 2i + 1, and frame 25 begins at index 50.
	ASSERT_EQ(wave.frameCount(), 22050u);
	EXPECT_EQ(wave.samples[0], 0);
	EXPECT_EQ(wave.samples[1], 0);
	int maximum = 0;
	for (size_t i = 0; i < wave.frameCount(); ++i)
	{
		ASSERT_EQ(wave.samples[2 * i], wave.samples[2 * i + 1]);
		maximum = std::max(maximum, std::abs(static_cast<int>(wave.samples[2 * i])));
	}
	// Half amplitude is 0.5 * 32767 = 16383.5, which truncates to 16383. The lower bound leaves
	// only a few steps for samples that fall beside the crest of the sine.
	EXPECT_LE(maximum, 16383);
	EXPECT_GE(maximum, 16380);
	// Frame 25: 0.5 * sin(2 pi 440 * 25 / 44100) * 32767, truncated toward zero.
	EXPECT_EQ(wave.samples[50], static_cast<int16_t>(0.5 * std::sin(2 * M_PI * 440 * 25 / 44100.0) * 32767));
}

TEST(SIMDTest, LevelsFromCPUIDWords)
{
	struct Case { uint32_t maxLeaf, ecx, ebx; int32_t sse, avx; };
	// The highest feature bit wins: with bits 19 and 0 both set, the SSE level is 41, not 30. The
	// ecx word counts only from leaf 1 on, so a maximum leaf of 0 yields 20 and 0 even with all
	// bits set. Bit 5 of ebx counts only from leaf 7 on, where it gives AVX level 20 even if bit
	// 28 of ecx is clear.
	const Case cases[] = {
		{ 0, 0xFFFFFFFF, 0xFFFFFFFF, 20, 0 },
		{ 1, 1u << 0, 0, 30, 0 },
		{ 1, (1u << 19) | 1u, 0, 41, 0 },
		{ 1, (1u << 20) | (1u << 28), 1u << 5, 42, 10 },
		{ 7, (1u << 20) | (1u << 28), 1u << 5, 42, 20 },
		{ 7, 1u << 20, 1u << 5, 42, 20 },
		{ 6, 0, 1u << 5, 20, 0 },
	};
	for (const Case& c : cases)
	{
		int32_t sse = 0, avx = 0;
		// Levels works from the words passed in and not from the running processor, so the results
		// are the same on any machine.
		CSIMD::Levels(c.maxLeaf, c.ecx, c.ebx, sse, avx);
		EXPECT_EQ(sse, c.sse) << c.maxLeaf << " " << c.ecx;
		EXPECT_EQ(avx, c.avx) << c.maxLeaf << " " << c.ecx;
	}
}
