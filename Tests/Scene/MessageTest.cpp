// The tool's on-screen message without a GPU: its opacity and rise over time, and its life in an effect group on
// the manual frame clock (removed by the first update after 5 s, or after 2.5 s at speed 2). Its pictures are
// checked in SceneGLTest.
#include <gtest/gtest.h>
#include <memory>
#include "Effect/EffectService.hpp"
#include "Message.hpp"
#include "Platform/FrameClock.hpp"

using namespace kvo;

TEST(MessageTest, FadesInOverTheFirstSecondRisesTwentyPixelsASecondAndFadesOutOverTheFifth)
{
	const struct
	{
		double t;
		double alpha;
		int32_t top;
	} rows[] = {
		{ 0, 0, 100 }, { 0.5, 0.5, 90 }, { 0.999, 0.999, 81 }, { 1, 1, 80 }, { 2, 1, 60 }, { 4, 1, 20 },
		{ 4.5, 0.5, 10 }, { 4.99, 0.01, 1 }, { 5, 0, 0 },
	};
	for (const auto& row : rows)
	{
		const app::Message::Look look = app::Message::LookAt(row.t, 100);
		EXPECT_NEAR(look.alpha, row.alpha, 1e-9) << row.t;
		EXPECT_EQ(look.top, row.top) << row.t;
	}
	EXPECT_EQ(app::Message::LookAt(1, 40).top, 20);
}

TEST(MessageTest, AMessageLeavesAtTheFirstUpdateAfterFiveSecondsOfGroupTime)
{
	const struct
	{
		double speed;
		uint32_t lastMs;   // the last update at which it is still there; it is gone 2 ms later
	} rows[] = { { 1, 4999 }, { 2, 2499 } };
	for (const auto& row : rows)
	{
		plat::ManualClock clock;
		const plat::ScopedFrameClock installed(clock);
		CEffect effects;
		ASSERT_TRUE(effects.init());
		const uint32_t id = effects.create();
		effects.setSpeed(id, row.speed);
		effects.add(id, std::make_unique<app::Message>(app::MessageText::Exported));
		effects.update(id);
		clock.advanceMs(row.lastMs);
		effects.update(id);
		EXPECT_EQ(effects.count(id), 1) << row.speed;
		clock.advanceMs(2);
		effects.update(id);
		EXPECT_EQ(effects.count(id), 0) << row.speed;
	}
}
