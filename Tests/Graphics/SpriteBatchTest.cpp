// The 2D batch without a GPU: what each shape writes into the vertex, index and command arrays, merging, state
// deduplication, segments and the frame limit, texture keep-alive, and hostile draws.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include "Graphics/SpriteBatch.hpp"

using namespace kvo;

namespace
{
	const Color kRed{ 255, 0, 0 };
	constexpr uint32_t kCircleId = 7;
	constexpr uint32_t kShadowId = 8;
	constexpr double kPi = std::numbers::pi;

	// Commands recorded after the state that every reset re-records (none, transform, parameters, blend,
	// rasterizer, depth-stencil, reference, two samplers, shaders, two textures, upload).
	constexpr size_t kPrefix = 13;

	struct Batch : SpriteBatch
	{
		Batch() { setEngineTextures({ kCircleId, false, nullptr }, { kShadowId, false, nullptr }); }

		std::vector<SpriteCommand> recorded() const { return { commands().begin() + kPrefix, commands().end() }; }

		// Every index reaches a vertex of its own segment, and the segments are in order.
		void expectIndicesInsideSegments() const
		{
			const auto& seg = segments();
			for (size_t s = 0; s < seg.size(); ++s)
			{
				const uint32_t vEnd = s + 1 < seg.size() ? seg[s + 1].firstVertex : vertexCount();
				const uint32_t iEnd = s + 1 < seg.size() ? seg[s + 1].firstIndex : indexCount();
				ASSERT_LE(vEnd - seg[s].firstVertex, SpriteBatch::kSegmentVertices);
				for (uint32_t i = seg[s].firstIndex; i < iEnd; ++i) ASSERT_LT(seg[s].firstVertex + indices()[i], vEnd) << i;
			}
		}
	};
}

TEST(SpriteBatchTest, AResetListCarriesTheStateInEffectAndNoTexture)
{
	Batch b;
	ASSERT_EQ(b.commands().size(), kPrefix);
	EXPECT_EQ(b.commands()[0].type, SpriteCommandType::None);
	EXPECT_EQ(b.commands()[3].blend, 0x22082629u);
	EXPECT_EQ(b.commands()[12].type, SpriteCommandType::UploadSegment);

	const float scale2[6] = { 2, 0, 0, 2, 5, 6 };
	b.setTransform(scale2);
	b.setBlendState(0x22082628);
	b.setSamplerState(1, 0x10000333);
	const float uv[4] = { 0, 0, 1, 1 };
	b.drawTexturedQuad({ 3, false, nullptr }, 0, 0, 1, 1, uv, kRed);
	b.drawRect(0, 0, 1, 1, kRed);   // shape kind last
	b.reset();

	ASSERT_EQ(b.commands().size(), kPrefix);
	EXPECT_TRUE(b.isEmpty());
	EXPECT_EQ(b.commands()[1].transform[0], 2.0f);
	EXPECT_EQ(b.commands()[1].transform[5], 6.0f);
	EXPECT_EQ(b.commands()[3].blend, 0x22082628u);
	EXPECT_EQ(b.commands()[8].sampler.slot, 1u);
	EXPECT_EQ(b.commands()[8].sampler.state, 0x10000333u);
	EXPECT_EQ(b.commands()[9].kind, SpriteShaderKind::Shape);
	EXPECT_EQ(b.commands()[10].texture.id, 0u);
	EXPECT_EQ(b.commands()[11].texture.id, 0u);
	EXPECT_FLOAT_EQ(b.getScale(), 2.0f);
	// The texture was dropped with the reset, so drawing it again records it again.
	b.drawTexturedQuad({ 3, false, nullptr }, 0, 0, 1, 1, uv, kRed);
	EXPECT_EQ(b.recorded()[0].type, SpriteCommandType::Texture);
}

TEST(SpriteBatchTest, DrawsOfOneKindMergeAndUnchangedStateRecordsNothing)
{
	Batch b;
	b.drawRect(0, 0, 10, 10, kRed);
	b.drawRect(20, 0, 30, 10, kRed);
	b.setBlendState(0x22082629);          // already in effect
	b.setSamplerState(0, 0x10150111);
	b.setDepthStencilState(0x1181180000070000ull);
	auto list = b.recorded();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].count, 12u);
	EXPECT_EQ(b.vertexCount(), 8u);
	const uint16_t expected[12] = { 0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7 };
	for (int i = 0; i < 12; ++i) EXPECT_EQ(b.indices()[i], expected[i]);

	// A state change in between splits the draw, a shader kind change selects shaders first.
	b.setBlendState(0x22082628);
	b.drawRect(0, 0, 1, 1, kRed);
	const float uv[4] = { 0, 0, 1, 1 };
	b.drawTexturedQuad({ 4, true, nullptr }, 0, 0, 1, 1, uv, kRed);
	list = b.recorded();
	ASSERT_EQ(list.size(), 6u);
	EXPECT_EQ(list[1].type, SpriteCommandType::Blend);
	EXPECT_EQ(list[2].count, 6u);
	EXPECT_EQ(list[3].type, SpriteCommandType::Texture);
	EXPECT_EQ(list[4].kind, SpriteShaderKind::Font);   // an A8 atlas
	EXPECT_EQ(list[5].count, 6u);

	// A new stencil mode re-selects the current shaders so the stencil variants follow.
	b.setDepthStencilState(0x1781781100070000ull);
	list = b.recorded();
	EXPECT_EQ(list[6].type, SpriteCommandType::DepthStencil);
	EXPECT_EQ(list[7].kind, SpriteShaderKind::Font);
}

TEST(SpriteBatchTest, RectanglesFramesAndQuadsHaveTheirVertexOrders)
{
	Batch b;
	const Color cs[4] = { { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 } };   // clockwise from top-left
	b.drawRectColors(10, 20, 30, 40, cs);
	const SpriteVertex* v = b.vertices();
	EXPECT_EQ(v[0].x, 10); EXPECT_EQ(v[0].y, 20); EXPECT_EQ(v[0].color.r, 1);
	EXPECT_EQ(v[1].x, 30); EXPECT_EQ(v[1].y, 20); EXPECT_EQ(v[1].color.r, 2);
	EXPECT_EQ(v[2].x, 10); EXPECT_EQ(v[2].y, 40); EXPECT_EQ(v[2].color.r, 4);
	EXPECT_EQ(v[3].x, 30); EXPECT_EQ(v[3].y, 40); EXPECT_EQ(v[3].color.r, 3);

	b.reset();
	b.drawRectFrame(10, 10, 20, 20, 2, kRed);
	const float frame[8][2] = { { 8, 8 }, { 10, 10 }, { 8, 22 }, { 10, 20 }, { 22, 8 }, { 20, 10 }, { 22, 22 }, { 20, 20 } };
	for (int i = 0; i < 8; ++i) { EXPECT_EQ(b.vertices()[i].x, frame[i][0]) << i; EXPECT_EQ(b.vertices()[i].y, frame[i][1]) << i; }
	EXPECT_EQ(b.indexCount(), 24u);

	// A line with square caps: (0, 0)-(10, 0) with thickness 2 covers x -1..11 and y -1..1.
	b.reset();
	b.drawLine({ 0, 0 }, { 10, 0 }, 2, kRed, kRed);
	const float line[4][2] = { { -1, -1 }, { -1, 1 }, { 11, -1 }, { 11, 1 } };
	for (int i = 0; i < 4; ++i) { EXPECT_FLOAT_EQ(b.vertices()[i].x, line[i][0]); EXPECT_FLOAT_EQ(b.vertices()[i].y, line[i][1]); }
}

TEST(SpriteBatchTest, CirclesAreTexturedQuadsWhenSmallAndFansSizedByScaleWhenLarge)
{
	Batch b;
	b.drawCircle({ 50, 50 }, 10, true, kRed);
	ASSERT_EQ(b.vertexCount(), 4u);
	EXPECT_EQ(b.vertices()[0].x, 40); EXPECT_EQ(b.vertices()[3].y, 60);
	EXPECT_EQ(b.vertices()[3].u, 1);
	auto list = b.recorded();
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[0].texture.id, kCircleId);
	EXPECT_EQ(list[1].kind, SpriteShaderKind::Sprite);

	b.reset();
	b.drawCircle({ 50, 50 }, 100, true, kRed);   // 100 * 0.225 + 18 = 40.5
	EXPECT_EQ(b.vertexCount(), 41u);
	EXPECT_EQ(b.indexCount(), 120u);
	EXPECT_EQ(b.indices()[117], 40); EXPECT_EQ(b.indices()[118], 0); EXPECT_EQ(b.indices()[119], 1);   // closes the rim
	EXPECT_FLOAT_EQ(b.vertices()[1].x, 150);

	b.reset();
	const float scale2[6] = { 2, 0, 0, 2, 0, 0 };
	b.setTransform(scale2);
	b.drawCircle({ 0, 0 }, 40, true, kRed);      // 80 scaled: 80 * 0.225 + 18 = 36
	EXPECT_EQ(b.vertexCount(), 37u);
	b.drawCircle({ 0, 0 }, 2000, true, kRed);    // capped at 255
	EXPECT_EQ(b.vertexCount(), 37u + 256u);
}

TEST(SpriteBatchTest, SegmentCountsFollowTheScaledSize)
{
	const struct { double size; uint32_t n; } rows[] = { { 0, 4 }, { 1, 4 }, { 1.5, 7 }, { 6, 7 }, { 8, 11 }, { 9, 20 }, { 100, 40 },
		{ 5000, 255 }, { NAN, 4 } };
	for (const auto& row : rows) EXPECT_EQ(SpriteBatch::SegmentCount(row.size), row.n) << row.size;
	EXPECT_EQ(SpriteBatch::PieSegmentCount(100, kPi / 2), 20u);
	EXPECT_EQ(SpriteBatch::PieSegmentCount(100, 0.01), 3u);
	EXPECT_EQ(SpriteBatch::PieSegmentCount(100, 3 * kPi), 40u);
}

TEST(SpriteBatchTest, PiesArcsAndFramesRunClockwiseFromTwelveOClock)
{
	Batch b;
	b.drawPie({ 0, 0 }, 100, 0, static_cast<float>(3 * kPi), kRed);   // clamped to a full circle
	ASSERT_EQ(b.vertexCount(), 41u);
	EXPECT_EQ(b.indexCount(), 3u * 39u);
	EXPECT_NEAR(b.vertices()[1].x, b.vertices()[40].x, 1e-3);
	EXPECT_NEAR(b.vertices()[1].y, b.vertices()[40].y, 1e-3);

	b.reset();
	b.drawPie({ 0, 0 }, 100, 0, static_cast<float>(kPi / 2), kRed);    // the quarter from 12 to 3 o'clock
	const uint32_t n = b.vertexCount() - 1;
	EXPECT_EQ(n, 20u);
	EXPECT_NEAR(b.vertices()[1].x, 100, 1e-3); EXPECT_NEAR(b.vertices()[1].y, 0, 1e-3);
	EXPECT_NEAR(b.vertices()[n].x, 0, 1e-3); EXPECT_NEAR(b.vertices()[n].y, -100, 1e-3);
	b.reset();
	EXPECT_FALSE(b.drawPie({ 0, 0 }, 100, 0, 0, kRed));

	b.drawArc({ 0, 0 }, 50, 0, static_cast<float>(kPi), 10, kRed);   // 60: 31 points
	EXPECT_EQ(b.vertexCount(), 62u);
	EXPECT_EQ(b.indexCount(), 6u * 30u);
	EXPECT_NEAR(b.vertices()[1].y, 60, 1e-3);   // outer end at 6 o'clock

	b.reset();
	b.drawCircleFrame({ 0, 0 }, 50, 10, kRed);
	EXPECT_EQ(b.vertexCount(), 62u);
	EXPECT_EQ(b.indexCount(), 6u * 31u);
	EXPECT_EQ(b.indices()[6 * 31 - 1], 1);   // the last segment wraps to the first pair
	b.expectIndicesInsideSegments();
}

TEST(SpriteBatchTest, ASegmentClosesAtExactlyItsVertexLimitAndTheFrameLimitDropsWholeDraws)
{
	Batch b;
	for (int i = 0; i < 8192; ++i) ASSERT_TRUE(b.drawRect(0, 0, 1, 1, kRed));   // 32768 vertices: one segment
	EXPECT_EQ(b.segments().size(), 1u);
	ASSERT_TRUE(b.drawRect(0, 0, 1, 1, kRed));
	ASSERT_EQ(b.segments().size(), 2u);
	EXPECT_EQ(b.segments()[1].firstVertex, 32768u);
	EXPECT_EQ(b.indices()[8192 * 6], 0);   // relative to the new segment
	auto list = b.recorded();
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[0].count, 8192u * 6u);
	EXPECT_EQ(list[1].type, SpriteCommandType::UploadSegment);
	EXPECT_EQ(list[2].count, 6u);

	for (int i = 8193; i < 262144; ++i) ASSERT_TRUE(b.drawRect(0, 0, 1, 1, kRed));
	EXPECT_EQ(b.vertexCount(), SpriteBatch::kFrameVertices);
	const size_t before = b.commands().size();
	EXPECT_FALSE(b.drawRect(0, 0, 1, 1, kRed));
	EXPECT_FALSE(b.drawCircle({ 0, 0 }, 5, true, kRed));
	EXPECT_EQ(b.commands().size(), before);
	EXPECT_EQ(b.segments().size(), 32u);
	b.expectIndicesInsideSegments();
	const uint64_t atLimit = b.memoryBytes();
	b.reset();
	EXPECT_EQ(b.memoryBytes(), atLimit);   // the arrays stay grown: no allocation in the next frames
}

TEST(SpriteBatchTest, ATextureReleasedAfterItsDrawStaysAliveUntilTheReset)
{
	Batch b;
	auto texture = std::make_shared<int>(1);
	std::weak_ptr<int> watch = texture;
	const float uv[4] = { 0, 0, 1, 1 };
	b.drawTexturedQuad({ 9, false, texture }, 0, 0, 1, 1, uv, kRed);
	texture.reset();
	EXPECT_FALSE(watch.expired());
	b.reset();
	EXPECT_TRUE(watch.expired());

	// Textures taking turns are each held once, not once per change; a third one in between is held again.
	auto one = std::make_shared<int>(1), two = std::make_shared<int>(2), three = std::make_shared<int>(3);
	for (int i = 0; i < 100; ++i) b.drawTexturedQuad({ uint32_t(1 + i % 2), false, i % 2 ? two : one }, 0, 0, 1, 1, uv, kRed);
	EXPECT_EQ(b.keepAliveCount(), 3u);   // the null texture's entry, one, two
	EXPECT_EQ(std::count_if(b.commands().begin(), b.commands().end(), [](const SpriteCommand& c) { return c.type == SpriteCommandType::Texture && c.texture.id != 0; }), 100);
	b.drawTexturedQuad({ 3, false, three }, 0, 0, 1, 1, uv, kRed);
	b.drawTexturedQuad({ 1, false, one }, 0, 0, 1, 1, uv, kRed);
	EXPECT_EQ(b.keepAliveCount(), 5u);
	std::weak_ptr<int> watchOne = one, watchThree = three;
	one.reset();
	three.reset();
	EXPECT_FALSE(watchOne.expired());
	EXPECT_FALSE(watchThree.expired());
	b.reset();
	EXPECT_TRUE(watchOne.expired() && watchThree.expired());
}

TEST(SpriteBatchTest, LineStringsDropNearPointsAndKeepMitresBoundedAtSharpFolds)
{
	Batch b;
	const Double2 noise[] = { { 0, 0 }, { 0.05, 0 }, { 10, 0 }, { 10, 0.01 } };   // two points within 0.1 of their neighbours
	ASSERT_TRUE(b.drawLineString(noise, 4, nullptr, 2, kRed, false));
	EXPECT_EQ(b.vertexCount(), 4u);
	EXPECT_EQ(b.indexCount(), 6u);
	EXPECT_FLOAT_EQ(b.vertices()[0].y, -1);   // flat end: the segment normal times half the thickness

	// A hairpin: the fold at (100, 0) would give a mitre a hundred times the thickness.
	b.reset();
	const Double2 hairpin[] = { { 0, 0 }, { 100, 0 }, { 0, 2 } };
	ASSERT_TRUE(b.drawLineString(hairpin, 3, nullptr, 4, kRed, false));
	for (uint32_t i = 0; i < b.vertexCount(); ++i)
	{
		const SpriteVertex& v = b.vertices()[i];
		EXPECT_LT(v.x, 100 + 2 * 2.2) << i;
	}
	b.expectIndicesInsideSegments();

	// A closed square: four mitred corners at half thickness times the square root of two, four segments.
	b.reset();
	const Double2 square[] = { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0, 0 } };   // repeated first point dropped
	ASSERT_TRUE(b.drawLineString(square, 5, nullptr, 2, kRed, true));
	EXPECT_EQ(b.vertexCount(), 8u);
	EXPECT_EQ(b.indexCount(), 24u);
	EXPECT_FLOAT_EQ(std::fabs(b.vertices()[0].x), 1.0f);
	EXPECT_FLOAT_EQ(std::fabs(b.vertices()[0].y), 1.0f);
	b.expectIndicesInsideSegments();

	// 0 and 1 points draw nothing; 100,000 points need more than one segment and are dropped whole.
	b.reset();
	EXPECT_FALSE(b.drawLineString(square, 0, nullptr, 2, kRed, false));
	EXPECT_FALSE(b.drawLineString(square, 1, nullptr, 2, kRed, false));
	std::vector<Double2> many(100000);
	for (size_t i = 0; i < many.size(); ++i) many[i] = { double(i), double(i % 2) };
	EXPECT_FALSE(b.drawLineString(many.data(), many.size(), nullptr, 2, kRed, false));
	EXPECT_TRUE(b.isEmpty());
}

TEST(SpriteBatchTest, RoundedRectanglesAndBoxShadowsAreNineSlicesOrOnePolygon)
{
	Batch b;
	b.drawRoundRect(10, 10, 100, 40, 8, kRed);
	ASSERT_EQ(b.vertexCount(), 16u);
	EXPECT_EQ(b.indexCount(), 54u);
	EXPECT_EQ(b.vertices()[1].x, 18); EXPECT_EQ(b.vertices()[2].x, 102); EXPECT_EQ(b.vertices()[2].u, 0.5f);
	EXPECT_EQ(b.vertices()[4].y, 18);
	EXPECT_EQ(b.recorded()[0].texture.id, kCircleId);

	// Above the threshold one polygon: 4 arcs of 100 * 0.2 + 6 = 26 points, fanned from the first point.
	b.reset();
	b.drawRoundRect(0, 0, 400, 300, 100, kRed);
	EXPECT_EQ(b.vertexCount(), 104u);
	EXPECT_EQ(b.indexCount(), 3u * 102u);
	EXPECT_FLOAT_EQ(b.vertices()[0].x, 300); EXPECT_FLOAT_EQ(b.vertices()[0].y, 0);
	// A pill (corner size half the height) shares the side points: 2 fewer.
	b.reset();
	b.drawRoundRect(0, 0, 400, 200, 100, kRed);
	EXPECT_EQ(b.vertexCount(), 102u);
	// A circle-sized square shares all four.
	std::vector<Double2> outline;
	b.roundRectOutline(0, 0, 200, 200, 100, outline);
	EXPECT_EQ(outline.size(), 100u);
	b.roundRectOutline(0, 0, 200, 200, 0, outline);
	EXPECT_TRUE(outline.empty());

	b.reset();
	b.drawBoxShadow(10, 10, 50, 30, { 2, 3 }, 8, 1, kRed);   // grown by 5 and moved
	ASSERT_EQ(b.vertexCount(), 16u);
	EXPECT_EQ(b.vertices()[0].x, 7); EXPECT_EQ(b.vertices()[0].y, 8);
	EXPECT_EQ(b.vertices()[1].x, 15); EXPECT_EQ(b.vertices()[15].x, 57); EXPECT_EQ(b.vertices()[15].y, 38);
	EXPECT_EQ(b.recorded()[0].texture.id, kShadowId);
	EXPECT_FALSE(b.drawBoxShadow(0, 0, 1, 1, {}, -1, 0, kRed));
}

TEST(SpriteBatchTest, HostileDrawsAreDroppedOrHarmlessAndNeverReachPastTheirVertices)
{
	Batch b;
	const struct { const char* name; bool (*draw)(SpriteBatch&); bool recorded; } rows[] = {
		{ "zero-length line", [](SpriteBatch& s) { return s.drawLine({ 5, 5 }, { 5, 5 }, 3, kRed, kRed); }, false },
		{ "NaN line", [](SpriteBatch& s) { return s.drawLine({ NAN, 5 }, { 5, 5 }, 3, kRed, kRed); }, false },
		{ "NaN circle", [](SpriteBatch& s) { return s.drawCircle({ 0, 0 }, NAN, false, kRed); }, false },
		{ "infinite circle", [](SpriteBatch& s) { return s.drawCircle({ 0, 0 }, INFINITY, true, kRed); }, false },
		{ "negative circle", [](SpriteBatch& s) { return s.drawCircle({ 0, 0 }, -100, false, kRed); }, true },
		{ "negative frame thickness", [](SpriteBatch& s) { return s.drawCircleFrame({ 0, 0 }, 10, -30, kRed); }, true },
		{ "infinite arc angle", [](SpriteBatch& s) { return s.drawArc({ 0, 0 }, 10, 0, INFINITY, 2, kRed); }, true },
		{ "NaN pie angle", [](SpriteBatch& s) { return s.drawPie({ 0, 0 }, 10, 0, NAN, kRed); }, false },
		{ "NaN ellipse", [](SpriteBatch& s) { return s.drawEllipse({ 0, 0 }, NAN, 4, kRed); }, false },
		{ "NaN round rect", [](SpriteBatch& s) { return s.drawRoundRect(0, 0, NAN, 10, 100, kRed); }, false },
		{ "NaN line-string point", [](SpriteBatch& s) {
			const Double2 p[] = { { 0, 0 }, { NAN, 1 }, { 10, 10 } };
			return s.drawLineString(p, 3, nullptr, 2, kRed, false); }, true },
		{ "polygon index past its vertices", [](SpriteBatch& s) {
			const Float2 v[3] = { { 0, 0 }, { 1, 0 }, { 0, 1 } }; const uint16_t i[3] = { 0, 1, 3 };
			return s.drawPolygon(v, 3, nullptr, i, 3, kRed); }, false },
		{ "mesh range past its indices", [](SpriteBatch& s) {
			const SpriteVertex v[3] = {}; const uint16_t i[3] = { 0, 1, 2 };
			return s.drawTexturedMeshRange({}, v, 3, i, 3, 3, 3, nullptr, nullptr); }, false },
		{ "polygon larger than a segment", [](SpriteBatch& s) {
			std::vector<Float2> v(32769); std::vector<uint16_t> i(3, 0);
			return s.drawPolygon(v.data(), v.size(), nullptr, i.data(), i.size(), kRed); }, false },
	};
	for (const auto& row : rows)
	{
		b.reset();
		EXPECT_EQ(row.draw(b), row.recorded) << row.name;
		EXPECT_EQ(!b.isEmpty(), row.recorded) << row.name;
		b.expectIndicesInsideSegments();
		for (uint32_t i = 0; i < b.vertexCount() && row.recorded; ++i)
		{
			EXPECT_TRUE(std::isfinite(b.vertices()[i].x) && std::isfinite(b.vertices()[i].y)) << row.name << " " << i;
		}
	}
}
