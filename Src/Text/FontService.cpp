// The font service: registration, creation, glyph atlases, layout, drawing and writing into images.
#include "Text/FontService.hpp"

#include <algorithm>
#include <filesystem>
#include "Base/IReader.hpp"
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/Interfaces/IKelvoTexture.hpp"
#include "Core/KelvoEngine.hpp"
#include "Image/Image.hpp"

namespace kvo
{
	// Each path is registered if it exists and gets the name beside it as an alias, whatever its
	// own name table says. Entry 0 is also the one whose absence init logs by itself.
	const CFont::EngineFont CFont::kEngineFonts[8] = {
		{ u"UmePlus P Gothic", u"engine/fonts/umeplus-p-gothic.ttf" },
		{ u"M+ 1p thin", u"engine/fonts/mplus/mplus-1p-thin.ttf" },
		{ u"M+ 1p light", u"engine/fonts/mplus/mplus-1p-light.ttf" },
		{ u"M+ 1p regular", u"engine/fonts/mplus/mplus-1p-regular.ttf" },
		{ u"M+ 1p medium", u"engine/fonts/mplus/mplus-1p-medium.ttf" },
		{ u"M+ 1p bold", u"engine/fonts/mplus/mplus-1p-bold.ttf" },
		{ u"M+ 1p heavy", u"engine/fonts/mplus/mplus-1p-heavy.ttf" },
		{ u"M+ 1p black", u"engine/fonts/mplus/mplus-1p-black.ttf" },
	};

	namespace
	{
		// Code units without a glyph or advance (line feed and tab have their own rules).
		bool IsControl(const char16_t c) { return c < 32 || (c >= 127 && c <= 159); }

		// The error_code overload turns a file system error into false instead of an exception.
		bool Exists(const char16_t* path)
		{
			std::error_code error;
			return std::filesystem::exists(std::filesystem::path(ToUTF8(path)), error);
		}

		// The layout walk shared by measuring, drawing and writing: tabs to the next multiple of the stop width,
		// line feeds back to the line start, the first glyph of a line with its left bearing cancelled, and the
		// width up to the last inked glyph's right edge (or, with `fixedExtra` >= 0, the pen plus that extra).
		// glyphFor(c) gives the glyph of a character; onGlyph(index, c, glyph, pen, lineY) sees each glyph at
		// its pen position before the advance.
		struct LayoutSize
		{
			int32_t width = 0;
			int32_t height = 0;
		};

		// For each glyph, glyphFor and onGlyph are called directly after one another. The image
		// writers depend on this, because they hand over the rendered bitmap through variables
		// that hold one glyph at a time.
		template <class GlyphFor, class OnGlyph>
		LayoutSize Layout(StringView text, const int32_t lineHeight, const int32_t tab, GlyphFor&& glyphFor, OnGlyph&& onGlyph,
			const int32_t fixedExtra = -1)
		{
			int32_t pen = 0, lineY = 0, lines = 1, rightBearing = 0, width = 0;
			for (size_t i = 0; i < text.size(); ++i)
			{
				const char16_t c = text[i];
				if (c == u'\n')
				{
					pen = 0;
					lineY += lineHeight;
					// A line feed at the very end does not add a line to the height: "a\n" is one
					// line high, "a\n\nb" three.
					if (i + 1 < text.size()) ++lines;
					continue;
				}
				if (c == u'\t')
				{
					// Goes to the next stop even from a stop: with tabs of 64, a pen at 70 or at
					// 64 moves to 128. The double modulo serves a negative pen, which a cancelled
					// bearing can leave: -3 moves to 0.
					if (tab > 0) pen += tab - (((pen % tab) + tab) % tab);
					width = std::max(width, pen);
					continue;
				}
				if (IsControl(c)) continue;
				const Glyph g = glyphFor(c);
				// The test is on the pen, not on a start-of-line flag. With a bearing of 1 the pen
				// becomes -1, and the ink, placed at pen + bearing, starts at 0.
				if (pen == 0) pen -= g.bearingX;
				// Advance 12, width 9 and bearing 1 leave 2, so a single such glyph measures -1 +
				// 12 - 2 = 9. A glyph without ink leaves the value as it was, so a trailing space
				// still widens the line by its advance.
				if (g.bitmapSize > 0) rightBearing = g.advance - g.width - g.bearingX;
				onGlyph(i, c, g, pen, lineY);
				pen += g.advance;
				width = std::max(width, fixedExtra >= 0 ? pen + fixedExtra : pen - rightBearing);
			}
			// Empty text still has the height of one line.
			return { width, lines * lineHeight };
		}

		// Truncates after the multiplication: a height of 25 with a factor of 1.1 gives 27.
		int32_t LineHeight(const FontData& font, const double factor) { return int32_t(font.layoutHeight() * factor); }

		IKelvoTexture* Textures() { return KelvoEngine::GetTexture(); }
	}

	CFont::CFont()
		: m_fonts(u"Font"), m_owner(this)
	{
	}

	CFont::~CFont()
	{
		// Fonts (their atlases and faces) go before the registry.
		m_fonts.clear();
	}

	// Missing engine fonts are only logged. The one thing that makes this fail is a null font that
	// cannot be created, and it is created last so that the engine fonts are already known.
	bool CFont::init(const NativeWindowHandle window)
	{
		m_window = window;
		if (!Exists(kEngineFonts[0].path)) Log::Write(LogLevel::Info, u"標準フォントを使用しません。");
		{
			std::error_code error;
			if (!std::filesystem::is_directory("engine/fonts/mplus", error)) Log::Write(LogLevel::Info, u"M+ フォントを使用しません。");
		}
		for (const EngineFont& font : kEngineFonts)
		{
			// The file must be registered before the alias, since addAlias looks the path up among
			// the known files.
			if (Exists(font.path) && registerFont(String(font.path))) m_library.addAlias(font.family, font.path);
		}
		std::shared_ptr<FontData> null = makeData(u"Meiryo", 24, FontStyle::Regular);
		if (!null->valid)
		{
			Log::Write(LogLevel::Fail, u"CFont: Null Font の作成に失敗しました。");
			return false;
		}
		m_fonts.addNull(std::move(null));
		return true;
	}

	bool CFont::registerFont(IReader& reader)
	{
		std::vector<uint8_t> bytes;
		if (reader.isOpened())
		{
			uint8_t chunk[65536];
			for (;;)
			{
				const int64_t n = reader.read(chunk, sizeof(chunk));
				// Zero and negative counts both end the reading.
				if (n <= 0) break;
				bytes.insert(bytes.end(), chunk, chunk + n);
			}
		}
		// A reader that is not open leaves `bytes` empty and takes the same failure path as data
		// FreeType rejects.
		if (bytes.empty() || !m_library.registerMemory(std::move(bytes)))
		{
			Log::Write(LogLevel::Fail, u"IReader からのフォントのシステム登録に失敗しました。");
			return false;
		}
		return true;
	}

	bool CFont::registerFont(const String& path)
	{
		// Repeating a registration warns but returns true. Only successes are stored in
		// m_registered, so a path that failed can be tried again.
		if (m_registered.count(path))
		{
			Log::Write(LogLevel::Warning, u"フォント \"" + path + u"\" はすでにシステムに登録されています。");
			return true;
		}
		if (!m_library.registerFile(path))
		{
			Log::Write(LogLevel::Fail, u"システムに登録しようとしたフォント \"" + path + u"\" が見つかりませんでした。");
			return false;
		}
		m_registered.insert(path);
		return true;
	}

	// Never returns null. A failure is a FontData whose `valid` is not set, which callers must
	// check before they use the font.
	std::shared_ptr<FontData> CFont::makeData(const String& name, const int32_t size, const FontStyle style)
	{
		auto data = std::make_shared<FontData>();
		if (name.size() >= 32)
		{
			Log::Write(LogLevel::Fail, u"フォントの名前が長すぎるため、Font の作成に失敗しました。");
			return data;
		}
		if (size < 1 || size > 128)
		{
			Log::Write(LogLevel::Fail, u"Font のサイズは 1 以上 128 以下にしてください。");
			return data;
		}
		// The tests below read values 0 to 7 as three bits: 1 for bold, 2 for italic, 4 for
		// monochrome. A 6 is thus italic and monochrome.
		const int32_t s = int32_t(style);
		const bool outline = style == FontStyle::Outline;
		const bool bold = s == 1 || s == 3 || s == 5 || s == 7;
		const bool italic = s == 2 || s == 3 || s == 6 || s == 7;
		// The family ends at an embedded zero, as a C string would.
		const String family = name.substr(0, name.find(u'\0'));
		// Outline fonts are opened four times larger because their glyphs are reduced 4 to 1: size
		// 24 opens at 192 instead of 48. Their height and ascent stay in the large scale, hence
		// the divisions by 4 in the outline code.
		data->face = m_library.open(family, outline ? size * 8 : size * 2, bold, italic);
		if (!data->face) return data;
		data->height = data->face->height();
		data->ascent = data->face->ascent();
		data->atlasWidth = 1024;
		// Only the starting height; cacheText makes the atlas taller when it fills up.
		data->atlasHeight = size <= 16 ? 160 : size <= 32 ? 256 : size <= 64 ? 384 : 512;
		data->name = name;
		data->size = size;
		data->style = style;
		data->monochrome = s >= 4 && s <= 7;
		data->isOutline = outline;
		data->valid = true;
		return data;
	}

	// Returns 0 on failure, whether the name is empty, makeData rejects the name or size, or no
	// face can be opened.
	uint32_t CFont::create(const String& name, const int32_t size, const FontStyle style)
	{
		if (name.empty())
		{
			Log::Write(LogLevel::Fail, u"CFont: 空のフォント名です。");
			return 0;
		}
		std::shared_ptr<FontData> data = makeData(name, size, style);
		if (!data->valid)
		{
			Log::Write(LogLevel::Fail, u"CFont: Font の作成に失敗しました。");
			return 0;
		}
		return m_fonts.add(std::move(data));
	}

	void CFont::release(const uint32_t id) { m_fonts.erase(id); }

	String CFont::name(const uint32_t id) const
	{
		const auto d = m_fonts.get(id);
		return d ? d->name : String();
	}

	int32_t CFont::size(const uint32_t id) const
	{
		const auto d = m_fonts.get(id);
		return d ? d->size : 0;
	}

	FontStyle CFont::style(const uint32_t id) const
	{
		const auto d = m_fonts.get(id);
		return d ? d->style : FontStyle::Regular;
	}

	int32_t CFont::height(const uint32_t id) const
	{
		const auto d = m_fonts.get(id);
		return d ? d->height : 0;
	}

	OutlineParameters CFont::outlineParameters(const uint32_t id) const
	{
		const auto d = m_fonts.get(id);
		return d ? d->outline : OutlineParameters{};
	}

	void CFont::setOutlineParameters(const uint32_t id, const OutlineParameters& parameters)
	{
		// Ignored once an atlas exists, because cached outline glyphs already contain the colours
		// and the pen width.
		if (const auto d = m_fonts.get(id); d && d->atlas.isEmpty()) d->outline = parameters;
	}

	// ---- Glyph cache

	bool CFont::createAtlas(FontData& font, const int32_t height)
	{
		IKelvoTexture* textures = Textures();
		if (!textures) return false;
		// Outline glyphs carry two colours and need RGBA; the others store coverage alone and are
		// coloured when drawn.
		const uint32_t id = textures->createDynamic(font.atlasWidth, height, nullptr, 0, 0,
			font.isOutline ? TextureFormat::R8G8B8A8_Unorm : TextureFormat::A8_Unorm);
		// On failure the font keeps its previous atlas and height, so glyphs cached so far can
		// still be drawn.
		if (id == 0) return false;
		font.atlas = Texture(id);
		font.atlasHeight = height;
		return true;
	}

	bool CFont::cache(const uint32_t id, const StringView text)
	{
		const auto d = m_fonts.get(id);
		return d && d->valid && cacheText(*d, text);
	}

	// Creates the atlas on first use, then repeats the pass until the whole text fits, the atlas
	// can no longer grow or a glyph fails.
	bool CFont::cacheText(FontData& font, const StringView text)
	{
		if (!font.face) return false;
		if (font.atlas.isEmpty() && !createAtlas(font, font.atlasHeight))
		{
			font.atlasAtLimit = true;
			return false;
		}
		for (;;)
		{
			const Pass pass = font.isOutline ? cacheOutlinePass(font, text) : cachePass(font, text);
			if (pass == Pass::Done) return true;
			if (pass == Pass::Failed || font.atlasAtLimit) return false;
			// Full: a taller atlas replaces the old one and every glyph is cached again when next needed. The
			// texture service refuses sizes beyond the device's limit; from then on the atlas stays as it is.
			const int32_t taller = font.atlasHeight + font.atlasHeight / 2;
			// Grows by half each time: 160, 240, 360 and so on.
			if (!createAtlas(font, taller))
			{
				font.atlasAtLimit = true;
				return false;
			}
			// Cached positions refer to the old texture, so they are dropped together with the
			// packing state, but only once the new atlas exists. The next pass starts the text
			// again from its first character.
			font.glyphs.clear();
			font.penX = 0;
			font.rowY = 0;
		}
	}

	// Packs glyphs from left to right in rows one font height apart. penX and rowY live in the
	// font, so a later call goes on where this one stopped.
	CFont::Pass CFont::cachePass(FontData& font, const StringView text)
	{
		IKelvoTexture* textures = Textures();
		const bool mono = font.monochrome;
		for (const char16_t c : text)
		{
			if (font.glyphs.count(c)) continue;
			text::GlyphMetrics m;
			const bool ok = !IsControl(c) && font.face->glyph(c, mono, m, &m_buffer);
			// Characters without ink, or that fail to render, get an entry with bitmapSize 0. They
			// take no atlas space, keep whatever advance was reported and are not rendered again.
			if (!ok || m.bitmapSize == 0)
			{
				if (IsControl(c)) m = {};
				font.glyphs.emplace(c, Glyph{ font.penX + m.originX, font.rowY + font.ascent - m.originY, m.boxX, m.boxY,
					font.ascent - m.originY, 0, m.cellIncX, m.originX });
				continue;
			}
			// penX is moved so that penX + originX is the left edge of the ink. A row starts at x
			// = 0; a box 10 wide there leaves penX at 11 and the next box starts at 13, three
			// columns clear of it.
			font.penX = font.penX == 0 ? -m.originX : font.penX - m.originX + 2;
			if (font.atlasWidth < m.originX + m.boxX + font.penX)
			{
				font.penX = -m.originX;
				font.rowY += font.height;
			}
			const int32_t x = font.penX + m.originX, y = font.ascent + font.rowY - m.originY;
			// Returned before the glyph is stored, so it is still missing when the pass runs again
			// on a taller atlas.
			if (font.atlasHeight < y + m.boxY) return Pass::Full;
			font.penX += m.originX + m.boxX + 1;
			if (x < 0 || x >= font.atlasWidth || y < 0 || y >= font.atlasHeight) return Pass::Failed;
			font.glyphs.emplace(c, Glyph{ x, y, m.boxX, m.boxY, font.ascent - m.originY, int32_t(m.bitmapSize), m.cellIncX, m.originX });
			if (!textures || !textures->mapFont(font.atlas.id(), Rect2{ x, y, m.boxX, m.boxY }, m_buffer.data(), m.pitch, mono ? 1 : 6))
			{
				return Pass::Failed;
			}
		}
		return Pass::Done;
	}

	// Same packing as cachePass, with origin, ascent and row height divided by 4. The size comes
	// from `cells`, which is already in final pixels and includes the pen width.
	CFont::Pass CFont::cacheOutlinePass(FontData& font, const StringView text)
	{
		IKelvoTexture* textures = Textures();
		const int32_t P = font.penWidth();
		const OutlineParameters& op = font.outline;
		for (const char16_t c : text)
		{
			if (font.glyphs.count(c)) continue;
			text::GlyphMetrics m;
			text::OutlineCells cells;
			const bool ok = !IsControl(c) && font.face->outlineGlyph(c, P, m, cells);
			const int32_t ox = m.originX / 4;
			if (!ok || m.bitmapSize == 0)
			{
				if (IsControl(c)) m = {};
				font.glyphs.emplace(c, Glyph{ m.originX / 4 + font.penX, font.ascent / 4 + font.rowY - m.originY / 4, m.boxX / 4, m.boxY / 4,
					font.ascent / 4 - m.originY / 4, 0, m.cellIncX / 4, m.originX / 4 });
				continue;
			}
			const int32_t w = cells.width, h = cells.height;
			font.penX = font.penX == 0 ? -ox : font.penX - ox + 2;
			if (font.atlasWidth < ox + w + font.penX)
			{
				font.penX = -ox;
				font.rowY += font.height / 4;
			}
			const int32_t x = ox + font.penX, y = font.ascent / 4 + font.rowY - m.originY / 4;
			if (font.atlasHeight < y + h) return Pass::Full;
			font.penX += ox + w + 1;
			if (x < 0 || x >= font.atlasWidth || y < 0 || y >= font.atlasHeight) return Pass::Failed;
			Image image{ uint32_t(w), uint32_t(h) };
			for (int32_t i = 0; i < h; ++i)
			{
				for (int32_t j = 0; j < w; ++j)
				{
					const size_t k = size_t(i) * w + j;
					const uint32_t S = cells.background[k], F = cells.fill[k], O = cells.outline[k];
					Color& px = image(uint32_t(j), uint32_t(i));
					// One background pixel adds 255, so below 16 means that the block has none.
					// Fill and outline are then mixed by their shares: 4 fill and 12 outline
					// pixels give F = 63 and O = 191.
					if (S < 16)
					{
						px = Color(uint8_t((F * op.innerColor.r + O * op.outlineColor.r) / 255), uint8_t((F * op.innerColor.g + O * op.outlineColor.g) / 255),
							uint8_t((F * op.innerColor.b + O * op.outlineColor.b) / 255), uint8_t((F * op.innerColor.a + O * op.outlineColor.a) / 255));
					}
					else
					{
						// A block touching the background takes the pure outline colour, even if
						// some fill lies in it, and fades by alpha: S = 2040, half the block,
						// gives 255 - 127 = 128 at full outline alpha.
						px = Color(op.outlineColor.r, op.outlineColor.g, op.outlineColor.b, uint8_t((255 - S / 16) * op.outlineColor.a / 255));
					}
				}
			}
			font.glyphs.emplace(c, Glyph{ x, y, w, h, font.ascent / 4 - m.originY / 4, int32_t(m.bitmapSize), m.cellIncX / 4, ox });
			if (!textures || !textures->mapOutlineFont(font.atlas.id(), Rect2{ x, y, w, h }, image)) return Pass::Failed;
		}
		return Pass::Done;
	}

	// Measures without touching the atlas or storing the result, so text can be measured before
	// anything is cached. Unless the glyph came from the cache, its atlas position is 0, 0 and
	// means nothing.
	Glyph CFont::measure(FontData& font, const char16_t c) const
	{
		if (const auto it = font.glyphs.find(c); it != font.glyphs.end()) return it->second;
		if (IsControl(c) || !font.face) return {};
		text::GlyphMetrics m;
		if (!font.face->glyph(c, font.monochrome && !font.isOutline, m, nullptr)) return {};
		if (!font.isOutline) return Glyph{ 0, 0, m.boxX, m.boxY, font.ascent - m.originY, int32_t(m.bitmapSize), m.cellIncX, m.originX };
		if (m.bitmapSize == 0) return Glyph{ 0, 0, m.boxX / 4, m.boxY / 4, font.ascent / 4 - m.originY / 4, 0, m.cellIncX / 4, m.originX / 4 };
		const int32_t P = font.penWidth();
		// Repeats the size outlineGlyph arrives at without the cost of stroking: a box 21 wide
		// with P = 8 gives 32 / 4 = 8, the same as W4 / 4.
		return Glyph{ 0, 0, (m.boxX + P + 3) / 4, (m.boxY + P + 3) / 4, font.ascent / 4 - m.originY / 4, int32_t(m.bitmapSize), m.cellIncX / 4, m.originX / 4 };
	}

	// Eight space advances. This is 0 when the space has no advance, which is why the tab code
	// tests for a positive width.
	int32_t CFont::tabWidth(FontData& font) const { return 8 * measure(font, u' ').advance; }

	// ---- Layout and drawing

	Rect2 CFont::region(const uint32_t id, const String& text, const double lineHeight) const
	{
		const auto d = m_fonts.get(id);
		// Measures with an onGlyph that does nothing, so neither an atlas nor the sprite service
		// is needed.
		if (!d) return {};
		const LayoutSize size = Layout(text, LineHeight(*d, lineHeight), tabWidth(*d),
			[&](char16_t c) { return measure(*d, c); }, [](size_t, char16_t, const Glyph&, int32_t, int32_t) {});
		return { 0, 0, size.width, size.height };
	}

	// Advances the pen as Layout does until it passes x, then steps back to the character that
	// crossed it. With three advances of 10, x = 15 gives 1 and x = 35 gives 3, the length.
	int32_t CFont::characterIndexAt(const uint32_t id, const String& text, const double x) const
	{
		const auto d = m_fonts.get(id);
		if (!d) return 0;
		const int32_t tab = tabWidth(*d);
		int32_t count = 0, pen = 0;
		double extent = 0;
		for (const char16_t c : text)
		{
			if (extent > x) break;
			++count;
			// Only the first line is searched. If x lies beyond it, the result counts the line
			// feed too.
			if (c == u'\n') break;
			if (c == u'\t')
			{
				if (tab > 0) pen += tab - (((pen % tab) + tab) % tab);
			}
			else if (!IsControl(c))
			{
				const Glyph g = measure(*d, c);
				if (pen == 0) pen -= g.bearingX;
				pen += g.advance;
			}
			extent = pen;
		}
		return extent > x && count != 0 ? count - 1 : count;
	}

	RectF CFont::drawText(FontData& font, const String& text, const double x, const double y, const Color color, const double lineHeight,
		const GlyphDrawCallback* callback)
	{
		const int32_t lh = LineHeight(font, lineHeight);
		// Must come before the atlas size is read below: caching may replace the atlas by a taller
		// one, and texture coordinates from the old height would be wrong. A failure does not stop
		// the drawing; glyphs already cached still appear.
		cacheText(font, text);
		IKelvoSprite* sprite = KelvoEngine::GetSprite();
		const int32_t tab = tabWidth(font);
		const float W = float(font.atlasWidth), H = float(font.atlasHeight);
		const int32_t length = int32_t(text.size());
		const LayoutSize size = Layout(text, lh, tab,
			[&](char16_t c) {
				const auto it = font.glyphs.find(c);
				return it != font.glyphs.end() ? it->second : font.glyphs.emplace(c, Glyph{}).first->second;
			},
			[&](size_t index, char16_t c, const Glyph& g, int32_t pen, int32_t lineY) {
				// Glyphs without ink do not reach the callback. The index it sees is the position
				// in the text, so it can jump over spaces and line feeds.
				if (g.bitmapSize <= 0 || !sprite) return;
				GlyphDrawRecord r;
				r.character = c;
				r.index = int32_t(index);
				r.length = length;
				r.x = x + pen + g.bearingX;
				r.y = y + lineY + g.offsetY;
				r.color = color;
				r.source = Rect2{ g.x, g.y, g.width, g.height };
				// Position, source rectangle, colour and visibility are read back from the record
				// afterwards, so the callback's changes to them take effect. The layout is not
				// affected by them.
				if (callback) (*callback)(r);
				if (!r.visible) return;
				// Texture coordinates are fractions of the atlas: x = 256 in a width of 1024 is
				// 0.25.
				const float uv[4] = { r.source.x / W, r.source.y / H, (r.source.x + r.source.width) / W, (r.source.y + r.source.height) / H };
				sprite->drawTexturedQuad(font.atlas, float(r.x), float(r.y), float(r.x + r.source.width), float(r.y + r.source.height), uv, r.color);
			});
		return { x, y, double(size.width), double(size.height) };
	}

	RectF CFont::draw(const uint32_t id, const String& text, const double x, const double y, const Color color, const double lineHeight)
	{
		const auto d = m_fonts.get(id);
		if (!d) return { x, y, 0, 0 };
		return drawText(*d, text, x, y, color, lineHeight, nullptr);
	}

	void CFont::drawPerGlyph(const uint32_t id, const String& text, const double x, const double y, const Color color, const double lineHeight,
		const GlyphDrawCallback& callback)
	{
		// An empty callback is passed on as null, because drawText calls whatever pointer it gets.
		if (const auto d = m_fonts.get(id)) drawText(*d, text, x, y, color, lineHeight, callback ? &callback : nullptr);
	}

	TextureRegion CFont::glyphTexture(const uint32_t id, const char16_t character)
	{
		const auto d = m_fonts.get(id);
		if (!d) return {};
		cacheText(*d, StringView(&character, 1));
		if (IsControl(character)) return d->atlas(0, 0, 0, 0);
		const auto it = d->glyphs.find(character);
		const Glyph g = it != d->glyphs.end() ? it->second : d->glyphs.emplace(character, Glyph{}).first->second;
		// Without ink the region is as wide as the advance and has no height, so the caller can
		// still learn how far to move on.
		if (g.bitmapSize <= 0) return d->atlas(g.x, g.y, g.advance, 0);
		return d->atlas(g.x, g.y, g.width, g.height);
	}

	// ---- Writing into images

	Rect2 CFont::write(const uint32_t id, Image& image, const String& text, const Point2 pos, const Color color, const double lineHeight)
	{
		const auto d = m_fonts.get(id);
		if (!d) return { pos.x, pos.y, 0, 0 };
		// The last argument separates the two public calls: write blends into the image, overwrite
		// replaces its pixels.
		return d->isOutline ? writeOutline(*d, image, text, pos, color, lineHeight, false) : writeText(*d, image, text, pos, color, lineHeight, false);
	}

	Rect2 CFont::overwrite(const uint32_t id, Image& image, const String& text, const Point2 pos, const Color color, const double lineHeight)
	{
		const auto d = m_fonts.get(id);
		if (!d) return { pos.x, pos.y, 0, 0 };
		return d->isOutline ? writeOutline(*d, image, text, pos, color, lineHeight, true) : writeText(*d, image, text, pos, color, lineHeight, true);
	}

	// Renders each glyph anew into m_buffer and does not use the atlas, so writing works without a
	// texture service.
	Rect2 CFont::writeText(FontData& font, Image& image, const String& text, const Point2 pos, const Color color, const double lineHeight,
		const bool replace)
	{
		const int32_t lh = LineHeight(font, lineHeight);
		const int32_t tab = tabWidth(font);
		const bool mono = font.monochrome;
		text::GlyphMetrics m;
		const int32_t W = int32_t(image.width()), H = int32_t(image.height());
		const LayoutSize size = Layout(text, lh, tab,
			[&](char16_t c) {
				// Fills m and m_buffer for the onGlyph call that follows at once. A failed glyph
				// becomes all zero, without ink or advance.
				if (!font.face || !font.face->glyph(c, mono, m, &m_buffer)) m = {};
				return Glyph{ 0, 0, m.boxX, m.boxY, font.ascent - m.originY, int32_t(m.bitmapSize), m.cellIncX, m.originX };
			},
			[&](size_t, char16_t, const Glyph& g, int32_t pen, int32_t lineY) {
				if (g.bitmapSize <= 0) return;
				const int32_t left = pos.x + pen + m.originX, top = pos.y + lineY + font.ascent - m.originY;
				// Clips to the image by starting inside the glyph: a top of -3 begins at its row
				// 3, which lands on image row 0.
				for (int32_t gy = std::max(0, -top); gy < m.boxY && top + gy < H; ++gy)
				{
					const uint8_t* row = m_buffer.data() + size_t(gy) * m.pitch;
					for (int32_t gx = std::max(0, -left); gx < m.boxX && left + gx < W; ++gx)
					{
						// Brings both formats to 0..255: a mono bit gives 0 or 255, a gray level
						// of 32 gives 127 and 64 gives 255.
						const uint32_t k = mono ? ((row[gx >> 3] & (0x80 >> (gx & 7))) ? 255u : 0u) : row[gx] * 255u / 64u;
						Color& px = image(uint32_t(left + gx), uint32_t(top + gy));
						if (replace)
						{
							// Replacement also writes the uncovered pixels of the glyph's box,
							// which become fully transparent.
							px = Color(color.r, color.g, color.b, uint8_t(k * color.a / 255));
						}
						else if (k > 0)
						{
							// Coverage times alpha, at most 255 * 255 = 65025, which is the
							// divisor of the blend. Alpha 128 at full coverage gives 32640, about
							// half. The image's own alpha is left alone.
							const uint32_t K = color.a * k;
							px.r = uint8_t((color.r * K + px.r * (65025 - K)) / 65025);
							px.g = uint8_t((color.g * K + px.g * (65025 - K)) / 65025);
							px.b = uint8_t((color.b * K + px.b * (65025 - K)) / 65025);
						}
					}
				}
			});
		return { pos.x, pos.y, size.width, size.height };
	}

	Rect2 CFont::writeOutline(FontData& font, Image& image, const String& text, const Point2 pos, const Color color, const double lineHeight,
		const bool replace)
	{
		const int32_t lh = LineHeight(font, lineHeight);
		const int32_t tab = tabWidth(font);
		const int32_t P = font.penWidth();
		const OutlineParameters& op = font.outline;
		text::GlyphMetrics m;
		text::OutlineCells cells;
		const int32_t W = int32_t(image.width()), H = int32_t(image.height());
		// Passes P / 4 as the fixed extra, so the width is the pen plus that amount and the right
		// bearing is not trimmed as it is for plain text.
		const LayoutSize size = Layout(text, lh, tab,
			[&](char16_t c) {
				if (!font.face || !font.face->outlineGlyph(c, P, m, cells)) m = {};
				// After ink the pen advances by the rounded-up quarter of the cell advance.
				const bool ink = m.bitmapSize > 0;
				return Glyph{ 0, 0, ink ? cells.width : m.boxX / 4, ink ? cells.height : m.boxY / 4, font.ascent / 4 - m.originY / 4,
					int32_t(m.bitmapSize), ink ? (m.cellIncX + 3) / 4 : m.cellIncX / 4, m.originX / 4 };
			},
			[&](size_t, char16_t, const Glyph& g, int32_t pen, int32_t lineY) {
				if (g.bitmapSize <= 0) return;
				// m is in the fourfold scale and is divided here, while `cells` is already in
				// image pixels.
				const int32_t left = pos.x + pen + m.originX / 4, top = pos.y + lineY + font.ascent / 4 - m.originY / 4;
				for (int32_t gy = std::max(0, -top); gy < cells.height && top + gy < H; ++gy)
				{
					for (int32_t gx = std::max(0, -left); gx < cells.width && left + gx < W; ++gx)
					{
						const size_t k = size_t(gy) * cells.width + gx;
						const int64_t S = cells.background[k], F = cells.fill[k], O = cells.outline[k];
						Color& px = image(uint32_t(left + gx), uint32_t(top + gy));
						const auto mix = [&](uint8_t inner, uint8_t outer) { return F * inner + O * outer; };
						if (replace)
						{
							// True only for S = 4080, a block that is all background. A single
							// covered pixel gives 3825 / 16 = 239.
							if (S / 16 == 255)
							{
								px = Color(uint8_t(color.r * op.outlineColor.r / 255), uint8_t(color.g * op.outlineColor.g / 255),
									uint8_t(color.b * op.outlineColor.b / 255), 0);
							}
							else
							{
								// The mix is weighted by coverage out of 255 and then multiplied
								// by the text colour out of 255, hence the division by 65025.
								px = Color(uint8_t(color.r * mix(op.innerColor.r, op.outlineColor.r) / 65025),
									uint8_t(color.g * mix(op.innerColor.g, op.outlineColor.g) / 65025),
									uint8_t(color.b * mix(op.innerColor.b, op.outlineColor.b) / 65025),
									uint8_t(color.a * mix(op.innerColor.a, op.outlineColor.a) / 65025));
							}
						}
						else if (S / 16 != 255)
						{
							// Coverage times text alpha, at most 65025. The old pixel keeps the
							// rest of that weight.
							const int64_t A = (255 - S / 16) * color.a;
							const auto blend = [&](uint8_t inner, uint8_t outer, uint8_t c, uint8_t old) {
								// The divisor is 255 cubed. The products can reach about 4.2
								// thousand million, beyond a signed 32-bit integer, so the terms
								// are 64 bits wide.
								return uint8_t((mix(inner, outer) / 255 * A * c + int64_t(old) * (65025 - A) * 255) / 16581375);
							};
							px.r = blend(op.innerColor.r, op.outlineColor.r, color.r, px.r);
							px.g = blend(op.innerColor.g, op.outlineColor.g, color.g, px.g);
							px.b = blend(op.innerColor.b, op.outlineColor.b, color.b, px.b);
						}
					}
				}
			},
			P / 4);
		return { pos.x, pos.y, size.width, size.height };
	}

	ServicePtr<IKelvoFont> KelvoEngine::CreateFont() { return MakeService<CFont>{}; }
}
