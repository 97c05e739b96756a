// Scene fades and the tool's on-screen message on llvmpipe through the started window, graphics and font services
// (a 320 x 136 headless window, one EGL context for the executable): the
// fade's colour over a known background, a golden of a fade over a scene that left a 2D transform set, the
// message's batch against the font's own drawCenter calls, its ink at half opacity, and a picture of two messages
// (Tests/Scene/Goldens; KELVO_REGENERATE_GOLDENS=1 remakes them, look at each before committing).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include "Addon/Scene/SceneManager.hpp"
#include "Asset/FontAsset.hpp"
#include "Common/CurrentDir.hpp"
#include "Common/GLEngine.hpp"
#include "Common/Golden.hpp"
#include "Core/KelvoEngine.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/GL/GpuDevice.hpp"
#include "Graphics/SpriteD3D11.hpp"
#include "Effect/Effect.hpp"
#include "Image/Image.hpp"
#include "Message.hpp"

using namespace kvo;

namespace
{
	constexpr int32_t kWidth = 320;
	constexpr int32_t kHeight = 136;

	// The executable's one started engine, its window opened through the window service as the program does, with
	// fonts, effects and the tool's font asset for the message.
	struct Engine : test::GLEngine
	{
		Engine()
			: GLEngine({ .width = kWidth, .height = kHeight, .fonts = true, .windowService = true })
		{
			started = started && KelvoEngine::GetFont()->init(window->getHandle()) && KelvoEngine::GetEffect()->init() &&
				FontAsset::Register(u"Small", 16);
		}
		CSpriteD3D11T* sprite = static_cast<CSpriteD3D11T*>(KelvoEngine::GetSprite());
	};

	Engine& E() { return test::SharedGLEngine<Engine>::Get(); }

	class SceneGLTest : public test::GLTest<Engine>
	{
	protected:
		plat::ManualClock clock;
		plat::ScopedFrameClock installed{ clock };
	};

	struct NoData
	{
	};

	using Manager = zub::SceneManager<String, NoData>;

	class Blank : public zub::SceneBase<String, NoData>
	{
	public:
		void update() override {}
		void draw() override {}
	};

	// Four quadrants of the window drawn at half scale through a 2D transform that the scene leaves set, so they
	// land in the top-left quarter; the fade must still cover the whole window.
	class Quadrants : public zub::SceneBase<String, NoData>
	{
	public:
		void update() override {}
		void draw() override
		{
			IKelvoSprite* sprite = KelvoEngine::GetSprite();
			const float half[6] = { 0.5f, 0, 0, 0.5f, 0, 0 };
			sprite->setTransform(half);
			const Color colors[4] = { Color(230, 40, 40), Color(40, 200, 60), Color(40, 80, 230), Color(255, 255, 255) };
			for (int i = 0; i < 4; ++i)
			{
				const float x = float(i % 2) * kWidth / 2, y = float(i / 2) * kHeight / 2;
				const float rect[4] = { x, y, x + kWidth / 2, y + kHeight / 2 };
				sprite->drawRect(rect, colors[i]);
			}
		}
	};
}

TEST_F(SceneGLTest, AFadeInAtAQuarterCoversTheClientAreaInBlackAtThreeQuarters)
{
	Manager manager;
	ASSERT_TRUE(manager.add<Blank>(u"Blank"));
	ASSERT_TRUE(manager.updateAndDraw());
	E().sprite->flush();   // the first frame's fade (alpha 1) is not looked at
	clock.advanceMs(250);
	ASSERT_TRUE(manager.updateAndDraw());
	const Image image = E().frame(ColorF(1, 1, 1, 1));
	ASSERT_EQ(image.width(), uint32_t(kWidth));
	ASSERT_EQ(image.height(), uint32_t(kHeight));
	int32_t worst = 0;
	for (uint32_t y = 0; y < image.height(); ++y)
	{
		for (uint32_t x = 0; x < image.width(); ++x)
		{
			const Color c = image(x, y);
			worst = std::max({ worst, std::abs(c.r - 64), std::abs(c.g - 64), std::abs(c.b - 64) });
		}
	}
	EXPECT_LE(worst, 1) << "white under black at alpha 1 - 0.25 reads (64, 64, 64)";
}

TEST_F(SceneGLTest, AFadeOutCoversTheWholeWindowWhateverTransformTheSceneLeft)
{
	Manager manager;
	ASSERT_TRUE(manager.add<Quadrants>(u"Q"));
	ASSERT_TRUE(manager.changeScene(u"Q", 0, false));
	ASSERT_TRUE(manager.updateAndDraw());
	E().sprite->flush();
	ASSERT_TRUE(manager.changeScene(u"Q", 1000, false));
	clock.advanceMs(400);
	ASSERT_TRUE(manager.updateAndDraw());
	const Image image = E().frame(ColorF(1, 1, 0, 1));
	test::ExpectGolden(KELVO_TEST_GOLDEN_DIR, KELVO_TEST_FAILURE_DIR, "scene-fade-out", image);
	E().sprite->setDefault2DState();
}

namespace
{
	// What a drawing adds to the emptied batch, vertex by vertex.
	std::vector<SpriteVertex> Recorded(const std::function<void()>& draw)
	{
		E().sprite->flush();
		draw();
		const SpriteBatch& batch = E().sprite->batch();
		return { batch.vertices(), batch.vertices() + batch.vertexCount() };
	}

	bool SameVertices(const std::vector<SpriteVertex>& a, const std::vector<SpriteVertex>& b)
	{
		return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SpriteVertex)) == 0;
	}

	// The font's own calls the message must amount to: black at top + 2, then white at top.
	void Reference(const String& text, const std::initializer_list<std::pair<int32_t, uint8_t>> lines)
	{
		const FontAsset small(u"Small");
		for (const auto& [top, alpha] : lines)
		{
			small(text).drawCenter(top + 2, Color(0, 0, 0, alpha));
			small(text).drawCenter(top, Color(255, 255, 255, alpha));
		}
	}

	// The largest channel over the image.
	int32_t Brightest(const Image& image)
	{
		int32_t most = 0;
		for (uint32_t y = 0; y < image.height(); ++y)
		{
			for (uint32_t x = 0; x < image.width(); ++x) most = std::max({ most, int32_t(image(x, y).r), int32_t(image(x, y).g), int32_t(image(x, y).b) });
		}
		return most;
	}
}

TEST_F(SceneGLTest, AMessageIsTheFontsDrawCenterInBlackTwoPixelsLowerThenInWhite)
{
	const struct
	{
		double t;
		int32_t top;
		uint8_t alpha;
	} rows[] = { { 0.5, 90, 128 }, { 2.0, 60, 255 }, { 4.5, 10, 128 } };
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.t);
		app::Message message(app::MessageText::Exported);
		bool goesOn = false;
		const auto drawn = Recorded([&] { goesOn = message.update(row.t); });
		EXPECT_TRUE(goesOn);
		ASSERT_FALSE(drawn.empty());
		EXPECT_TRUE(SameVertices(drawn, Recorded([&] { Reference(app::MessageText::Exported, { { row.top, row.alpha } }); })));
	}
	E().sprite->flush();
}

TEST_F(SceneGLTest, AMessagesPictureIsTheFontsAndItsInkIsHalfAtHalfASecond)
{
	app::Message message(app::MessageText::ExportFailed);
	E().sprite->flush();
	message.update(2.0);
	const Image atTwo = E().frame(ColorF(0, 0, 0, 1));
	Reference(app::MessageText::ExportFailed, { { 60, 255 } });
	const Image reference = E().frame(ColorF(0, 0, 0, 1));
	ASSERT_EQ(atTwo.width(), reference.width());
	EXPECT_EQ(std::memcmp(atTwo.data(), reference.data(), size_t(atTwo.width()) * atTwo.height() * 4), 0);
	EXPECT_EQ(Brightest(atTwo), 255);
	// Over black only the white ink shows: at half opacity it is half as bright.
	message.update(0.5);
	EXPECT_NEAR(Brightest(E().frame(ColorF(0, 0, 0, 1))), 128, 2);
}

TEST_F(SceneGLTest, TwoMessagesOneSecondApartStackTheLaterOneBelow)
{
	const Effect group;
	group.update();
	group.emplace<app::Message>(app::MessageText::Exported);
	group.update();
	clock.advanceMs(1000);
	group.emplace<app::Message>(app::MessageText::ExportFailed);
	// The first has risen to 80 at full opacity; the second starts at 100, still transparent.
	const auto drawn = Recorded([&] { group.update(); });
	EXPECT_TRUE(SameVertices(drawn, Recorded([] {
		Reference(app::MessageText::Exported, { { 80, 255 } });
		Reference(app::MessageText::ExportFailed, { { 100, 0 } });
	})));
	E().sprite->flush();
	clock.advanceMs(500);
	group.update();
	test::ExpectGolden(KELVO_TEST_GOLDEN_DIR, KELVO_TEST_FAILURE_DIR, "two-messages", E().frame(ColorF(0.2, 0.3, 0.5, 1)));
}
