// Textures and the 2D batcher on llvmpipe through the started graphics service (640 x 480, headless): size checks
// with their lines, mip chains read back against the halving, dynamic updates, glyph writing, one golden frame per
// shape family, and the custom cursor's region at the pointer. Goldens live in Tests/Graphics/Goldens; a missing
// golden fails the test. To make or remake them after a deliberate change, run the executable with
// KELVO_REGENERATE_GOLDENS=1 and look at every picture before committing. A failing comparison writes
// <family>.actual.png and <family>.diff.png into the test folder's "golden-failures" beside the build.
#include <gtest/gtest.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include "Common/GLEngine.hpp"
#include "Common/Golden.hpp"
#include "Common/LogCapture.hpp"
#include "Core/Interfaces/IKelvoCursor.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Profiler.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/SpriteD3D11.hpp"
#include "Graphics/Texture.hpp"
#include "Graphics/TextureD3D11.hpp"
#include "Image/FloatImage.hpp"
#include "Image/Image.hpp"

using namespace kvo;

namespace
{
	// Angles in the golden rows are in radians and worked out in double, then narrowed to float at
	// the call.
	constexpr double kPi = std::numbers::pi;

	// The executable's one started engine, with the batcher and the texture service at hand.
	struct Engine : test::GLEngine
	{
		// Both members are initialised after the GLEngine base has been constructed, so the
		// services exist by the time these getters run. The casts are unchecked: they hold as long
		// as the engine's sprite and texture services are these concrete classes.
		CSpriteD3D11T* sprite = static_cast<CSpriteD3D11T*>(KelvoEngine::GetSprite());
		CTextureD3D11* textures = static_cast<CTextureD3D11*>(KelvoEngine::GetTexture());
	};

	// The tests share one engine, so textures, sprite states and the cursor style left behind by
	// one test are seen by the next. A test that changes such state has to put it back.
	Engine& E() { return test::SharedGLEngine<Engine>::Get(); }

	using SpriteGLTest = test::GLTest<Engine>;

	// Reads one level of a GPU texture as RGBA8 (or R8 for one-channel formats) rows.
	std::vector<uint8_t> ReadLevel(const gpu::GpuTexture& t, int32_t level, bool oneChannel = false)
	{
		// A level's side is the base side shifted right, held at 1: an 8 x 2 texture has a 4 x 1
		// level 1.
		const int32_t w = std::max(1, t.desc().width >> level), h = std::max(1, t.desc().height >> level);
		std::vector<uint8_t> bytes(size_t(w) * h * (oneChannel ? 1 : 4));
		// OpenGL pads rows to four bytes by default. A one-channel row whose width is not a
		// multiple of four would then need more room than the tightly sized vector has.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTextureImage(t.name(), level, oneChannel ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes.size()), bytes.data());
		return bytes;
	}

	// The channels depend on x and y in different ways, so swapped axes, a row offset or exchanged
	// channels change the bytes. Values wrap at 256: at (40, 0) red is 280 - 256 = 24. At (3, 2)
	// the colour is (23, 26, 5, 252).
	Image Pattern(uint32_t w, uint32_t h)
	{
		Image image(w, h);
		for (uint32_t y = 0; y < h; ++y)
			for (uint32_t x = 0; x < w; ++x) image(x, y) = Color(uint8_t(x * 7 + y), uint8_t(y * 13), uint8_t((x ^ y) * 5), uint8_t(255 - x));
		return image;
	}

	// Binds the two folders, which come in as macros, so that a test names just the shape family
	// and hands over the frame.
	void ExpectGolden(const char* family, const Image& actual)
	{
		test::ExpectGolden(KELVO_TEST_GOLDEN_DIR, KELVO_TEST_FAILURE_DIR, family, actual);
	}

	const Color kWhite(255, 255, 255, 255);
	const Color kRed(255, 0, 0, 255);
	const Color kGreen(0, 200, 0, 255);
	const Color kBlue(40, 80, 255, 255);
	// Half-transparent white, for shapes whose blending over what lies beneath should show in the
	// picture.
	const Color kHalf(255, 255, 255, 128);
}

TEST_F(SpriteGLTest, TextureSizesAreCheckedBeforeAnyGLCallWithTheirLines)
{
	CTextureD3D11& t = *E().textures;
	// The limit is read from the device, so the rows that go one past it hold on any driver.
	const int32_t limit = E().graphics->record().device->caps().maxTextureSize;
	// The buffer has 256 bytes, far fewer than the largest row below describes, so that request
	// has to be turned down before any pixel is read.
	std::vector<uint8_t> pixels(64 * 4, 0);
	const char16_t* const failed = u"CTextureD3D11: Texture の作成に失敗しました。";
	// The sizes miss by the smallest step where they can: 4 x 4 RGBA8 needs 4 rows of 16 bytes, so
	// 63 bytes and a pitch of 15 both fail. 65536 x 65536 x 16 is 2^36 bytes, which would wrap to
	// 0 in 32-bit arithmetic. In a chain, 4 x 4 must be followed by 2 x 2.
	const struct
	{
		const char* name;
		// The call is stored, not made, so that it runs inside the loop while that row's log
		// capture is in place.
		std::function<uint32_t()> create;
		const char16_t* line;
	} rows[] = {
		{ "0 x N", [&] { return t.createFromMemory(0, 4, pixels.data(), 256, 0, TextureFormat::R8G8B8A8_Unorm); }, failed },
		{ "N x 0", [&] { return t.createFromMemory(4, 0, pixels.data(), 256, 16, TextureFormat::R8G8B8A8_Unorm); }, failed },
		{ "above the limit", [&] { return t.createFromMemory(limit + 1, 1, nullptr, 0, 0, TextureFormat::R8G8B8A8_Unorm); }, failed },
		{ "65536 x 65536 x 16 bytes", [&] { return t.createFromMemory(65536, 65536, pixels.data(), 256, 65536u * 16u, TextureFormat::R32G32B32A32_Float); }, failed },
		{ "a byte short", [&] { return t.createFromMemory(4, 4, pixels.data(), 63, 16, TextureFormat::R8G8B8A8_Unorm); }, failed },
		{ "pitch shorter than a row", [&] { return t.createFromMemory(4, 4, pixels.data(), 256, 15, TextureFormat::R8G8B8A8_Unorm); }, failed },
		{ "no pixels with a size", [&] { return t.createFromMemory(4, 4, nullptr, 64, 16, TextureFormat::R8G8B8A8_Unorm); },
			u"CTextureD3D11: 空の src から Texture を作成することはできません。" },
		{ "dynamic above the limit", [&] { return t.createDynamic(1, limit + 1, nullptr, 0, 0, TextureFormat::A8_Unorm); }, failed },
		{ "empty image", [&] { return t.createFromImage(Image(), TextureKind::Mipmapped); },
			u"CTextureD3D11: 空の Image から Texture を作成することはできません。" },
		{ "chain with an empty image", [&] { return t.createFromImageChain({ Pattern(4, 4), Image() }, TextureKind::Mipmapped); }, failed },
		{ "chain with a wrong level size", [&] { return t.createFromImageChain({ Pattern(4, 4), Pattern(3, 2) }, TextureKind::Mipmapped); }, failed },
	};
	for (const auto& row : rows)
	{
		// A new capture for each row: several rows expect the same line, and one left over from an
		// earlier row would otherwise satisfy the check.
		test::LogCapture log;
		EXPECT_EQ(row.create(), 0u) << row.name;
		EXPECT_TRUE(log.contains(LogLevel::Fail, row.line)) << row.name;
	}
	// An exact count also shows that the refused calls left no entry behind. It needs textures of
	// other tests to be gone, so this test has to run before the golden test, whose static picture
	// stays alive.
	EXPECT_EQ(t.count(), size_t(3));   // the null texture and the two engine textures
}

TEST_F(SpriteGLTest, MipChainsAreTheHalvingsAndEmptyImagesDrawYellow)
{
	CTextureD3D11& t = *E().textures;
	// The chain ends once the shorter side is 1, sooner than a full OpenGL chain: 8 x 2 gives 8 x
	// 2 and 4 x 1, and 1 x 64 has a single level. 5 x 3 rounds down to 2 x 1.
	const struct { uint32_t w, h, levels; } rows[] = { { 512, 512, 10 }, { 8, 2, 2 }, { 1, 64, 1 }, { 5, 3, 2 } };
	for (const auto& row : rows) EXPECT_EQ(MipCount(row.w, row.h), row.levels) << row.w << "x" << row.h;

	const Image image = Pattern(8, 2);
	const Texture texture(image, TextureKind::Mipmapped);
	ASSERT_FALSE(texture.isEmpty());
	EXPECT_TRUE(t.hasMipMaps(texture.id()));
	const gpu::GpuTexture* gpu = t.getGpuTexture(texture.id());
	ASSERT_EQ(gpu->desc().levels, 2);
	// The expected level comes from the image's own halving, so the GPU copy must match it byte
	// for byte and not just look alike.
	const Image half = image.halved();
	const std::vector<uint8_t> level1 = ReadLevel(*gpu, 1);
	// This has to stop the test on a mismatch, because the comparison below reads level1.size()
	// bytes from both buffers.
	ASSERT_EQ(level1.size(), half.num_pixels() * 4);
	EXPECT_EQ(std::memcmp(level1.data(), half.data(), level1.size()), 0);

	const Texture big(Pattern(512, 512), TextureKind::Mipmapped);
	EXPECT_EQ(t.getGpuTexture(big.id())->desc().levels, 10);

	test::LogCapture log;
	// An empty image still gives a Texture that can be passed to the batcher. The quad then shows
	// opaque yellow, read at its centre, (20, 20).
	const Texture empty(Image(), TextureKind::Plain);
	EXPECT_TRUE(empty.isEmpty());
	const float uv[4] = { 0, 0, 1, 1 };
	E().sprite->drawTexturedQuad(empty, 10, 10, 30, 30, uv, kWhite);
	EXPECT_EQ(E().frame()(20, 20), Color(255, 255, 0, 255));
}

TEST_F(SpriteGLTest, AReplacedTextureOfTheSameSizeReusesTheReleasedStorageWithTheNewPixels)
{
	CTextureD3D11& t = *E().textures;
	// The GL name is kept outside the block because the texture that owns it is released at the
	// closing brace, which is what fills the pool.
	uint32_t name = 0;
	{
		const Texture first(Image(64, 32, kRed), TextureKind::Mipmapped);
		name = t.getGpuTexture(first.id())->name();
	}
	EXPECT_GT(t.pooledBytes(), 0u);
	// Same size and same kind as the released one, so the pool can serve it. The different colour
	// tells new pixels from stale ones.
	const Texture second(Image(64, 32, kBlue), TextureKind::Mipmapped);
	const gpu::GpuTexture* gpu = t.getGpuTexture(second.id());
	EXPECT_EQ(gpu->name(), name);
	// The last level is read because reused storage still holds the old chain: a refill of level 0
	// alone would leave red here. Halving a solid colour keeps it solid, so blue is expected.
	const std::vector<uint8_t> last = ReadLevel(*gpu, 5);   // 2 x 1
	EXPECT_EQ(std::memcmp(last.data(), &kBlue, 4), 0);
	const Texture other(Image(64, 32, kBlue), TextureKind::Plain);   // other levels: fresh storage
	EXPECT_NE(t.getGpuTexture(other.id())->name(), name);
}

TEST_F(SpriteGLTest, DynamicTexturesUpdateOnlyTheirInsideAndGlyphsAreScaled)
{
	CTextureD3D11& t = *E().textures;
	DynamicTexture dynamic;
	EXPECT_TRUE(dynamic.isEmpty());
	ASSERT_TRUE(dynamic.fill(Pattern(8, 8)));   // an empty dynamic texture takes the image's size first
	EXPECT_EQ(dynamic.size(), (Size2{ 8, 8 }));
	// The shadow holds a full copy of the pixels, here 256 bytes. The sum is exact, so no other
	// dynamic texture may be alive at this point.
	EXPECT_EQ(t.shadowBytes(), 8u * 8u * 4u);
	ASSERT_TRUE(dynamic.fillRegionColor(kRed, { 6, -2, 10, 4 }));   // partly outside: columns 6-7, rows 0-1
	// Read back from the GPU, so the test sees whether the clipped update reached the texture and
	// not just the shadow.
	const std::vector<uint8_t> pixels = ReadLevel(*t.getGpuTexture(dynamic.id()), 0);
	const Image expected = Pattern(8, 8);
	for (uint32_t y = 0; y < 8; ++y)
	{
		for (uint32_t x = 0; x < 8; ++x)
		{
			const Color want = (x >= 6 && y < 2) ? kRed : expected(x, y);
			EXPECT_EQ(std::memcmp(&pixels[(y * 8 + x) * 4], &want, 4), 0) << x << "," << y;
		}
	}
	// fill with another format or a longer pitch than the shadow's is refused.
	EXPECT_FALSE(t.fill(dynamic.id(), pixels.data(), pixels.size(), 32, TextureFormat::A8_Unorm, true));
	// Eight RGBA8 pixels take 32 bytes a row, and the pitch passed here is 16. The format matches
	// this time, so the pitch is what gets the call refused.
	EXPECT_FALSE(t.fill(dynamic.id(), pixels.data(), pixels.size(), 16, TextureFormat::R8G8B8A8_Unorm, true));

	// Glyphs: 0..64 levels become v * 255 / 64; one-bit rows most significant bit first.
	const uint32_t atlas = t.createDynamic(8, 2, nullptr, 0, 0, TextureFormat::A8_Unorm);
	// The division drops the fraction: 1 gives 255 / 64 = 3, 32 gives 127 and 63 gives 251. The
	// 200 lies above the top level of 64 and is held at 255.
	const uint8_t gray[8] = { 0, 1, 16, 32, 63, 64, 200, 0 };
	ASSERT_TRUE(t.mapFont(atlas, { 0, 0, 8, 1 }, gray, 8, 6));
	// 0xA1 is 1010 0001, so with the highest bit leftmost, columns 0, 2 and 7 are lit, which are
	// the second eight values of the expected table.
	const uint8_t bits[1] = { 0xA1 };
	ASSERT_TRUE(t.mapFont(atlas, { 0, 1, 8, 1 }, bits, 1, 1));
	// The one-channel read goes through GL_RED, so the A8 coverage is expected in the texture's
	// red channel.
	const std::vector<uint8_t> a8 = ReadLevel(*t.getGpuTexture(atlas), 0, true);
	const uint8_t want[16] = { 0, 3, 63, 127, 251, 255, 255, 0, 255, 0, 255, 0, 0, 0, 0, 255 };
	for (int i = 0; i < 16; ++i) EXPECT_EQ(a8[i], want[i]) << i;

	const Texture still(Pattern(4, 4));
	test::LogCapture log;
	// Two refusals with different lines: a texture that is not dynamic fails on its usage, and the
	// dynamic RGBA8 one below fails on its format.
	EXPECT_FALSE(t.mapFont(still.id(), { 0, 0, 1, 1 }, gray, 8, 6));
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"failed: CTextureD3D11::mapFont() Texture usage が Dyanmic ではありません。"));
	EXPECT_FALSE(t.mapFont(dynamic.id(), { 0, 0, 1, 1 }, gray, 8, 6));
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"failed: CTextureD3D11::mapFont() TextureFormat が A8_Unorm ではありません。"));
	// The atlas is a bare ID with no Texture around it, so the test has to release it itself.
	t.release(atlas);

	// An A8 atlas samples as (0, 0, 0, v): drawn in white through the font stage it blends v over black.
	const uint32_t solid = t.createDynamic(4, 4, nullptr, 0, 0, TextureFormat::A8_Unorm);
	const uint8_t v = 128;
	ASSERT_TRUE(t.fillColor(solid, &v, 1, true));
	const Texture glyphs(solid);
	const float uv[4] = { 0, 0, 1, 1 };
	E().sprite->drawTexturedQuad(glyphs, 0, 0, 40, 40, uv, kWhite);
	const Color seen = E().frame()(20, 20);
	// White at 128 / 255 over black comes to about 128. The margin of 2 allows for rounding in
	// sampling and blending, while red and green must still agree exactly.
	EXPECT_NEAR(seen.r, 128, 2);
	EXPECT_EQ(seen.r, seen.g);
}

TEST_F(SpriteGLTest, FloatPicturesBecomeOneLevelTexturesHoldingTheirValues)
{
	CTextureD3D11& t = *E().textures;
	// All four values fit a half float exactly, 65504 being the largest finite one, so the
	// read-back can be compared with equality. Values below 0 and above 1 would show any clamping
	// or normalising on the way.
	const float values[4] = { 1.5f, -2.0f, 0.25f, 65504.0f };
	const uint16_t halves[4] = { 0x3E00, 0xC000, 0x3400, 0x7BFF };   // the same four values as half floats
	FloatImage rgba(3, 2, Float4{ values[0], values[1], values[2], values[3] });
	HalfImage half(3, 2, Half4{ halves[0], halves[1], halves[2], halves[3] });
	GrayscaleFloat gray(3, 2, values[3]);
	// Pixel (2, 1) of a 3-wide image is index 1 * 3 + 2 = 5, the one index the loop below treats
	// differently. It gives away a wrong row length or order.
	gray(2, 1) = values[1];
	const struct
	{
		const char* kind;
		uint32_t id;
		TextureFormat format;
		uint32_t channels;
	} rows[] = {
		{ "float", t.createFromFloatImage(rgba), TextureFormat::R32G32B32A32_Float, 4 },
		{ "half", t.createFromHalfImage(half), TextureFormat::R16G16B16A16_Float, 4 },
		{ "grayscale", t.createFromGrayscaleFloat(gray), TextureFormat::R32_Float, 1 },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.kind);
		ASSERT_NE(row.id, 0u);
		EXPECT_EQ(t.getFormat(row.id), row.format);
		EXPECT_EQ(t.getSize(row.id), (Size2{ 3, 2 }));
		EXPECT_FALSE(t.hasMipMaps(row.id));
		std::vector<float> read(3 * 2 * row.channels);
		// The buffer size is in bytes, four per float. Rows are whole floats, so the pack
		// alignment adds no padding whether it is 1 or 4.
		glGetTextureImage(t.getGpuTexture(row.id)->name(), 0, row.channels == 4 ? GL_RGBA : GL_RED, GL_FLOAT, GLsizei(read.size() * 4), read.data());
		for (size_t i = 0; i < read.size(); ++i)
		{
			const float want = row.channels == 4 ? values[i % 4] : (i == 5 ? values[1] : values[3]);
			EXPECT_EQ(read[i], want) << i;
		}
		// These are bare IDs as well, released here so that they do not stay in the shared texture
		// service.
		t.release(row.id);
	}
	test::LogCapture log;
	EXPECT_EQ(t.createFromFloatImage(FloatImage()), 0u);
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"CTextureD3D11: Texture の作成に失敗しました。"));
}

TEST_F(SpriteGLTest, OnlyTexturesFromOneImageAndDynamicTexturesReportTheirCreation)
{
	CProfiler& profiler = *static_cast<CProfiler*>(KelvoEngine::GetProfiler());
	const struct
	{
		const char* creation;
		std::function<void()> make;
		// How far the profiler's count must rise. An empty image counts although it holds no
		// pixels, and a dynamic texture that gets its size from its first fill counts once, not
		// twice.
		int32_t counted;
	} rows[] = {
		{ "from an image", [] { const Texture t(Pattern(4, 4)); }, 1 },
		{ "from an empty image", [] { const Texture t(Image(), TextureKind::Plain); }, 1 },
		{ "dynamic", [] { const DynamicTexture t(4, 4); }, 1 },
		{ "dynamic on its first fill", [] { DynamicTexture t; t.fill(Pattern(4, 4)); }, 1 },
		{ "from a chain of levels", [] { const Texture t({ Pattern(4, 4), Pattern(2, 2), Pattern(1, 1) }, TextureKind::Mipmapped); }, 0 },
		{ "from an ID", [] { const Texture t(E().textures->createFromMemory(1, 1, nullptr, 0, 4, TextureFormat::R8G8B8A8_Unorm)); }, 0 },
	};
	for (const auto& row : rows)
	{
		// The difference is taken around the one call, so creations by earlier rows or tests do
		// not matter. No frame is drawn in between, which keeps both readings on the same profiler
		// slot.
		const int32_t before = profiler.creationsAgo(0);
		row.make();
		EXPECT_EQ(profiler.creationsAgo(0) - before, row.counted) << row.creation;
	}
}

TEST_F(SpriteGLTest, SamplerPresetsWrapMirrorAndClampOutsideTheUnitSquare)
{
	// A red and a green texel stretched over u = -1 .. 3, eight pixels a texel; each row is read half a pixel off
	// the texel centres, where the filtering presets blend in a sixteenth of the neighbour, so a pixel is named by
	// the texel that dominates it.
	Image texels(2, 1);
	texels(0, 0) = kRed;
	texels(1, 0) = kGreen;
	const Texture texture(texels);
	CSpriteD3D11T& s = *E().sprite;
	// Four units of u over 64 pixels, two texels to a unit, make eight blocks of 8 pixels. Blocks
	// 2 and 3 are the unit square.
	const float uv[4] = { -1, 0, 3, 1 };
	for (uint32_t preset = 0; preset < 9; ++preset)
	{
		// The sampler changes between quads and the frame is read after all nine, so each quad has
		// to keep the sampler that was set when it was drawn.
		s.setSamplerState(0, gpu::Preset::Sampler[preset]);
		s.drawTexturedQuad(texture, 0, float(preset * 10), 64, float(preset * 10 + 8), uv, kWhite);
	}
	const Image frame = E().frame();
	// With texels R G, wrapping repeats the pair, mirroring flips every other copy, and clamping
	// holds R to the left of the square and G to the right.
	const char* const expected[3] = { "RGRGRGRG", "GRRGGRRG", "RRRGGGGG" };   // wrap, mirror, clamp
	for (uint32_t preset = 0; preset < 9; ++preset)
	{
		std::string seen;
		for (uint32_t k = 0; k < 8; ++k)
		{
			// Takes one pixel near the middle of each block, 4 rows into a strip of 8. Strips
			// start 10 pixels apart, so neighbours do not touch.
			const Color c = frame(4 + 8 * k, preset * 10 + 4);
			// A sixteenth of the neighbour turns pure red into about (239, 13) and green into
			// about (16, 188) in red and green, well inside these bounds. Anything else becomes a
			// question mark, which shows up in the failure text.
			seen += (c.r > 200 && c.g < 40) ? 'R' : (c.g > 160 && c.r < 40) ? 'G' : '?';
		}
		if (preset == 5)
		{
			// llvmpipe's anisotropic path reads every mirrored copy as one flat texel (GGGGGGGGGGGGGGGGRRRRRRRR... on
			// this row, measured); the sampler it is given is the mirrored-repeat one, so only the unit square is held.
			EXPECT_EQ(seen.substr(2, 2), "RG") << "sampler preset 5";
			continue;
		}
		// The presets come in threes by addressing mode: 0-2 wrap, 3-5 mirror and 6-8 clamp, so
		// preset / 3 picks the pattern.
		EXPECT_EQ(seen, expected[preset / 3]) << "sampler preset " << preset;
	}
}

TEST_F(SpriteGLTest, FlatFillsAreExactAndAHalfPixelRectangleLightsRowsAndColumnsZeroToThree)
{
	CSpriteD3D11T& s = *E().sprite;
	// A pixel is lit when its centre is inside, with the left and top edges counted and the right
	// and bottom ones not. Centres 0.5 to 3.5 are in and 4.5 is out, which gives four columns and
	// rows.
	const float rect[4] = { 0.5f, 0.5f, 4.5f, 4.5f };
	s.drawRect(rect, kRed);
	const float big[4] = { 100, 100, 200, 150 };
	s.drawRect(big, kBlue);
	const Image frame = E().frame();
	for (uint32_t y = 0; y < 6; ++y)
		for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(frame(x, y), (x < 4 && y < 4) ? kRed : Color(0, 0, 0, 255)) << x << "," << y;
	EXPECT_EQ(frame(100, 100), kBlue);
	EXPECT_EQ(frame(199, 149), kBlue);
	EXPECT_EQ(frame(200, 150), Color(0, 0, 0, 255));
	// Two untextured rectangles in the same state go out as one draw call. The number is read
	// after frame(), which draws them.
	EXPECT_EQ(s.lastDrawCalls(), 1u);
}

TEST_F(SpriteGLTest, TexturesTakingTurnsEachDrawTheirOwnPixelsAndAreLetGoAfterTheFlush)
{
	CSpriteD3D11T& s = *E().sprite;
	// Plain numbers, because the Texture objects are gone when the sizes are asked for below. The
	// pictures are 8 x 8 so that the null texture's size cannot be mistaken for theirs.
	uint32_t ids[2] = {};
	{
		const Texture textures[2] = { Texture(Image(8, 8, kRed)), Texture(Image(8, 8, kBlue)) };
		ids[0] = textures[0].id();
		ids[1] = textures[1].id();
		const float uv[4] = { 0, 0, 1, 1 };
		for (int i = 0; i < 6; ++i) s.drawTexturedQuad(textures[i & 1], float(i * 10), 0, float(i * 10 + 10), 10, uv, kWhite);
		const Image frame = E().frame();
		for (int i = 0; i < 6; ++i) EXPECT_EQ(frame(uint32_t(i * 10 + 5), 5), (i & 1) ? kBlue : kRed) << i;
		// Neighbouring quads never share a texture here, so none can be joined without breaking
		// the drawing order: six quads, six calls.
		EXPECT_EQ(s.lastDrawCalls(), 6u);
	}
	// Nothing holds them past the frame: the last copies released both (unknown IDs answer the 16 x 16 null).
	EXPECT_EQ(E().textures->getSize(ids[0]), (Size2{ 16, 16 }));
	EXPECT_EQ(E().textures->getSize(ids[1]), (Size2{ 16, 16 }));
}

TEST_F(SpriteGLTest, TheCustomCursorDrawsItsRegionAtThePointerLessTheHotSpotAndNothingForOtherKinds)
{
	// The region is the 8 x 8 middle of an opaque 16 x 16 picture; the pointer at client (100, 100) with hot spot
	// (4, 4) puts its top-left at (96, 96).
	Image picture(16, 16);
	for (uint32_t y = 0; y < 16; ++y)
		for (uint32_t x = 0; x < 16; ++x) picture(x, y) = Color(uint8_t(x * 16), uint8_t(y * 16), uint8_t(x & 1 ? 255 : 40), 255);
	const Texture texture(picture);
	plat::HeadlessDesktop& desktop = E().desktop;
	desktop.control().setPointer(0, 0);
	// With the pointer at desktop (0, 0), the client position gives the window's offset. If it
	// reads (-30, -50), moving the pointer to (130, 150) puts it at client (100, 100).
	const Point2 origin = desktop.window().pointer().client;
	desktop.control().setPointer(100 - origin.x, 100 - origin.y);
	IKelvoInput* input = KelvoEngine::GetInput();
	// The mouse state is refreshed by update(), so without it the cursor would be drawn for an
	// older pointer position.
	input->update();
	ASSERT_EQ(input->getMouse().pos, (Point2{ 100, 100 }));

	IKelvoCursor* cursor = KelvoEngine::GetCursor();
	cursor->setStyle({ CursorKind::Custom, texture(4, 4, 8, 8), { 4, 4 } });
	const auto records = desktop.records();
	// Looks at the last record, so it has to come straight after setStyle, before anything else
	// acts on the desktop.
	EXPECT_EQ(records.back(), "window.cursor\t2");   // the system cursor is hidden
	cursor->draw();
	const Image frame = E().frame();
	const Color black(0, 0, 0, 255);
	// Scans two pixels beyond the 8 x 8 region on all sides, so a cursor drawn too large or in the
	// wrong place is caught too.
	for (uint32_t y = 94; y < 106; ++y)
		for (uint32_t x = 94; x < 106; ++x)
		{
			const bool inside = x >= 96 && x < 104 && y >= 96 && y < 104;
			// Screen 96 is column 4 of the picture, hence the 92: the visible pixels are picture
			// columns and rows 4 to 11.
			ASSERT_EQ(frame(x, y), inside ? picture(x - 92, y - 92) : black) << x << "," << y;
		}

	// The style keeps its region; another kind, or the custom kind without a region, draws nothing.
	EXPECT_FALSE(cursor->getStyle().region.isEmpty());
	for (const CursorStyle& style : { CursorStyle{ CursorKind::Hand, texture(4, 4, 8, 8), { 4, 4 } }, CursorStyle{ CursorKind::Custom, {}, {} } })
	{
		cursor->setStyle(style);
		cursor->draw();
		// frame() above has already drawn what was queued, so an empty batcher here means that
		// this draw() added nothing.
		EXPECT_TRUE(E().sprite->isEmpty()) << style.kind;
	}
	// The cursor belongs to the shared engine, so the default style is put back before the next
	// test.
	cursor->setStyle({});
}

TEST_F(SpriteGLTest, EachShapeFamilyMatchesItsGolden)
{
	CSpriteD3D11T& s = *E().sprite;
	const struct
	{
		// Names the golden picture as well as the files written on a failure, so renaming a row
		// means renaming its golden.
		const char* family;
		std::function<void()> draw;
	} rows[] = {
		{ "fills", [&] {
			const float r[4] = { 20, 20, 200, 120 }; s.drawRect(r, kRed);
			const Color cs[4] = { kRed, kGreen, kBlue, kWhite }; const float g[4] = { 240, 20, 420, 120 }; s.drawRectColors(g, cs);
			s.drawTriangle({ 40, 300 }, { 200, 160 }, { 260, 380 }, kGreen);
			const Float2 q[4] = { { 320, 180 }, { 560, 200 }, { 600, 420 }, { 300, 380 } }; s.drawQuad(q, kHalf); } },
		{ "frames", [&] {
			const float r[4] = { 40, 40, 300, 200 }; s.drawRectFrame(r, 6, kGreen);
			const float r2[4] = { 360, 60, 600, 400 }; s.drawRectFrame(r2, 1, kWhite); } },
		{ "circles", [&] {
			// Radii run from 4 to 54 in steps of 10, while the 120 below is large enough to take
			// the fan path. Both ways of drawing a filled circle are therefore in one picture.
			for (int i = 0; i < 6; ++i) s.drawCircle({ 40.0f + i * 70, 60 }, 4.0f + i * 10, true, kWhite);   // textured
			s.drawCircle({ 200, 300 }, 120, true, kBlue);                                                     // a fan
			s.drawCircle({ 500, 300 }, 30, false, kRed);
			s.drawCircleFrame({ 500, 300 }, 60, 8, kGreen); } },
		{ "ellipses", [&] {
			s.drawEllipse({ 160, 240 }, 140, 60, kBlue);
			s.drawEllipseFrame({ 460, 240 }, 60, 160, 10, kRed); } },
		{ "arcs-and-pies", [&] {
			// The last angle, 3 pi, is more than a full turn, so the picture also holds what pies
			// and arcs do with such a value.
			const float angles[4] = { float(kPi / 4), float(kPi / 2), float(kPi), float(3 * kPi) };
			for (int i = 0; i < 4; ++i)
			{
				s.drawPie({ 80.0f + i * 150, 120 }, 60, float(i * kPi / 3), angles[i], kRed);
				s.drawArc({ 80.0f + i * 150, 340 }, 40, float(i * kPi / 3), angles[i], 16, kGreen);
			} } },
		{ "lines", [&] {
			for (int i = 0; i < 8; ++i) s.drawLine({ 40, 40.0f + i * 50 }, { 600, 60.0f + i * 40 }, 1.0f + i * 2, kWhite, kRed);
			// Start and end are the same point, which leaves no direction to build the width from.
			// The golden fixes what is drawn for it.
			s.drawLine({ 320, 240 }, { 320, 240 }, 10, kWhite, kWhite); } },
		{ "line-strings", [&] {
			// The points double back at narrow angles, where joints between thick segments are
			// hardest to get right.
			const Double2 open[] = { { 40, 400 }, { 140, 100 }, { 240, 400 }, { 250, 100 }, { 300, 420 } };
			s.drawLineString(open, 5, nullptr, 12, kGreen, false);
			const Double2 closed[] = { { 380, 80 }, { 600, 80 }, { 390, 120 }, { 600, 400 }, { 360, 400 } };
			s.drawLineString(closed, 5, nullptr, 8, kBlue, true); } },
		{ "polygons", [&] {
			const Float2 v[5] = { { 320, 40 }, { 560, 200 }, { 480, 440 }, { 160, 440 }, { 80, 200 } };
			// Three triangles fanned out from vertex 0 cover the five-sided shape.
			const uint16_t i[9] = { 0, 1, 2, 0, 2, 3, 0, 3, 4 };
			s.drawPolygon(v, 5, nullptr, i, 9, kBlue);
			const Float2 off{ 10, 10 };
			s.drawPolygon(v, 3, &off, i, 3, kHalf); } },
		{ "textured", [&] {
			// Being static, the picture is built on the first run and outlives this lambda, which
			// returns before frame() is called.
			static const Texture picture(Pattern(64, 64));
			const float uv[4] = { 0, 0, 1, 1 };
			s.drawTexturedQuad(picture, 20, 20, 276, 276, uv, kWhite);
			const Float2 corners[4] = { { 320, 40 }, { 600, 80 }, { 560, 440 }, { 300, 400 } };
			// Takes the top left quarter of the picture and stretches it over the four free
			// corners.
			const float half[4] = { 0, 0, 0.5f, 0.5f };
			s.drawTexturedQuadCorners(picture, corners, half, kWhite);
			const SpriteVertex mesh[3] = { { 40, 300, 0, 0, kWhite }, { 260, 300, 1, 0, kRed }, { 150, 460, 0.5f, 1, kGreen } };
			const uint16_t idx[3] = { 0, 1, 2 };
			s.drawTexturedMesh(picture, mesh, 3, idx, 3, nullptr, nullptr); } },
		{ "rounded-and-shadows", [&] {
			// Given as edges, while drawRoundRect takes width and height: 40 to 280 and 40 to 200
			// is the same 240 x 160 box as the white one below. The shadow must come first, or it
			// would cover that box.
			const double shadow[4] = { 40, 40, 280, 200 };
			s.drawBoxShadow(shadow, { 6, 8 }, 24, 2, Color(255, 200, 0, 255));
			s.drawRoundRect(40, 40, 240, 160, 16, kWhite);      // nine-slice
			s.drawRoundRect(340, 60, 260, 360, 100, kBlue);     // polygon
			// The radius is half the height of 120, so the short sides become half circles with no
			// straight part left.
			s.drawRoundRect(60, 280, 200, 120, 60, kGreen); } },
		{ "stencil", [&] {
			// A pie and a textured circle write 1 into the stencil where they are drawn; stripes drawn only where
			// the stencil equals 1 then show through those two shapes alone.
			s.setDepthStencilState(0x1381381100070000ull);   // stencil on (mode 1), always, replace
			// The reference is set apart from the packed state. It is the value the two shapes
			// write and, further down, the value the stripes are compared with.
			s.setStencilReference(1);
			s.drawPie({ 180, 240 }, 140, 0, float(3 * kPi / 2), kBlue);
			s.drawCircle({ 480, 240 }, 110, true, kWhite);
			s.setDepthStencilState(0x1131131100070000ull);   // stencil on (mode 1), equal, keep
			for (int i = 0; i < 16; ++i)
			{
				const float r[4] = { 0, i * 30.0f, 640, i * 30.0f + 15 };
				s.drawRect(r, kRed);
			}
			// The stencil state and the reference go back before frame() is called, so the stripes
			// have to be drawn with the state in force at their own draw calls.
			s.setDepthStencilState(gpu::Preset::DepthStencil[0]);
			s.setStencilReference(0); } },
		{ "blend-and-raster", [&] {
			// An opaque grey ground, because blend modes that differ in how they use the
			// destination could look alike over black.
			const float base[4] = { 0, 0, 640, 480 }; s.drawRect(base, Color(100, 100, 100, 255));
			for (uint32_t i = 0; i < 6; ++i)
			{
				s.setBlendState(gpu::Preset::Blend[i]);
				// Six bars 80 pixels wide with gaps of 20, one for each blend preset, all in the
				// same translucent colour so that differences come from the preset alone.
				const float r[4] = { 20.0f + i * 100, 40, 100.0f + i * 100, 200 }; s.drawRect(r, Color(200, 60, 30, 160));
			}
			s.setBlendState(gpu::Preset::Blend[0]);
			// Wireframe shows the circle's triangles, so this golden also depends on how the
			// circle is divided up, not just on its outline.
			s.setRasterizerState(gpu::Preset::Raster[5]);   // wireframe
			s.drawCircle({ 320, 340 }, 100, false, kWhite);
			s.setRasterizerState(gpu::Preset::Raster[2]); } },
	};
	for (const auto& row : rows)
	{
		// Starts each family from the same 2D state, so that a picture does not depend on which
		// rows ran before it.
		s.setDefault2DState();
		row.draw();
		ExpectGolden(row.family, E().frame());
	}
}
