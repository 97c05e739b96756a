// The font service without a GPU: start-up registration and its lines, creation checks, metrics frozen for the
// tool's fonts (FreeType 2.12 on Debian 12; GDI's own numbers could not be compared), the layout rules, measuring
// without caching, and writing text into images against a reference made from the same glyph bitmaps.
#include <gtest/gtest.h>
#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include "Base/MemoryReader.hpp"
#include "Common/LogCapture.hpp"
#include "FontTestSupport.hpp"
#include "Image/Image.hpp"
#include "Text/Font.hpp"
#include "Text/FontService.hpp"

using namespace kvo;
using namespace kvo::test;

namespace
{
	// The members are built in the order they are declared and torn down in reverse: the run
	// folder exists before the service opens any relative path, and the service is gone before the
	// log capture and the folder are.
	class FontTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The copy has to come before init, which looks for the fonts under the relative path
			// engine/fonts. Init also succeeds without them, so the wrong order would pass the
			// assertion and only change the faces later tests get.
			CopyEngineFonts();
			ASSERT_TRUE(fonts.init(0));
		}
		// A failed creation is recorded without stopping the test. The returned 0 is the id of the
		// null font, so later calls with it measure that font.
		uint32_t make(const String& family, int32_t size, FontStyle style = FontStyle::Regular)
		{
			const uint32_t id = fonts.create(family, size, style);
			EXPECT_NE(id, 0u) << ToUTF8(family) << " " << size;
			return id;
		}
		// The metrics of a character straight from the font's face, with its bitmap when asked.
		text::GlyphMetrics metrics(uint32_t id, char16_t c, bool mono = false, std::vector<uint8_t>* bits = nullptr)
		{
			// Asking the face directly leaves the font's own glyph store alone, which lets the
			// layout test call this and still expect the store to be empty.
			text::GlyphMetrics m;
			fonts.data(id)->face->glyph(c, mono, m, bits);
			return m;
		}

		InTempDir dir;
		LogCapture log;
		CFont fonts;
	};

	// A background with every channel varying, alpha included.
	Image Background(uint32_t w, uint32_t h)
	{
		Image image(w, h);
		// Alpha runs from 100 to 249, so it is never 0. A pixel with alpha 0 after an overwrite
		// must therefore have been put there by the overwrite.
		for (uint32_t y = 0; y < h; ++y)
			for (uint32_t x = 0; x < w; ++x) image(x, y) = Color(uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(100 + (x + y) % 150));
		return image;
	}

	std::vector<uint8_t> FileBytes(const std::string& path)
	{
		// A path that cannot be opened gives an empty vector, not an error, so the caller has to
		// check what becomes of the bytes.
		std::ifstream in(path, std::ios::binary);
		return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
	}
}

TEST_F(FontTest, MetricsOfTheToolsFontsAreFrozen)
{
	const struct
	{
		const char* name;
		String family;
		int32_t size;
		FontStyle style;
		// The height is twice the size (11 gives 22, 128 gives 256) except for the outline row,
		// whose face is opened four times larger: size 32 gives 256, and its glyph numbers equal
		// those of the plain size 128 row.
		int32_t height, ascent;
		char16_t c;
		text::GlyphMetrics expected;   // box x, y, origin x, y, advance
	} rows[] = {
		{ "default 16 A", Typeface::Default, 16, FontStyle::Regular, 32, 28, u'A', { 20, 23, 0, 23, 21 } },
		{ "default 16 east", Typeface::Default, 16, FontStyle::Regular, 32, 28, u'東', { 30, 30, 1, 27, 32 } },
		{ "default 16 east, monochrome", Typeface::Default, 16, FontStyle::Bitmap, 32, 28, u'東', { 30, 28, 1, 26, 32 } },
		{ "default 16 g", Typeface::Default, 16, FontStyle::Regular, 32, 28, u'g', { 15, 25, 1, 17, 18 } },
		{ "default 32 A", Typeface::Default, 32, FontStyle::Regular, 64, 55, u'A', { 39, 46, 1, 46, 41 } },
		{ "default 32 east", Typeface::Default, 32, FontStyle::Regular, 64, 55, u'東', { 59, 58, 2, 53, 64 } },
		{ "default 128 A", Typeface::Default, 128, FontStyle::Regular, 256, 220, u'A', { 152, 183, 7, 183, 166 } },
		{ "default 128 east", Typeface::Default, 128, FontStyle::Regular, 256, 220, u'東', { 233, 228, 11, 210, 256 } },
		{ "GUI 11 A", Typeface::Medium, 11, FontStyle::Regular, 22, 18, u'A', { 11, 11, 0, 11, 11 } },
		{ "GUI 11 east", Typeface::Medium, 11, FontStyle::Regular, 22, 18, u'東', { 15, 15, 0, 13, 15 } },
		{ "overlay 11 A", u"Meiryo", 11, FontStyle::Regular, 22, 19, u'A', { 14, 16, 0, 16, 14 } },
		{ "overlay 11 east", u"Meiryo", 11, FontStyle::Regular, 22, 19, u'東', { 21, 21, 0, 19, 22 } },
		{ "outline 32 east (four-times font)", Typeface::Default, 32, FontStyle::Outline, 256, 220, u'東', { 233, 228, 11, 210, 256 } },
	};
	for (const auto& row : rows)
	{
		const uint32_t id = make(row.family, row.size, row.style);
		const auto d = fonts.data(id);
		// The font's own flag picks the rendering, so the Bitmap row is measured in monochrome.
		// That matters: the same character is 30 x 28 there and 30 x 30 in the smoothed row.
		const text::GlyphMetrics m = metrics(id, row.c, d->monochrome);
		EXPECT_EQ(fonts.height(id), row.height) << row.name;
		EXPECT_EQ(d->ascent, row.ascent) << row.name;
		// Only the five numbers given in the rows are compared. The rows leave the remaining
		// fields, such as the bitmap size and pitch, unset.
		EXPECT_EQ((std::array{ m.boxX, m.boxY, m.originX, m.originY, m.cellIncX }),
			(std::array{ row.expected.boxX, row.expected.boxY, row.expected.originX, row.expected.originY, row.expected.cellIncX })) << row.name;
	}
}

TEST_F(FontTest, StartUpRegistersTheEngineFontsUnderTheEngineFamilyNames)
{
	// Every engine family opens its own file; "Meiryo" (the null font) resolves to a Japanese face.
	for (const CFont::EngineFont& font : CFont::kEngineFonts)
	{
		const uint32_t id = make(font.family, 16);
		// Comparing paths proves that the family was served by its engine file. A substitute face
		// would also give a non-zero id.
		EXPECT_EQ(fonts.data(id)->face->path(), ToUTF8(font.path)) << ToUTF8(font.family);
	}
	const auto null = fonts.data(0);
	EXPECT_EQ(null->name, u"Meiryo");
	EXPECT_EQ(null->size, 24);
	EXPECT_NE(null->face->path().find("umeplus-p-gothic"), std::string::npos) << null->face->path();
	EXPECT_GT(metrics(0, u'東').bitmapSize, 0u);

	// Each file is read once however many fonts use it.
	const size_t held = fonts.library().heldBytes();
	// Five more sizes in another style must add nothing to the bytes held, which shows that fonts
	// share the file's data.
	for (int32_t size : { 8, 16, 32, 64, 128 }) make(Typeface::Default, size, FontStyle::Bold);
	EXPECT_EQ(fonts.library().heldBytes(), held);

	// Registering the same file again counts as success and leaves only a warning.
	EXPECT_TRUE(fonts.registerFont(String(u"engine/fonts/umeplus-p-gothic.ttf")));
	EXPECT_TRUE(log.contains(LogLevel::Warning, u"フォント \"engine/fonts/umeplus-p-gothic.ttf\" はすでにシステムに登録されています。"));
}

TEST_F(FontTest, DamagedOrMissingEngineFontsAreReportedAndStartUpGoesOn)
{
	const struct
	{
		const char* name;
		// Runs inside the row's own empty folder, before the service starts, and sets up the
		// damage that init will meet.
		std::function<void()> prepare;
		std::vector<std::pair<int32_t, String>> lines;
	} rows[] = {
		{ "both folders missing", [] {}, { { LogLevel::Info, u"標準フォントを使用しません。" }, { LogLevel::Info, u"M+ フォントを使用しません。" } } },
		{ "truncated default font", [] {
				// The M+ folder is left out on purpose, so this row also expects the information
				// line about it besides the failure of the cut file.
				CopyEngineFonts(true, false);
				std::filesystem::resize_file("engine/fonts/umeplus-p-gothic.ttf", 1000);
			},
			{ { LogLevel::Info, u"M+ フォントを使用しません。" },
				{ LogLevel::Fail, u"システムに登録しようとしたフォント \"engine/fonts/umeplus-p-gothic.ttf\" が見つかりませんでした。" } } },
		{ "garbage in a weight's file", [] {
				CopyEngineFonts(false, true);
				// The file keeps its name but holds no font data. Such a file is reported with the
				// same line as one that cannot be found.
				std::ofstream("engine/fonts/mplus/mplus-1p-bold.ttf", std::ios::binary | std::ios::trunc) << std::string(5000, '\x5a');
			},
			{ { LogLevel::Info, u"標準フォントを使用しません。" },
				{ LogLevel::Fail, u"システムに登録しようとしたフォント \"engine/fonts/mplus/mplus-1p-bold.ttf\" が見つかりませんでした。" } } },
	};
	for (const auto& row : rows)
	{
		// A nested run folder hides the good fonts that the fixture copied, as all the paths are
		// relative. It lasts for one row, so damage does not carry over to the next.
		InTempDir inner;
		row.prepare();
		// The capture must exist before init, which writes the lines under test.
		LogCapture lines;
		CFont service;
		ASSERT_TRUE(service.init(0)) << row.name;
		// This finds each line in any order and would miss extra ones. The count after it closes
		// that gap: two expected lines plus one make three.
		for (const auto& [level, text] : row.lines) EXPECT_TRUE(lines.contains(level, text)) << row.name << ": " << ToUTF8(text);
		EXPECT_EQ(lines.count(), row.lines.size() + 1) << row.name;   // and the null font's substitution line (debug)
		// The families fall back on a face that has Japanese.
		const uint32_t id = service.create(Typeface::Default, 16, FontStyle::Regular);
		// An id of 0 would measure with the null font, and the width check below could then pass
		// without the family having worked.
		ASSERT_NE(id, 0u) << row.name;
		EXPECT_GT(service.region(id, u"東面").width, 0) << row.name;
		const uint32_t bold = service.create(Typeface::Bold, 16, FontStyle::Regular);
		EXPECT_GT(service.region(bold, u"東").width, 0) << row.name;
	}
}

TEST_F(FontTest, CreationChecksLogTheirLinesAndFailuresGiveTheNullFont)
{
	const String fail = u"CFont: Font の作成に失敗しました。";
	const String sizeLine = u"Font のサイズは 1 以上 128 以下にしてください。";
	const String longLine = u"フォントの名前が長すぎるため、Font の作成に失敗しました。";
	const struct
	{
		const char* name;
		String family;
		int32_t size;
		// Whether the id is non-zero. An unknown family still counts as created, since another
		// face stands in for it, whereas a bad size or name does not.
		bool created;
		// The rows show the order: the specific reason first, then the general failure line. An
		// empty name is the exception and logs its own line alone.
		std::vector<String> lines;   // fail-level lines in order
	} rows[] = {
		{ "empty name", u"", 16, false, { u"CFont: 空のフォント名です。" } },
		{ "31 code units", String(31, u'x'), 16, true, {} },
		{ "32 code units", String(32, u'x'), 16, false, { longLine, fail } },
		{ "size 0", Typeface::Default, 0, false, { sizeLine, fail } },
		{ "size 1", Typeface::Default, 1, true, {} },
		{ "size 128", Typeface::Default, 128, true, {} },
		{ "size 129", Typeface::Default, 129, false, { sizeLine, fail } },
		{ "a family that does not exist", u"No Such Family", 16, true, {} },
	};
	for (const auto& row : rows)
	{
		// Drops the lines of earlier rows, because the list is compared exactly.
		log.clear();
		const uint32_t id = fonts.create(row.family, row.size, FontStyle::Regular);
		EXPECT_EQ(id != 0, row.created) << row.name;
		std::vector<String> failLines;
		// Other levels are skipped, since a creation that succeeds may still log a substitution.
		for (const LoggedLine& line : log.lines())
			if (line.level == LogLevel::Fail) failLines.push_back(line.text);
		EXPECT_EQ(failLines, row.lines) << row.name;
		// Text still measures (a failure measures with the null font).
		EXPECT_GT(fonts.region(id, u"Aa東").width, 0) << row.name;
	}
}

TEST_F(FontTest, FontsRegisteredFromReadersAreFoundBeforeFontconfigAndGarbageIsRefused)
{
	MemoryReader garbage(std::vector<uint8_t>(4096, 0x33));
	EXPECT_FALSE(fonts.registerFont(garbage));
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"IReader からのフォントのシステム登録に失敗しました。"));
	MemoryReader empty;
	EXPECT_FALSE(fonts.registerFont(empty));

	// A face fontconfig also knows (from fonts-mplus) is taken from the registry, under its name-table family.
	MemoryReader font(FileBytes("/usr/share/fonts/opentype/mplus/Mplus2-Medium.otf"));
	ASSERT_TRUE(fonts.registerFont(font));
	// Clears the failure lines of the refused readers, so that the final count covers only the
	// creation.
	log.clear();
	const uint32_t id = make(u"M PLUS 2 Medium", 16);
	// A face read from memory has no path, so the empty string tells it apart from the installed
	// file of the same family.
	EXPECT_EQ(fonts.data(id)->face->path(), "");
	EXPECT_EQ(log.count(), 0u);
}

TEST_F(FontTest, LayoutFollowsTheLineTabAndBearingRules)
{
	const uint32_t id = make(Typeface::Default, 16);
	const int32_t lh = fonts.height(id);
	const text::GlyphMetrics a = metrics(id, u'A'), g = metrics(id, u'g'), space = metrics(id, u' ');
	// Tab stops lie eight space advances apart, measured from the start of the line.
	const int32_t T = 8 * space.cellIncX;
	ASSERT_GT(T, 0);
	ASSERT_EQ(g.originX, 1);   // so the bearing rules show
	const struct
	{
		const char* name;
		String text;
		// The scaled height is cut to a whole number for each line before the lines are added: 32
		// * 1.5 = 48, and two lines give 96.
		double factor;
		// With the frozen numbers, g has box 15, bearing 1 and advance 18, so "gg" is 18 - 1 + 1 +
		// 15 = 33 wide. A has box 20 and advance 21, so "AA" is 21 + 20 = 41.
		int32_t width, height;
	} rows[] = {
		{ "empty text: one line", u"", 1.0, 0, lh },
		{ "one glyph: its black box", u"g", 1.0, g.boxX, lh },
		{ "the first glyph's left bearing is cancelled; the width ends at the last ink", u"gg", 1.0, g.cellIncX - g.originX + g.originX + g.boxX, lh },
		{ "a trailing line feed adds no line", u"AA\n", 1.0, a.cellIncX + a.boxX, lh },
		{ "a letter, two line feeds and a letter make three lines", u"A\n\nA", 1.0, a.boxX, 3 * lh },
		{ "each line starts at its own bearing", u"g\ng", 1.0, g.boxX, 2 * lh },
		{ "a tab at the start moves a whole stop", u"\t", 1.0, T, lh },
		{ "a tab after text moves to the next stop", u"A\t", 1.0, T, lh },
		{ "a tab exactly at a stop still moves a whole stop", u"        \t", 1.0, 2 * T, lh },
		{ "a glyph after a tab keeps its bearing", u"\tg", 1.0, T + g.originX + g.boxX, lh },
		{ "control characters neither draw nor advance", u"\x01g\x1f\x7f\x9f", 1.0, g.boxX, lh },
		{ "the line height factor scales each line", u"A\nA", 1.5, a.boxX, 2 * int32_t(lh * 1.5) },
	};
	for (const auto& row : rows)
	{
		EXPECT_EQ(fonts.region(id, row.text, row.factor), (Rect2{ 0, 0, row.width, row.height })) << row.name;
	}
	EXPECT_TRUE(fonts.data(id)->glyphs.empty()) << "measuring never caches";
	EXPECT_TRUE(fonts.data(id)->atlas.isEmpty());

	// Leading characters whose pen extent stays within x; a line feed is counted and ends the walk.
	const int32_t two = 2 * a.cellIncX - a.originX;
	// A's advance is 21 and its bearing 0, so two letters reach 42: x = 41 still counts one and x
	// = 42 counts two. The limit is the advance, not the edge of the ink.
	const struct
	{
		String text;
		double x;
		int32_t count;
	} hits[] = {
		{ u"AAAA", 0, 0 }, { u"AAAA", two - 1, 1 }, { u"AAAA", two, 2 }, { u"AAAA", 1000, 4 }, { u"A\nAA", 1000, 2 }, { u"", 10, 0 },
	};
	for (const auto& hit : hits) EXPECT_EQ(fonts.characterIndexAt(id, hit.text, hit.x), hit.count) << ToUTF8(hit.text) << " at " << hit.x;
}

TEST_F(FontTest, CharactersTheFaceLacksAndLoneSurrogatesUseTheFacesGlyphZero)
{
	const uint32_t id = make(Typeface::Medium, 16);   // M PLUS 1 has no Hangul
	const text::GlyphMetrics missing = metrics(id, u'\uAC00'), surrogate = metrics(id, u'\xD800');
	EXPECT_GT(missing.bitmapSize, 0u);
	EXPECT_EQ((std::array{ missing.boxX, missing.boxY, missing.cellIncX }), (std::array{ surrogate.boxX, surrogate.boxY, surrogate.cellIncX }));
	// Each half of the pair is laid out as its own missing glyph, so the width is that of two
	// glyphs. The bearing cancels out, leaving one advance plus one box.
	EXPECT_EQ(fonts.region(id, u"\xD800\xDC00").width, missing.cellIncX - missing.originX + missing.boxX + missing.originX);
}

TEST_F(FontTest, WriteBlendsOnlyInkAndOverwriteReplacesWholeBlackBoxes)
{
	const uint32_t id = make(Typeface::Default, 128);
	const String label = u"+X";
	const Color ink(250, 40, 10, 200);
	const Image before = Background(512, 512);

	// The layout box centred at (256, 256) with integer halves.
	const Rect2 box = fonts.region(id, label);
	const Point2 pos{ 256 - box.width / 2, 256 - box.height / 2 };

	// The reference: each glyph's bitmap placed at the pen, first glyph's bearing cancelled.
	Image blended = before, replaced = before;
	int32_t pen = 0;
	const int32_t ascent = fonts.data(id)->ascent;
	// Marks every pixel of the glyph boxes, inked or not, to check later that overwrite changes
	// nothing outside them.
	std::vector<bool> inBox(512 * 512, false);
	for (const char16_t c : label)
	{
		std::vector<uint8_t> bits;
		const text::GlyphMetrics m = metrics(id, c, false, &bits);
		// A pen of 0 stands for the first glyph. Later glyphs find the pen already advanced and
		// keep their bearing.
		if (pen == 0) pen -= m.originX;
		for (int32_t y = 0; y < m.boxY; ++y)
		{
			for (int32_t x = 0; x < m.boxX; ++x)
			{
				// Coverage comes in steps up to 64 and is scaled to 255: 64 gives 255 and 32 gives
				// 127. Rows are pitch bytes apart, which may be more than the box width.
				const uint32_t k = bits[size_t(y) * m.pitch + x] * 255u / 64u;
				// The ascent puts the baseline below the top of the layout box, and originY goes
				// back up from it: with ascent 220 and originY 183 the bitmap starts 37 rows down.
				const uint32_t px = uint32_t(pos.x + pen + m.originX + x), py = uint32_t(pos.y + ascent - m.originY + y);
				inBox[py * 512 + px] = true;
				// Stored before the zero test, because overwrite also replaces pixels without ink:
				// full coverage gives alpha 200, none gives alpha 0 with the ink's colour.
				replaced(px, py) = Color(ink.r, ink.g, ink.b, uint8_t(k * ink.a / 255));
				if (k == 0) continue;
				// The weight is out of 255 * 255 = 65025. Full coverage gives 200 * 255 = 51000,
				// so red 250 over red 0 becomes 196. The background's alpha is kept.
				const uint32_t K = ink.a * k;
				Color& o = blended(px, py);
				o = Color(uint8_t((ink.r * K + o.r * (65025 - K)) / 65025), uint8_t((ink.g * K + o.g * (65025 - K)) / 65025),
					uint8_t((ink.b * K + o.b * (65025 - K)) / 65025), o.a);
			}
		}
		pen += m.cellIncX;
	}

	Image written = before;
	const Rect2 r = fonts.write(id, written, label, pos, ink);
	// The returned rectangle is the layout box moved to the position, not the extent of the ink.
	EXPECT_EQ(r, (Rect2{ pos.x, pos.y, box.width, box.height }));
	Image overwritten = before;
	fonts.overwrite(id, overwritten, label, pos, ink);
	uint32_t inked = 0;
	for (uint32_t y = 0; y < 512; ++y)
	{
		for (uint32_t x = 0; x < 512; ++x)
		{
			// Asserting stops at the first differing pixel instead of reporting up to 262144 of
			// them.
			ASSERT_EQ(written(x, y), blended(x, y)) << x << ", " << y;
			ASSERT_EQ(overwritten(x, y), replaced(x, y)) << x << ", " << y;
			EXPECT_EQ(written(x, y).a, before(x, y).a);
			if (!inBox[y * 512 + x]) EXPECT_EQ(overwritten(x, y), before(x, y));
			inked += written(x, y) != before(x, y);
		}
	}
	// Guards against a test that passes because nothing was drawn at all.
	EXPECT_GT(inked, 2000u);

	// Clipped at every edge without touching anything outside the image.
	Image small = Background(20, 20);
	// A line of this font is 256 high, so from y = -60 it reaches row 196 and passes both the top
	// and the bottom of the 20 x 20 image.
	fonts.write(id, small, label, { -30, -60 }, ink);
	fonts.overwrite(id, small, label, { 5, 5 }, ink);
}

TEST_F(FontTest, MonochromeFontsWriteFullCoverage)
{
	const uint32_t id = make(Typeface::Default, 16, FontStyle::Bitmap);
	// The unusual alpha of 77 shows whether write leaves the image's alpha alone, even under fully
	// covered pixels.
	Image image(64, 40, Color(0, 0, 0, 77));
	fonts.write(id, image, u"東", { 0, 0 }, Color(255, 255, 255, 255));
	uint32_t white = 0;
	for (uint32_t y = 0; y < 40; ++y)
	{
		for (uint32_t x = 0; x < 64; ++x)
		{
			const Color c = image(x, y);
			// Any grey would mean partial coverage, so each pixel must be either untouched or the
			// full ink colour.
			EXPECT_TRUE(c == Color(0, 0, 0, 77) || c == Color(255, 255, 255, 77)) << x << ", " << y;
			white += c.r == 255;
		}
	}
	EXPECT_GT(white, 100u);
}

TEST_F(FontTest, OutlineGlyphsArePaddedForThePenAndReducedFourToOne)
{
	const uint32_t id = make(Typeface::Default, 32, FontStyle::Outline);
	EXPECT_EQ(fonts.outlineParameters(id).outlineWidth, 1.0);
	// Layout works in final pixels: the four-times face is 256 high, and 256 / 4 = 64.
	EXPECT_EQ(fonts.data(id)->layoutHeight(), 64);
	const struct
	{
		char16_t c;
		// The box is in four-times pixels without padding. Cells are (box + 4 + 3) / 4 in whole
		// numbers: 233 gives 240 / 4 = 60, and 183 gives 190 / 4 = 47.
		int32_t box[2], cells[2];
	} rows[] = {
		{ u'東', { 233, 228 }, { 60, 58 } },   // 240 x 232 before the reduction
		{ u'面', { 216, 221 }, { 55, 57 } },
		{ u'A', { 152, 183 }, { 39, 47 } },
	};
	for (const auto& row : rows)
	{
		text::GlyphMetrics m;
		text::OutlineCells cells;
		ASSERT_TRUE(fonts.data(id)->face->outlineGlyph(row.c, 4, m, cells));
		EXPECT_EQ((std::array{ m.boxX, m.boxY, cells.width, cells.height }), (std::array{ row.box[0], row.box[1], row.cells[0], row.cells[1] }));
		// Every cell splits into background, fill and outline.
		uint32_t filled = 0, outlined = 0;
		for (size_t k = 0; k < cells.background.size(); ++k)
		{
			EXPECT_LE(cells.background[k] / 16 + cells.fill[k] + cells.outline[k], 255u);
			// Three shares of 255, each cut to a whole number, can lose at most 2 together, hence
			// the lower bound of 253. The background share is kept 16 times finer than the others.
			EXPECT_GE(cells.background[k] / 16 + cells.fill[k] + cells.outline[k], 253u);
			filled += cells.fill[k] == 255;
			outlined += cells.outline[k] >= 128;
		}
		EXPECT_GT(filled, 20u);
		EXPECT_GT(outlined, 20u);
	}
	// The pen width of a glyph box: 37 x 50 at P = 4 pads to 44 x 56, so 11 x 14.
	EXPECT_EQ((37 + 4 + 3) / 4, 11);
	EXPECT_EQ((50 + 4 + 3) / 4, 14);
}

TEST_F(FontTest, OutlineWriteKeepsBackgroundAndAlphaAndOverwriteMakesItTransparent)
{
	const uint32_t id = make(Typeface::Default, 32, FontStyle::Outline);
	const Image before = Background(160, 100);
	Image written = before, overwritten = before;
	const Rect2 r = fonts.write(id, written, u"東A", { 4, 4 }, Color(255, 255, 255, 255));
	fonts.overwrite(id, overwritten, u"東A", { 4, 4 }, Color(255, 255, 255, 255));
	EXPECT_EQ(r.height, 64);
	uint32_t white = 0, black = 0, transparent = 0;
	for (uint32_t y = 0; y < before.height(); ++y)
	{
		for (uint32_t x = 0; x < before.width(); ++x)
		{
			EXPECT_EQ(written(x, y).a, before(x, y).a);
			// The background holds no white pixel and a single black one, at (0, 0), so these two
			// counts measure the drawn fill and outline.
			white += written(x, y) == Color(255, 255, 255, before(x, y).a);
			black += written(x, y) == Color(0, 0, 0, before(x, y).a);
			// Both conditions are needed: the pixel was changed, and it ended fully transparent.
			// These are the cells of a glyph box that neither fill nor outline touches.
			if (overwritten(x, y) != before(x, y) && overwritten(x, y).a == 0)
			{
				++transparent;
				EXPECT_EQ(written(x, y), before(x, y)) << "pure background is left alone by write";
			}
		}
	}
	EXPECT_GT(white, 300u);
	EXPECT_GT(black, 100u);
	EXPECT_GT(transparent, 50u);
}
