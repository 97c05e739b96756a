// The font service through the started graphics service on llvmpipe (640 x 480, headless): atlas contents read
// back against the glyph bitmaps, atlas sizes and growth up to the texture limit, no rendering for cached text,
// text on screen against goldens (also through the stencil variant of the sprite stage), outline glyphs and the
// print overlay. Goldens live in Tests/Text/Goldens; KELVO_REGENERATE_GOLDENS=1 remakes them (look at each before
// committing); a failing comparison writes <name>.actual.png and <name>.diff.png into "golden-failures" beside
// the build.
#include <gtest/gtest.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include "Common/GLEngine.hpp"
#include "Common/Golden.hpp"
#include "Common/LogCapture.hpp"
#include "Core/ApplicationUtility.hpp"
#include "Core/KelvoEngine.hpp"
#include "FontTestSupport.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/SpriteD3D11.hpp"
#include "Graphics/TextureD3D11.hpp"
#include "Image/Image.hpp"
#include "Text/Font.hpp"
#include "Text/FontService.hpp"

using namespace kvo;

namespace
{
	// The executable's one started engine, with the font service started on it.
	struct Engine : test::GLEngine
	{
		Engine()
			: GLEngine({ .fonts = true })
		{
			started = started && fonts->init(desktop.window().nativeHandle());
		}
		CSpriteD3D11T* sprite = static_cast<CSpriteD3D11T*>(KelvoEngine::GetSprite());
		CTextureD3D11* textures = static_cast<CTextureD3D11*>(KelvoEngine::GetTexture());
		CFont* fonts = static_cast<CFont*>(KelvoEngine::GetFont());
	};

	Engine& E() { return test::SharedGLEngine<Engine>::Get(); }

	class FontGLTest : public test::GLTest<Engine>
	{
	protected:
		test::LogCapture log;
	};

	// The atlas as stored (one byte per pixel for A8, four for RGBA8).
	std::vector<uint8_t> ReadAtlas(const Texture& atlas, bool oneChannel)
	{
		const gpu::GpuTexture& t = *E().textures->getGpuTexture(atlas.id());
		std::vector<uint8_t> bytes(size_t(t.desc().width) * t.desc().height * (oneChannel ? 1 : 4));
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTextureImage(t.name(), 0, oneChannel ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes.size()), bytes.data());
		return bytes;
	}

	// Compares with the stored golden (the shared tolerance of the GL suites).
	void ExpectGolden(const char* name, const Image& actual)
	{
		test::ExpectGolden(KELVO_TEST_GOLDEN_DIR, KELVO_TEST_FAILURE_DIR, name, actual);
	}

	// The part of a frame a golden keeps.
	Image Crop(const Image& frame, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h)
	{
		Image out(w, h);
		for (uint32_t y = 0; y < h; ++y)
			for (uint32_t x = 0; x < w; ++x) out(x, y) = frame(x0 + x, y0 + y);
		return out;
	}
}

TEST_F(FontGLTest, TheAtlasHoldsEachGlyphsLevelsAsTheBitmapGives)
{
	for (const FontStyle style : { FontStyle::Regular, FontStyle::Bitmap })
	{
		Font font(16, Typeface::Default, style);
		const auto d = E().fonts->data(font.id());
		const String text = u"東面Ag";
		font(text).draw(0, 0);
		EXPECT_EQ(d->atlas.size(), (Size2{ 1024, 160 }));
		EXPECT_EQ(d->atlas.format(), TextureFormat::A8_Unorm);
		const std::vector<uint8_t> atlas = ReadAtlas(d->atlas, true);
		for (const char16_t c : text)
		{
			const Glyph g = d->glyphs.at(c);
			std::vector<uint8_t> bits;
			text::GlyphMetrics m;
			d->face->glyph(c, d->monochrome, m, &bits);
			ASSERT_EQ((std::array{ g.width, g.height, g.bearingX, g.advance, g.offsetY }), (std::array{ m.boxX, m.boxY, m.originX, m.cellIncX, d->ascent - m.originY }));
			for (int32_t y = 0; y < g.height; ++y)
			{
				for (int32_t x = 0; x < g.width; ++x)
				{
					const uint8_t* row = bits.data() + size_t(y) * m.pitch;
					const int32_t expected = d->monochrome ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : row[x] * 255 / 64;
					ASSERT_EQ(atlas[size_t(g.y + y) * 1024 + g.x + x], expected) << char(c & 0x7f) << " at " << x << ", " << y;
				}
			}
		}
		// On a row the next glyph's left edge lies three pixels right of the previous one's right edge.
		const Glyph a = d->glyphs.at(u'東'), b = d->glyphs.at(u'面');
		EXPECT_EQ(b.x, a.x + a.width + 3);
		E().frame();
	}
}

TEST_F(FontGLTest, CachedTextDrawsWithoutRenderingAndMeasuringNeverGrowsTheAtlas)
{
	Font font(32);
	const String line = u"The quick brown fox jumps over the lazy dog 東西南北";
	const RectF first = font(line).draw(5, 5);
	const uint64_t renders = text::FontFace::RenderCount();
	const RectF second = font(line).draw(5, 60);
	EXPECT_EQ(text::FontFace::RenderCount(), renders);
	EXPECT_EQ(second.width, first.width);
	EXPECT_EQ(font(line).region(), (Rect2{ 0, 0, int32_t(first.width), int32_t(first.height) }));

	const auto d = E().fonts->data(font.id());
	const size_t cached = d->glyphs.size();
	EXPECT_GT(font(u"ぁあぃいぅうぇえぉおかがきぎく").region().width, 0);
	EXPECT_EQ(d->glyphs.size(), cached);
	EXPECT_EQ(d->atlasHeight, 256);

	// glyphTexture: atlas regions; inkless glyphs give their advance, control characters nothing.
	const TextureRegion east = E().fonts->glyphTexture(font.id(), u'東');
	EXPECT_EQ((std::array{ east.size[0], east.size[1] }), (std::array{ double(d->glyphs.at(u'東').width), double(d->glyphs.at(u'東').height) }));
	const TextureRegion space = E().fonts->glyphTexture(font.id(), u' ');
	EXPECT_EQ((std::array{ space.size[0], space.size[1] }), (std::array{ double(d->glyphs.at(u' ').advance), 0.0 }));
	const TextureRegion control = E().fonts->glyphTexture(font.id(), u'\x01');
	EXPECT_EQ((std::array{ control.size[0], control.size[1] }), (std::array{ 0.0, 0.0 }));
	E().frame();
}

TEST_F(FontGLTest, AFullAtlasGrowsByHalfAndCachesTheTextAgain)
{
	// Enough distinct characters for more rows than remain.
	String many;
	for (char16_t c = 0x4E00; c < 0x4E00 + 400; ++c) many.push_back(c);
	const struct
	{
		int32_t size;
		int32_t first, grown;
		size_t count;
	} rows[] = { { 16, 160, 240, 280 }, { 128, 512, 768, 10 } };
	for (const auto& row : rows)
	{
		Font font(row.size);
		const auto d = E().fonts->data(font.id());
		font(u"A").draw(0, 0);
		EXPECT_EQ(d->atlas.size(), (Size2{ 1024, row.first })) << row.size;
		const String text = many.substr(0, row.count);
		ASSERT_TRUE(E().fonts->cache(font.id(), text)) << row.size;
		EXPECT_EQ(d->atlas.size(), (Size2{ 1024, row.grown })) << row.size;
		// The earlier glyphs were discarded with the old atlas; the text is cached whole.
		EXPECT_EQ(d->glyphs.count(u'A'), 0u) << row.size;
		for (const char16_t c : text) ASSERT_EQ(d->glyphs.count(c), 1u) << row.size;
		font(text).draw(0, 0);
		E().frame();
	}
}

TEST_F(FontGLTest, CachingStopsCleanlyAtTheTextureLimitWhileDrawingGoesOn)
{
	String many;
	for (char16_t c = 0x4E00; c < 0x4E00 + 5000; ++c) many.push_back(c);
	Font font(128);
	const auto d = E().fonts->data(font.id());
	EXPECT_FALSE(E().fonts->cache(font.id(), many));
	const int32_t limit = E().graphics->record().device->caps().maxTextureSize;
	EXPECT_LE(d->atlasHeight, limit);
	EXPECT_GT(d->atlasHeight + d->atlasHeight / 2, limit);
	EXPECT_TRUE(d->atlasAtLimit);
	// No further growth is tried, and the text still draws what is cached.
	const uint64_t renders = text::FontFace::RenderCount();
	const RectF r = font(many.substr(0, 20)).draw(0, 0);
	EXPECT_GT(r.width, 0);
	EXPECT_LE(text::FontFace::RenderCount() - renders, 20u);
	E().frame();
}

TEST_F(FontGLTest, TextOnScreenMatchesItsGoldenAlsoThroughTheStencilStage)
{
	Font font(16);
	font(u"東面").draw(8, 8, Color(255, 255, 255, 255));
	font(u"東面").draw(8, 48, Color(255, 160, 40, 255));
	// With a stencil mode on, text takes the plain sprite stage; the A8 atlas must still give the vertex colour.
	E().sprite->setDepthStencilState(0x1781781100070000ull);
	font(u"東面").draw(88, 8, Color(255, 255, 255, 255));
	font(u"東面").draw(88, 48, Color(255, 160, 40, 255));
	E().sprite->setDefault2DState();
	const Image frame = E().frame(ColorF(0.1, 0.2, 0.3, 1));
	const Image shot = Crop(frame, 0, 0, 168, 88);
	ExpectGolden("east-face-16", shot);
	// Both stages give the same pixels.
	for (uint32_t y = 0; y < 80; ++y)
		for (uint32_t x = 0; x < 80; ++x) ASSERT_EQ(frame(x, y), frame(x + 80, y)) << x << ", " << y;
	uint32_t white = 0;
	for (uint32_t y = 8; y < 40; ++y)
		for (uint32_t x = 88; x < 160; ++x) white += frame(x, y) == Color(255, 255, 255, 255);
	EXPECT_GT(white, 50u);
}

TEST_F(FontGLTest, JapaneseTextAtTheToolsThreeSizesAndInOutlineMatchesItsGolden)
{
	Font(128)(u"東面").draw(4, 0, Color(255, 255, 255, 255));
	Font(32)(u"キューブマップの東面 +X").draw(4, 260, Color(255, 230, 120, 255));
	Font(16)(u"右の面をドロップしてください。F1〜F6 で反転").draw(4, 330, Color(200, 255, 200, 255));
	Font(32, Typeface::Default, FontStyle::Outline)(u"書き出し完了").draw(4, 360);
	const Image frame = E().frame(ColorF(0.15, 0.15, 0.2, 1));
	ExpectGolden("tool-sizes", Crop(frame, 0, 0, 640, 440));
}

TEST_F(FontGLTest, OutlineFontsDrawFromAnRGBAAtlasWithTheParametersOfTheirFirstDraw)
{
	Font before(32, Typeface::Default, FontStyle::Outline);
	Font after(32, Typeface::Default, FontStyle::Outline);
	OutlineParameters red;
	red.outlineColor = Color(200, 0, 0, 255);
	red.innerColor = Color(255, 255, 0, 255);
	red.outlineWidth = 2.0;
	E().fonts->setOutlineParameters(before.id(), red);
	EXPECT_EQ(E().fonts->outlineParameters(before.id()).outlineWidth, 2.0);
	before(u"東A").draw(4, 4);
	after(u"東").draw(4, 80);
	E().fonts->setOutlineParameters(after.id(), red);   // too late: the atlas exists
	after(u"A").draw(80, 80);
	EXPECT_EQ(E().fonts->outlineParameters(after.id()).outlineWidth, 1.0);
	const auto d = E().fonts->data(after.id());
	EXPECT_EQ(d->atlas.format(), TextureFormat::R8G8B8A8_Unorm);
	EXPECT_EQ((std::array{ d->glyphs.at(u'東').width, d->glyphs.at(u'東').height }), (std::array{ 60, 58 }));
	const Image frame = E().frame(ColorF(0.2, 0.4, 0.6, 1));
	ExpectGolden("outline-32", Crop(frame, 0, 0, 160, 150));
	// The glyph cached after the late call still has the default colours: white fill, black outline.
	uint32_t white = 0, yellow = 0;
	for (uint32_t y = 80; y < 150; ++y)
		for (uint32_t x = 80; x < 130; ++x) white += frame(x, y) == Color(255, 255, 255, 255);
	for (uint32_t y = 0; y < 70; ++y)
		for (uint32_t x = 0; x < 120; ++x) yellow += frame(x, y) == Color(255, 255, 0, 255);
	EXPECT_GT(white, 100u);
	EXPECT_GT(yellow, 100u);
}

TEST_F(FontGLTest, TheOverlayDrawsWhiteLinesOverABlackShadow)
{
	auto& overlay = *static_cast<CApplicationUtility*>(KelvoEngine::GetApplicationUtility());
	overlay.clear();
	for (int32_t i = 0; i < 150; ++i) overlay.write(u"line " + ToString(i) + u"\n", 640);
	overlay.write(u"東", 640);
	EXPECT_EQ(overlay.lines().size(), 100u);
	// The overlay font is 22 high: 20 queued lines at a client height of 480, 5 at 100.
	Font probe(11, u"Meiryo");
	ASSERT_EQ(probe.height(), 22);
	const String text480 = overlay.overlayText(480, probe.height()), text100 = overlay.overlayText(100, probe.height());
	EXPECT_EQ(std::count(text480.begin(), text480.end(), u'\n'), 20);
	EXPECT_EQ(text480.substr(0, 9), u"line 130\n");
	EXPECT_EQ(std::count(text100.begin(), text100.end(), u'\n'), 5);

	overlay.clear();
	overlay.write(u"I", 640);
	overlay.draw();
	const Image frame = E().frame(ColorF(0.5, 0.5, 0.5, 1));
	overlay.clear();
	// Every white pixel has its shadow one pixel right and below (darker than the background where the white's
	// own edge covers it partly), unless white lies there too.
	const Color background = frame(300, 300);
	uint32_t white = 0, shadowed = 0;
	for (uint32_t y = 0; y < 60; ++y)
	{
		for (uint32_t x = 0; x < 60; ++x)
		{
			if (frame(x, y) != Color(255, 255, 255, 255)) continue;
			++white;
			const Color below = frame(x + 1, y + 1);
			shadowed += below.r < background.r || below == Color(255, 255, 255, 255);
		}
	}
	EXPECT_GT(white, 10u);
	EXPECT_EQ(shadowed, white);
	EXPECT_EQ(frame(5, 5), background);
}
