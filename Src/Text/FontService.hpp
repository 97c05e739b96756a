// The font service (CFont): the engine's font files registered at start-up, fonts in the ID-keyed manager "Font"
// over FreeType faces (FontFace.hpp), per-font glyph atlases filled on demand and drawn through the sprite batcher,
// and text written straight into images. Outline fonts render at four times the size and reduce 4 to 1 into an
// RGBA atlas.
// Limits: sizes 1..128; family names below 32 code units; atlases 1024 wide, growing by half again in height until
// the device's texture limit, after which caching stops and drawing goes on with what is cached.
// Threads: init on the window thread during start-up; everything else on the application thread. No locks: the
// shared bitmap buffer and each font's face are used by one call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "Base/HandleManager.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Graphics/Texture.hpp"
#include "Text/FontFace.hpp"

namespace kvo
{
	// One cached character, in atlas pixels (final pixels for outline fonts).
	struct Glyph
	{
		int32_t x = 0, y = 0;           // top-left of the bitmap in the atlas
		int32_t width = 0, height = 0;  // the black box (outline fonts: the padded box / 4)
		int32_t offsetY = 0;            // line top to bitmap top: ascent - origin y
		int32_t bitmapSize = 0;         // 0 without ink
		int32_t advance = 0;
		int32_t bearingX = 0;
		bool operator==(const Glyph&) const = default;
	};

	struct FontData
	{
		std::unique_ptr<text::FontFace> face;
		int32_t height = 0;             // cell height (four-times font for outline fonts)
		int32_t ascent = 0;
		String name;
		int32_t size = 0;
		FontStyle style = FontStyle::Regular;
		OutlineParameters outline;
		bool valid = false;
		bool monochrome = false;
		bool isOutline = false;
		std::unordered_map<char16_t, Glyph> glyphs;
		int32_t atlasWidth = 1024;
		int32_t atlasHeight = 0;
		int32_t penX = 0;
		int32_t rowY = 0;
		Texture atlas;                  // created at the first draw or glyphTexture
		bool atlasAtLimit = false;      // a larger atlas could not be made: no more growth

		// The height lines are laid out with.
		int32_t layoutHeight() const { return isOutline ? height / 4 : height; }
		// The outline pen width in four-times pixels.
		int32_t penWidth() const { return int32_t(outline.outlineWidth * 4); }
	};

	class CFont : public IKelvoFont, public IHandleOwner
	{
	public:
		// The engine's font files, default typeface first, with the family names they provide.
		struct EngineFont
		{
			const char16_t* family;
			const char16_t* path;
		};
		static const EngineFont kEngineFonts[8];

		CFont();
		~CFont() override;

		bool init(NativeWindowHandle window) override;
		bool registerFont(IReader& reader) override;
		bool registerFont(const String& path) override;
		uint32_t create(const String& name, int32_t size, FontStyle style) override;
		void release(uint32_t id) override;
		String name(uint32_t id) const override;
		int32_t size(uint32_t id) const override;
		FontStyle style(uint32_t id) const override;
		int32_t height(uint32_t id) const override;
		OutlineParameters outlineParameters(uint32_t id) const override;
		void setOutlineParameters(uint32_t id, const OutlineParameters& parameters) override;
		Rect2 write(uint32_t id, Image& image, const String& text, Point2 pos, Color color, double lineHeight = 1.0) override;
		Rect2 overwrite(uint32_t id, Image& image, const String& text, Point2 pos, Color color, double lineHeight = 1.0) override;
		Rect2 region(uint32_t id, const String& text, double lineHeight = 1.0) const override;
		RectF draw(uint32_t id, const String& text, double x, double y, Color color, double lineHeight = 1.0) override;
		void drawPerGlyph(uint32_t id, const String& text, double x, double y, Color color, double lineHeight,
			const GlyphDrawCallback& callback) override;
		TextureRegion glyphTexture(uint32_t id, char16_t character) override;
		int32_t characterIndexAt(uint32_t id, const String& text, double x) const override;

		void releaseHandle(uint32_t id) override { release(id); }

		// For tests and measurements: the font's data (the null font's for unknown IDs), and the registry.
		std::shared_ptr<FontData> data(uint32_t id) const { return m_fonts.get(id); }
		const text::FontLibrary& library() const { return m_library; }
		// Caches the glyphs of the text (as draw does); false when caching stopped early.
		bool cache(uint32_t id, StringView text);

	private:
		enum class Pass { Done, Full, Failed };
		std::shared_ptr<FontData> makeData(const String& name, int32_t size, FontStyle style);
		bool cacheText(FontData& font, StringView text);
		Pass cachePass(FontData& font, StringView text);
		Pass cacheOutlinePass(FontData& font, StringView text);
		bool createAtlas(FontData& font, int32_t height);
		// The glyph record of a character without touching the cache (measured when not cached).
		Glyph measure(FontData& font, char16_t character) const;
		// The tab stop: eight space advances.
		int32_t tabWidth(FontData& font) const;
		RectF drawText(FontData& font, const String& text, double x, double y, Color color, double lineHeight,
			const GlyphDrawCallback* callback);
		Rect2 writeText(FontData& font, Image& image, const String& text, Point2 pos, Color color, double lineHeight, bool replace);
		Rect2 writeOutline(FontData& font, Image& image, const String& text, Point2 pos, Color color, double lineHeight, bool replace);

		NativeWindowHandle m_window{};
		mutable text::FontLibrary m_library;
		std::unordered_set<String> m_registered;
		mutable std::vector<uint8_t> m_buffer;      // glyph bitmaps, shared by all fonts
		HandleManager<FontData> m_fonts;
		HandleOwnerRegistration<FontTag> m_owner;
	};
}
