// Effect groups on the manual frame clock: each scenario is a table of group updates (clock step, what happens
// before the update, the calls and removals it makes, the entries left); then speeds, the null group, creation
// failure, clock readings and the kvo::Effect handle on an engine.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include "Common/LogCapture.hpp"
#include "Core/KelvoEngine.hpp"
#include "Effect/Effect.hpp"
#include "Effect/EffectService.hpp"
#include "Platform/FrameClock.hpp"

using namespace kvo;

namespace
{
	// One log shared by the probes of a test, in order of occurrence, so comparing it checks the
	// sequence as well as the calls. Destructors write here too, which is why tests clear it
	// before the part they look at.
	std::vector<std::string> s_calls;

	std::string Num(const double t)
	{
		char text[32];
		// Six significant digits hide floating-point noise and drop trailing zeros: 0.35 stays
		// "0.35" and 10.0 becomes "10".
		std::snprintf(text, sizeof text, "%.6g", t);
		return text;
	}

	// Logs "<name> <t>" per call and "<name>.~" when destroyed; returns `result`.
	class Probe : public IEffect
	{
	public:
		explicit Probe(std::string name, bool result = true, std::function<void()> onUpdate = {})
			: m_name(std::move(name)), m_result(result), m_onUpdate(std::move(onUpdate))
		{
		}
		~Probe() override { s_calls.push_back(m_name + ".~"); }
		bool update(const double t) override
		{
			// Logged before the callback runs, so whatever the callback causes appears after the
			// call itself.
			s_calls.push_back(m_name + " " + Num(t));
			if (m_onUpdate) m_onUpdate();
			return m_result;
		}

	private:
		std::string m_name;
		bool m_result;
		std::function<void()> m_onUpdate;
	};

	std::unique_ptr<IEffect> P(std::string name, bool result = true, std::function<void()> onUpdate = {})
	{
		return std::make_unique<Probe>(std::move(name), result, std::move(onUpdate));
	}

	using S = std::vector<std::string>;

	// Member order matters: the manual clock is installed before the service is built, and on
	// destruction the service goes first, while its clock is still installed.
	struct Fixture
	{
		Fixture() { EXPECT_TRUE(effects.init()); id = effects.create(); s_calls.clear(); }
		plat::ManualClock clock;
		plat::ScopedFrameClock installed{ clock };
		CEffect effects;
		uint32_t id = 0;
	};

	struct Step
	{
		uint32_t advanceMs;
		std::function<void(Fixture&)> before;   // after the clock step, before the update; its calls count
		// The whole log expected from just before `before` until the update returns, destructions
		// included.
		S calls;
		int32_t count;
	};

	struct Scenario
	{
		const char* name;
		std::function<void(Fixture&)> setup;
		std::vector<Step> steps;
	};
}

TEST(EffectTest, GroupUpdatesAdvanceCallAndRemoveEffects)
{
	// Effect times are in seconds: 100 ms and then 250 ms give 0.35, and a step of 0 ms repeats
	// the call with the same time. A new speed applies to the whole interval since the last
	// update, so at speed -1 a 50 ms step takes 0.1 back to 0.05 although the speed is set after
	// the step. The limit is exclusive: 9 s plus 1 s is still called with 10, and one millisecond
	// more removes the effect.
	const Scenario scenarios[] = {
		{ "times accumulate over updates", [](Fixture& f) { f.effects.add(f.id, P("P1")); },
			{ { 100, nullptr, { "P1 0.1" }, 1 }, { 250, nullptr, { "P1 0.35" }, 1 }, { 0, nullptr, { "P1 0.35" }, 1 } } },
		{ "speed -1 sends effects below 0, where they stay uncalled", [](Fixture& f) { f.effects.add(f.id, P("P1")); },
			{ { 100, nullptr, { "P1 0.1" }, 1 },
				{ 50, [](Fixture& f) { f.effects.setSpeed(f.id, -1); }, { "P1 0.05" }, 1 },
				{ 100, nullptr, {}, 1 }, { 5000, nullptr, {}, 1 } } },
		{ "an effect that never ends is removed past 10 s without a call", [](Fixture& f) { f.effects.add(f.id, P("P1")); },
			{ { 9000, nullptr, { "P1 9" }, 1 }, { 1000, nullptr, { "P1 10" }, 1 }, { 1, nullptr, { "P1.~" }, 0 } } },
		{ "the middle of three ends and the order stays",
			[](Fixture& f) { f.effects.add(f.id, P("P1")); f.effects.add(f.id, P("P2", false)); f.effects.add(f.id, P("P3")); },
			{ { 100, nullptr, { "P1 0.1", "P2 0.1", "P2.~", "P3 0.1" }, 2 }, { 100, nullptr, { "P1 0.2", "P3 0.2" }, 2 } } },
		{ "a paused group takes nothing and stands still; resumed it goes on from the resume",
			[](Fixture& f) { f.effects.add(f.id, P("P1")); },
			{ { 100, nullptr, { "P1 0.1" }, 1 },
				{ 100,
					[](Fixture& f) {
						// The clock has already moved 100 ms when the pause comes, yet P1 is
						// called with 0.1 again: time since the last update is dropped, and a
						// paused group still calls its effects.
						f.effects.pause(f.id);
						EXPECT_FALSE(f.effects.isActive(f.id));
						std::unique_ptr<IEffect> refused = P("P2");
						// A refused add leaves the pointer filled. The marker pushed below lands
						// before "P2.~", which shows that P2 dies at the end of this lambda and
						// not inside add.
						f.effects.add(f.id, std::move(refused));
						EXPECT_TRUE(refused) << "the caller keeps the effect";
						s_calls.push_back("caller drops it");
					},
					{ "caller drops it", "P2.~", "P1 0.1" }, 1 },
				{ 100, nullptr, { "P1 0.1" }, 1 },
				// Five paused seconds without an update, then the resume: none of them counts.
				{ 100, [](Fixture& f) { f.clock.advanceMs(5000); f.effects.resume(f.id); f.clock.advanceMs(100); }, { "P1 0.2" }, 1 },
				{ 100, nullptr, { "P1 0.3" }, 1 } } },
		{ "counter readings beyond 2^63 / 10^6 nanoseconds keep exact microseconds",
			[](Fixture& f) {
				// Multiplying such a reading by 10^6 would overflow 64 bits. Half the maximum
				// leaves room for the later steps, and setting it before the add puts the add's
				// own reading in the same range.
				f.clock.setCounter(std::numeric_limits<int64_t>::max() / 2);
				f.effects.add(f.id, P("P1"));
			},
			{ { 100, nullptr, { "P1 0.1" }, 1 }, { 2500, nullptr, { "P1 2.6" }, 1 } } },
		{ "an effect added 6 s after the last update starts at 0", [](Fixture& f) { f.effects.add(f.id, P("P1")); },
			{ { 100, nullptr, { "P1 0.1" }, 1 },
				{ 6000, [](Fixture& f) { f.effects.add(f.id, P("P2")); }, { "P1 6.1", "P2 0" }, 2 },
				{ 16, nullptr, { "P1 6.116", "P2 0.016" }, 2 } } },
		{ "an effect added before the group's first update counts from its add",
			[](Fixture& f) { f.clock.advanceMs(3000); f.effects.add(f.id, P("P1")); },
			{ { 500, nullptr, { "P1 0.5" }, 1 } } },
		{ "effects added during an update join after the pass, uncalled in it",
			[](Fixture& f) {
				// The mutable `once` lives in the callback, so P2 is added on the first call and
				// not again on the second.
				f.effects.add(f.id, P("P1", true, [&f, once = true]() mutable {
					if (once) f.effects.add(f.id, P("P2"));
					once = false;
				}));
				// P3 ends in the very call that adds P4, and P4 still joins. After the pass P1, P2
				// and P4 remain, hence 3, and on the next update the newcomers stand at 0.1.
				f.effects.add(f.id, P("P3", false, [&f] { f.effects.add(f.id, P("P4")); }));
			},
			{ { 100, nullptr, { "P1 0.1", "P3 0.1", "P3.~" }, 3 }, { 100, nullptr, { "P1 0.2", "P2 0.1", "P4 0.1" }, 3 } } },
		{ "an effect that releases its own group ends the group after the pass",
			[](Fixture& f) {
				// The release comes in the middle of the pass, yet P2 is still called and both are
				// destroyed afterwards. The count of 0 is then read through an ID that no longer
				// exists, which reaches the empty null group.
				f.effects.add(f.id, P("P1", true, [&f] { f.effects.release(f.id); }));
				f.effects.add(f.id, P("P2"));
			},
			{ { 100, nullptr, { "P1 0.1", "P2 0.1", "P1.~", "P2.~" }, 0 } } },
		{ "releasing a group destroys its effects",
			[](Fixture& f) { f.effects.add(f.id, P("P1")); f.effects.add(f.id, P("P2")); },
			{ { 100, [](Fixture& f) { f.effects.release(f.id); }, { "P1.~", "P2.~" }, 0 } } },
	};
	for (const Scenario& scenario : scenarios)
	{
		SCOPED_TRACE(scenario.name);
		{
			// The inner block ends the fixture before the log is cleared below, so destructions of
			// leftover effects do not reach the next scenario.
			Fixture f;
			scenario.setup(f);
			for (size_t i = 0; i < scenario.steps.size(); ++i)
			{
				const Step& step = scenario.steps[i];
				f.clock.advanceMs(step.advanceMs);
				// Cleared after the clock step but before `before`, so that calls made there count
				// towards the step.
				s_calls.clear();
				if (step.before) step.before(f);
				f.effects.update(f.id);
				EXPECT_EQ(s_calls, step.calls) << "update " << i;
				EXPECT_EQ(f.effects.count(f.id), step.count) << "update " << i;
			}
		}
		s_calls.clear();
	}
}

TEST(EffectTest, SpeedsScaleGroupTimeAndNonFiniteSpeedsAreIgnored)
{
	const double inf = std::numeric_limits<double>::infinity();
	// Speed 0 still calls the effect, with time 0. A negative speed puts it below 0, where it is
	// neither called nor removed. NaN and the infinities leave the speed at its default of 1,
	// while 1e300 is finite and therefore kept.
	const struct
	{
		double speed;
		double kept;
		S calls;
	} rows[] = {
		{ 0, 0, { "P 0" } },
		{ -1, -1, {} },
		{ 2, 2, { "P 0.2" } },
		{ std::nan(""), 1, { "P 0.1" } },
		{ inf, 1, { "P 0.1" } },
		{ -inf, 1, { "P 0.1" } },
		// 100 ms times 1e300 is clamped to the 64-bit range: far past 10 s, removed uncalled.
		{ 1e300, 1e300, { "P.~" } },
		{ -1e300, -1e300, {} },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.speed);
		Fixture f;
		f.effects.setSpeed(f.id, row.speed);
		EXPECT_EQ(f.effects.getSpeed(f.id), row.kept);
		f.effects.add(f.id, P("P"));
		f.clock.advanceMs(100);
		s_calls.clear();
		f.effects.update(f.id);
		// Compared while the fixture is alive, so "P.~" in a row means removal by the update and
		// not the fixture's end.
		EXPECT_EQ(s_calls, row.calls);
	}
	s_calls.clear();
}

TEST(EffectTest, TenThousandEntriesAreEachCalledOnceAndLeaveTogether)
{
	// Counts calls instead of logging them, which keeps ten thousand entries out of the shared
	// log.
	struct Counter : IEffect
	{
		explicit Counter(int& calls) : calls(calls) {}
		bool update(double) override { ++calls; return true; }
		int& calls;
	};
	Fixture f;
	int calls = 0;
	for (int i = 0; i < 10000; ++i) f.effects.add(f.id, std::make_unique<Counter>(calls));
	f.clock.advanceMs(100);
	f.effects.update(f.id);
	EXPECT_EQ(calls, 10000);
	EXPECT_EQ(f.effects.count(f.id), 10000);
	// Takes the entries to 10.1 s, past the limit, so one pass removes them all and the call count
	// stays at 10000.
	f.clock.advanceMs(10000);
	f.effects.update(f.id);
	EXPECT_EQ(calls, 10000);
	EXPECT_EQ(f.effects.count(f.id), 0);
}

TEST(EffectTest, UnknownIDsAndID0ReachTheNullGroupWhichReleaseKeeps)
{
	Fixture f;
	std::unique_ptr<IEffect> none;
	// Adding an empty pointer is ignored and leaves no entry.
	f.effects.add(f.id, std::move(none));
	EXPECT_EQ(f.effects.count(f.id), 0);
	f.effects.add(0, P("N1"));
	// No group has this ID, so the effect lands beside N1, and both IDs report the same count of
	// 2.
	f.effects.add(12345, P("N2"));
	EXPECT_EQ(f.effects.count(0), 2);
	EXPECT_EQ(f.effects.count(12345), 2);
	EXPECT_EQ(f.effects.count(f.id), 0);
	f.effects.release(0);
	f.effects.release(12345);
	EXPECT_EQ(f.effects.count(0), 2);
	f.clock.advanceMs(100);
	s_calls.clear();
	// A third unknown ID updates the same null group, with its effects in the order they were
	// added.
	f.effects.update(54321);
	EXPECT_EQ(s_calls, (S{ "N1 0.1", "N2 0.1" }));
}

TEST(EffectTest, OneClockReadingPerUpdateAndPerAdd)
{
	Fixture f;
	for (int i = 0; i < 3; ++i) f.effects.add(f.id, P("P"));
	f.clock.resetReadings();
	f.effects.update(f.id);
	// One reading serves all three effects, so they see the same moment. The counter runs on from
	// the reset: the add below makes it 2, and the refused add leaves it there.
	EXPECT_EQ(f.clock.readings(), 1u);
	f.effects.add(f.id, P("Q"));
	EXPECT_EQ(f.clock.readings(), 2u);
	// Refused adds read nothing.
	f.effects.pause(f.id);
	f.effects.add(f.id, P("R"));
	EXPECT_EQ(f.clock.readings(), 2u);
	s_calls.clear();
}

TEST(EffectTest, AFullTableGivesID0WithBothLines)
{
	test::LogCapture log;
	// Room for two entries, one of them taken by the null group, so a single create fits.
	CEffect effects(2);
	ASSERT_TRUE(effects.init());
	// The next ID would wrap to 0, which stands for the null group and for failure; create must
	// skip it and give 1.
	effects.manager().setLastID(std::numeric_limits<uint32_t>::max());
	EXPECT_EQ(effects.create(), 1u);
	EXPECT_EQ(effects.create(), 0u);
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"Effect これ以上のデータを確保できません。"));
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"CEffect: Effect の作成に失敗しました。"));
}

TEST(EffectTest, TheLastHandleReleasesItsGroupAndAHandleMayOutliveTheService)
{
	plat::ManualClock clock;
	const plat::ScopedFrameClock installed(clock);
	auto engine = std::make_unique<KelvoEngine>();
	// The cast reaches manager(), through which the test checks whether a group still exists.
	auto* effects = static_cast<CEffect*>(KelvoEngine::GetEffect());
	ASSERT_TRUE(effects->init());
	std::unique_ptr<Effect> late;
	{
		Effect group;
		ASSERT_NE(group.id(), 0u);
		const uint32_t id = group.id();
		{
			const Effect copy = group;
			copy.emplace<Probe>("H");
		}
		// The copy shared the ID and is gone by now; the group lives on because another handle
		// still holds it.
		EXPECT_TRUE(effects->manager().contains(id));
		clock.advanceMs(100);
		s_calls.clear();
		group.update();
		EXPECT_EQ(s_calls, (S{ "H 0.1" }));
		// A second handle that outlives `group`, so the end of this block must not release the
		// group.
		late = std::make_unique<Effect>(group);
		late->emplace<Probe>("L");
		s_calls.clear();
	}
	EXPECT_EQ(late->count(), 2);
	uint32_t gone = 0;
	{
		const Effect temporary;
		gone = temporary.id();
		temporary.emplace<Probe>("T");
		EXPECT_TRUE(effects->manager().contains(gone));
	}
	EXPECT_FALSE(effects->manager().contains(gone));
	// T alone is destroyed. The log was cleared before `group` ended, so this also shows that H
	// and L survived that handle.
	EXPECT_EQ(s_calls, (S{ "T.~" }));
	s_calls.clear();
	// The engine goes first, with the group and its effects; the handle's release then finds no service.
	engine.reset();
	// Destroying the engine destroys the group's effects in the order they were added, although a
	// handle still refers to the group.
	EXPECT_EQ(s_calls, (S{ "H.~", "L.~" }));
	late.reset();
	s_calls.clear();
}
