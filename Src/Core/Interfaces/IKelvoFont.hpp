// The font service's interface: font files made known to the engine, fonts in an ID-keyed manager ("Font", ID 0
// the null font "Meiryo" 24), their metrics, text laid out, drawn through the sprite batcher from per-font glyph
// atlases, and written straight into images.
// Threads: init on the window thread during start-up (after the main window exists); every other operation on the
// application thread. No operation throws; failures log their line and give false, 0 or the null font.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include "Base/Geometry.hpp"
#include "Base/KelvoHandle.hpp"
#include "Base/String.hpp"
#include "Core/NativeWindowHandle.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	class IReader;
	class Image;
	struct TextureRegion;

	struct FontTag;
	using FontHandle = std::shared_ptr<const KelvoHandle<FontTag>>;

	// How a font is rasterised. Any other value behaves like Regular but is kept as given.
	enum class FontStyle : int32_t
	{
		Regular = 0,
		Bold = 1,
		Italic = 2,
		BoldItalic = 3,
		Bitmap = 4,             // monochrome
		BitmapBold = 5,
		BitmapItalic = 6,
		BitmapBoldItalic = 7,
		Outline = 8,            // a filled glyph with an outline of its own colour, rendered at four times the size
	};

	// The colours and width of an outline font (only outline fonts use them).
	struct OutlineParameters
	{
		Color outlineColor = Color(0, 0, 0, 255);
		Color innerColor = Color(255, 255, 255, 255);
		double outlineWidth = 1.0;     // in final pixels
	};

	// One glyph as drawPerGlyph is about to draw it; the callback may change any field.
	struct GlyphDrawRecord
	{
		char16_t character = 0;
		int32_t index = 0;            // position of the character in the text
		int32_t length = 0;           // the text's length
		double x = 0, y = 0;          // top-left of the quad
		Color color;
		Rect2 source;                 // the glyph's rectangle in the atlas
		bool visible = true;          // false: skip this glyph
	};

	using GlyphDrawCallback = std::function<void(GlyphDrawRecord&)>;

	class IKelvoFont
	{
	public:
		virtual ~IKelvoFont() = default;
		// Registers the engine font files that exist and makes the null font; false when that fails.
		virtual bool init(NativeWindowHandle window) = 0;
		// Registers the font in the whole stream (kept in memory, seen only by this service).
		virtual bool registerFont(IReader& reader) = 0;
		// Registers a font file; true also for a path registered before (with a warning).
		virtual bool registerFont(const String& path) = 0;
		// A font of the family (substituted silently when it does not exist), size 1..128 and style; 0 on failure.
		virtual uint32_t create(const String& name, int32_t size, FontStyle style) = 0;
		virtual void release(uint32_t id) = 0;
		virtual String name(uint32_t id) const = 0;
		virtual int32_t size(uint32_t id) const = 0;
		virtual FontStyle style(uint32_t id) const = 0;
		// The font's cell height (for outline fonts that of the four-times font).
		virtual int32_t height(uint32_t id) const = 0;
		virtual OutlineParameters outlineParameters(uint32_t id) const = 0;
		// Takes effect only while the font's atlas does not exist (before its first draw or glyphTexture).
		virtual void setOutlineParameters(uint32_t id, const OutlineParameters& parameters) = 0;
		// Blends the text into the image with its top-left at pos; returns (pos, layout width, layout height).
		virtual Rect2 write(uint32_t id, Image& image, const String& text, Point2 pos, Color color, double lineHeight = 1.0) = 0;
		// As write, replacing the pixels of every glyph's box.
		virtual Rect2 overwrite(uint32_t id, Image& image, const String& text, Point2 pos, Color color, double lineHeight = 1.0) = 0;
		// The layout size at (0, 0); never adds to the glyph cache.
		virtual Rect2 region(uint32_t id, const String& text, double lineHeight = 1.0) const = 0;
		// Queues the text in the sprite batcher with its top-left at (x, y); returns (x, y, width, height).
		virtual RectF draw(uint32_t id, const String& text, double x, double y, Color color, double lineHeight = 1.0) = 0;
		virtual void drawPerGlyph(uint32_t id, const String& text, double x, double y, Color color, double lineHeight,
			const GlyphDrawCallback& callback) = 0;
		// Caches the character and returns its atlas region: (x, y, advance, 0) without ink, empty for a control
		// character.
		virtual TextureRegion glyphTexture(uint32_t id, char16_t character) = 0;
		// How many leading characters fit within x.
		virtual int32_t characterIndexAt(uint32_t id, const String& text, double x) const = 0;
	};
}
