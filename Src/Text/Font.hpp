// Fonts as the application holds them: kvo::Font, a reference-counted handle over a font ID of the font service
// (the last copy releases it; the default font is the null font, "Meiryo" 24), the engine's named typefaces, and
// DrawableString, a font with a text, which draws, measures and writes.
// Threads: the application thread (the font service's thread).
#pragma once

#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	class Image;

	// The engine's typefaces (family names; the files under engine/fonts provide them).
	namespace Typeface
	{
		inline const String Default = u"UmePlus P Gothic";
		inline const String Thin = u"M+ 1p thin";
		inline const String Light = u"M+ 1p light";
		inline const String Regular = u"M+ 1p regular";
		inline const String Medium = u"M+ 1p medium";
		inline const String Bold = u"M+ 1p bold";
		inline const String Heavy = u"M+ 1p heavy";
		inline const String Black = u"M+ 1p black";
	}

	class DrawableString;

	class Font
	{
	public:
		using Handle = KelvoHandle<FontTag>;

		// The null font (ID 0).
		Font();
		// A font of the typeface at the size (1..128); the null font when creation fails.
		explicit Font(int32_t size, const String& typeface = Typeface::Default, FontStyle style = FontStyle::Regular);
		// Takes ownership of an ID the font service made.
		static Font FromID(uint32_t id);

		uint32_t id() const { return m_handle->id(); }
		bool isNull() const { return id() == 0; }
		int32_t height() const;
		String name() const;
		int32_t size() const;
		FontStyle style() const;

		DrawableString operator()(const String& text) const;

	private:
		FontHandle m_handle;
	};

	class DrawableString
	{
	public:
		DrawableString(Font font, String text)
			: m_font(std::move(font)), m_text(std::move(text))
		{
		}

		const Font& font() const { return m_font; }
		const String& text() const { return m_text; }

		// Top-left at the position; returns (position, width, height).
		RectF draw(double x, double y, const Color& color = Color(255, 255, 255, 255), double lineHeight = 1.0) const;
		// Centred at the point (the halves of the region's size in integer division).
		RectF drawAt(double x, double y, const Color& color = Color(255, 255, 255, 255), double lineHeight = 1.0) const;
		// Centred across the window's client width, top at y.
		RectF drawCenter(double y, const Color& color = Color(255, 255, 255, 255), double lineHeight = 1.0) const;
		// The layout box moved to the position.
		Rect2 region(Point2 pos = {}, double lineHeight = 1.0) const;
		// Blends the text into the image with its top-left at the position.
		Rect2 write(Image& image, Point2 pos, const Color& color = Color(255, 255, 255, 255), double lineHeight = 1.0) const;
		// As write, centred at the point (integer halves).
		Rect2 writeAt(Image& image, Point2 centre, const Color& color = Color(255, 255, 255, 255), double lineHeight = 1.0) const;

	private:
		Font m_font;
		String m_text;
	};
}
