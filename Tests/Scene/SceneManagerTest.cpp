// The scene manager without a GPU: recording scenes append every call to one list, the manual frame clock moves
// between frames, and each scenario is a table of frames (clock step, what happens before the frame, the calls the
// frame makes). Fades draw nothing here (no engine); their pictures are checked in SceneGLTest.
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "Addon/Scene/SceneManager.hpp"
#include "Base/String.hpp"

using namespace kvo;

namespace
{
	// Scenes, the TestData destructor and some hooks all append here, so one comparison checks
	// both which calls happened and their order across objects.
	std::vector<std::string> s_calls;

	// The value is printed by the scenes' init and destructor lines, which shows that one TestData
	// outlives a scene change: 7 set before a change reads as "A1.~ data 7" and then "A2.init data
	// 7".
	struct TestData
	{
		int value = 0;
		~TestData() { s_calls.push_back("Data.~"); }
	};

	using Manager = zub::SceneManager<String, TestData>;
	using Base = zub::SceneBase<String, TestData>;

	// %g drops trailing zeros, so 250 of 1000 ms logs as "0.25" and a ratio of zero as "0". The
	// tables rely on this form.
	std::string Num(const double t)
	{
		char text[32];
		std::snprintf(text, sizeof text, "%g", t);
		return text;
	}

	// Hooks the scenarios set: called at the start of the scene's update / updateFadeIn.
	std::function<void(Base&)> s_onUpdate;
	std::function<void(Base&)> s_onUpdateFadeIn;

	// Scene "A" or "B"; instances are numbered per kind in order of construction (A1, A2, ...).
	template <char Kind>
	class Recording : public Base
	{
	public:
		// Each Kind is its own class and so has its own counter: A2 can exist while the next B is
		// still B1.
		static inline int s_made = 0;
		Recording()
		{
			m_name.push_back(Kind);
			m_name += std::to_string(++s_made);
		}
		// Reads Data during destruction, so the manager has to keep Data alive until its scenes
		// are gone.
		~Recording() override { log(".~ data " + std::to_string(getData().value)); }
		void init() override { log(".init data " + std::to_string(getData().value)); }
		void updateFadeIn(const double t) override
		{
			// Logged before the hook runs, so anything the hook appends comes after this line.
			log(".updateFadeIn " + Num(t));
			if (s_onUpdateFadeIn) s_onUpdateFadeIn(*this);
		}
		void update() override
		{
			log(".update");
			if (s_onUpdate) s_onUpdate(*this);
		}
		void updateFadeOut(const double t) override { log(".updateFadeOut " + Num(t)); }
		void draw() override { log(".draw"); }
		void drawFadeIn(const double t) override
		{
			// Logged before the base version runs; the tables expect the scene's ".draw" line
			// right after this one.
			log(".drawFadeIn " + Num(t));
			Base::drawFadeIn(t);
		}
		void drawFadeOut(const double t) override
		{
			log(".drawFadeOut " + Num(t));
			Base::drawFadeOut(t);
		}

	private:
		void log(const std::string& what) const { s_calls.push_back(m_name + what); }
		std::string m_name;
	};
	using A = Recording<'A'>;
	using B = Recording<'B'>;

	struct Frame
	{
		uint32_t advanceMs;
		std::function<void(Manager&)> before;   // runs after the clock step; its calls count for the frame
		// Compared whole and in order; an empty list means the frame must make no call at all.
		std::vector<std::string> calls;
		zub::TransitionState after;
	};

	struct Scenario
	{
		const char* name;
		// Runs once before the first frame. Calls logged here are cleared before that frame and
		// never compared.
		std::function<void(Manager&, plat::ManualClock&)> setup;
		std::vector<Frame> frames;
	};

	// Run before and after each scenario. Numbering restarts at A1 and B1, and no hook stays
	// behind to fire in the next scenario or to hold a reference to a clock that has gone.
	void Reset()
	{
		s_calls.clear();
		s_onUpdate = nullptr;
		s_onUpdateFadeIn = nullptr;
		A::s_made = 0;
		B::s_made = 0;
	}

	using S = std::vector<std::string>;
	constexpr auto kNone = zub::TransitionState::None;
	constexpr auto kFadeIn = zub::TransitionState::FadeIn;
	constexpr auto kActive = zub::TransitionState::Active;
	constexpr auto kFadeOut = zub::TransitionState::FadeOut;
	constexpr auto kCross = zub::TransitionState::CrossFade;

	// The tool's sequence: the first scene without a fade.
	void Tool(Manager& m, plat::ManualClock&)
	{
		m.add<A>(u"A");
		m.add<B>(u"B");
		// With a time of 0 the first frame goes straight to update and draw and ends Active.
		// Without this call the first scene would fade in over the default 1000 ms.
		m.changeScene(u"A", 0, false);
	}
}

TEST(SceneManagerTest, FramesGoThroughTheFadeStatesAsScenesChange)
{
	const S toolFirst{ "A1.init data 0", "A1.update", "A1.draw" };
	// A plain change spends its time twice: 1000 ms of fade-out, then 1000 ms of fade-in. A
	// cross-fade spends it once, and its drawing ratio runs at double speed, A in the first half
	// and B in the second: at 250 ms A updates with 0.25 but draws with 0.5, and at 750 ms B
	// updates with 0.75 and draws with 2 * 0.75 - 1 = 0.5.
	const Scenario scenarios[] = {
		{ "without changeScene the first scene fades in over 1000 ms",
			[](Manager& m, plat::ManualClock&) { m.add<A>(u"A"); },
			{ { 0, nullptr, { "A1.init data 0", "A1.updateFadeIn 0", "A1.drawFadeIn 0", "A1.draw" }, kFadeIn },
				{ 250, nullptr, { "A1.updateFadeIn 0.25", "A1.drawFadeIn 0.25", "A1.draw" }, kFadeIn },
				{ 749, nullptr, { "A1.updateFadeIn 0.999", "A1.drawFadeIn 0.999", "A1.draw" }, kFadeIn },
				{ 1, nullptr, { "A1.update", "A1.draw" }, kActive },
				{ 16, nullptr, { "A1.update", "A1.draw" }, kActive } } },
		{ "the tool's sequence updates and draws in the first frame and never fades", Tool,
			{ { 0, nullptr, toolFirst, kActive }, { 16, nullptr, { "A1.update", "A1.draw" }, kActive },
				{ 5000, nullptr, { "A1.update", "A1.draw" }, kActive } } },
		{ "changeScene to the current name makes a fresh scene at the next frame and keeps Data", Tool,
			{ { 0, nullptr, toolFirst, kActive },
				{ 16, [](Manager& m) { m.getData().value = 7; EXPECT_TRUE(m.changeScene(u"A", 0, false)); },
					{ "A1.~ data 7", "A2.init data 7", "A2.update", "A2.draw" }, kActive },
				{ 16, nullptr, { "A2.update", "A2.draw" }, kActive } } },
		{ "no scene added: true and nothing drawn", [](Manager&, plat::ManualClock&) {},
			{ { 0, nullptr, {}, kNone }, { 16, nullptr, {}, kNone } } },
		{ "a change fades out, replaces the scene and fades in",
			[](Manager& m, plat::ManualClock& c) { Tool(m, c); },
			{ { 0, nullptr, toolFirst, kActive },
				{ 16, [](Manager& m) { m.changeScene(u"B", 1000, false); },
					{ "A1.updateFadeOut 0", "A1.drawFadeOut 0", "A1.draw" }, kFadeOut },
				{ 500, nullptr, { "A1.updateFadeOut 0.5", "A1.drawFadeOut 0.5", "A1.draw" }, kFadeOut },
				{ 500, nullptr, { "A1.~ data 0", "B1.init data 0", "B1.updateFadeIn 0", "B1.drawFadeIn 0", "B1.draw" }, kFadeIn },
				{ 1000, nullptr, { "B1.update", "B1.draw" }, kActive } } },
		{ "changeScene from the scene's own update replaces it at the next frame, not inside the call",
			[](Manager& m, plat::ManualClock& c) {
				Tool(m, c);
				// The frame that asks for the change draws nothing and ends in FadeOut even though
				// the time is 0; A1 is destroyed only in the next frame.
				s_onUpdate = [](Base& scene) {
					s_onUpdate = nullptr;
					EXPECT_TRUE(scene.changeScene(u"B", 0, false));
					s_calls.push_back("update returns");
				};
			},
			{ { 0, nullptr, { "A1.init data 0", "A1.update", "update returns" }, kFadeOut },
				{ 16, nullptr, { "A1.~ data 0", "B1.init data 0", "B1.update", "B1.draw" }, kActive } } },
		{ "a fade across the 2^32 ms wrap of the ticks",
			[](Manager& m, plat::ManualClock& c) { c.setTicksMs(0xFFFFFF00u); m.add<A>(u"A"); },
			{ { 0, nullptr, { "A1.init data 0", "A1.updateFadeIn 0", "A1.drawFadeIn 0", "A1.draw" }, kFadeIn },
				{ 500, nullptr, { "A1.updateFadeIn 0.5", "A1.drawFadeIn 0.5", "A1.draw" }, kFadeIn },
				{ 500, nullptr, { "A1.update", "A1.draw" }, kActive } } },
		{ "a negative transition time counts as 0",
			[](Manager& m, plat::ManualClock&) { m.add<A>(u"A"); m.changeScene(u"A", -5, false); },
			{ { 0, nullptr, toolFirst, kActive } } },
		{ "the drawing ratio stops at 1 when the update passes the transition time",
			[](Manager& m, plat::ManualClock& c) {
				m.add<A>(u"A");
				// Moves the clock between the update and the drawing of one frame: 2000 of 1000 ms
				// would give a ratio of 2, and the drawing must get 1. The state stays FadeIn, as
				// it was decided before the hook ran.
				s_onUpdateFadeIn = [&c](Base&) { c.advanceMs(2000); };
			},
			{ { 0, nullptr, { "A1.init data 0", "A1.updateFadeIn 0", "A1.drawFadeIn 1", "A1.draw" }, kFadeIn } } },
		{ "a cross-fade runs both scenes and dips through the fade colour", Tool,
			{ { 0, nullptr, toolFirst, kActive },
				{ 16, [](Manager& m) { m.changeScene(u"B", 1000, true); },
					{ "B1.init data 0", "A1.updateFadeOut 0", "B1.updateFadeIn 0", "A1.drawFadeOut 0", "A1.draw" }, kCross },
				{ 250, nullptr, { "A1.updateFadeOut 0.25", "B1.updateFadeIn 0.25", "A1.drawFadeOut 0.5", "A1.draw" }, kCross },
				{ 500, nullptr, { "A1.updateFadeOut 0.75", "B1.updateFadeIn 0.75", "B1.drawFadeIn 0.5", "B1.draw" }, kCross },
				{ 250, nullptr, { "A1.~ data 0", "B1.update", "B1.draw" }, kActive } } },
		{ "a change asked for during a cross-fade completes it first", Tool,
			{ { 0, nullptr, toolFirst, kActive },
				{ 16, [](Manager& m) { m.changeScene(u"B", 1000, true); },
					{ "B1.init data 0", "A1.updateFadeOut 0", "B1.updateFadeIn 0", "A1.drawFadeOut 0", "A1.draw" }, kCross },
				{ 100, [](Manager& m) { m.changeScene(u"A", 0, false); },
					{ "A1.~ data 0", "B1.~ data 0", "A2.init data 0", "A2.update", "A2.draw" }, kActive } } },
	};
	for (const Scenario& scenario : scenarios)
	{
		SCOPED_TRACE(scenario.name);
		Reset();
		plat::ManualClock clock;
		// Installed before the manager exists and declared after the clock, so it is undone before
		// the clock is destroyed.
		const plat::ScopedFrameClock installed(clock);
		{
			// The inner scope destroys the manager while the clock is still installed; the calls
			// this logs are dropped by the Reset below.
			Manager manager;
			scenario.setup(manager, clock);
			for (size_t i = 0; i < scenario.frames.size(); ++i)
			{
				const Frame& frame = scenario.frames[i];
				// In the wrap scenario the ticks start 256 ms below 2^32, so the first step of 500
				// passes zero and the elapsed time must still come out as 500.
				clock.advanceMs(frame.advanceMs);
				// Cleared before the frame's own action, so calls made by that action are compared
				// too.
				s_calls.clear();
				if (frame.before) frame.before(manager);
				EXPECT_TRUE(manager.updateAndDraw()) << "frame " << i;
				EXPECT_EQ(s_calls, frame.calls) << "frame " << i;
				EXPECT_EQ(manager.getTransitionState(), frame.after) << "frame " << i;
			}
		}
		Reset();
	}
}

TEST(SceneManagerTest, DestroyingTheManagerEndsTheSceneWhileDataLivesThenData)
{
	Reset();
	plat::ManualClock clock;
	const plat::ScopedFrameClock installed(clock);
	{
		Manager manager;
		Tool(manager, clock);
		// Creates A1; without a frame there would be no scene whose destruction could be observed.
		ASSERT_TRUE(manager.updateAndDraw());
		manager.getData().value = 3;
		// Leaves only the calls made by the manager's destructor.
		s_calls.clear();
	}
	// The scene's destructor reads Data; Data goes after it.
	EXPECT_EQ(s_calls, (S{ "A1.~ data 3", "Data.~" }));
	Reset();
}

TEST(SceneManagerTest, NamesAreCheckedAndTheFirstFactoryOfANameStays)
{
	Reset();
	plat::ManualClock clock;
	const plat::ScopedFrameClock installed(clock);
	Manager manager;
	EXPECT_EQ(manager.getTransitionTime(), 1000);
	EXPECT_EQ(manager.getFadeColor(), ColorF(0, 0, 0, 1));
	EXPECT_FALSE(manager.init(u"A"));
	EXPECT_FALSE(manager.changeScene(u"A", 0, false));
	// The empty name is a name like any other, and the first one added is the first scene.
	EXPECT_TRUE(manager.add<A>(u""));
	// The refused factory must not replace the first: the first frame below creates A1, not B1.
	EXPECT_FALSE(manager.add<B>(u""));
	EXPECT_TRUE(manager.add<B>(u"B"));
	ASSERT_TRUE(manager.getFirstState().has_value());
	EXPECT_EQ(*manager.getFirstState(), u"");
	EXPECT_FALSE(manager.changeScene(u"nope", 0, false));
	EXPECT_EQ(manager.getTransitionState(), zub::TransitionState::None);
	// The refused change passed a time of 0, and none of it may stick.
	EXPECT_EQ(manager.getTransitionTime(), 1000);
	EXPECT_TRUE(manager.updateAndDraw());
	// Only the first call is checked, because this frame goes on to fade in with the default time.
	EXPECT_EQ(s_calls.front(), "A1.init data 0");
	EXPECT_EQ(manager.getCurrentState(), u"");
	// A scene exists: init refuses.
	EXPECT_FALSE(manager.init(u"B"));
	s_calls.clear();
	// Once active, frames read no clock.
	clock.advanceMs(1000);
	// The step equals the default transition time, so this frame completes the fade-in and makes
	// the scene active.
	ASSERT_TRUE(manager.updateAndDraw());
	ASSERT_EQ(manager.getTransitionState(), zub::TransitionState::Active);
	// The frame that finished the fade had to read the clock, so counting starts after it.
	clock.resetReadings();
	for (int i = 0; i < 3; ++i) ASSERT_TRUE(manager.updateAndDraw());
	EXPECT_EQ(clock.readings(), 0u);
}
