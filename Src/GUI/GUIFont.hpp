// The text operations the GUI lays out and draws with, on the font service: the laid-out size of a text, the number
// of leading characters that fit a width (characterIndexAt) and drawing through the batcher, all at line-height
// factor 1. They go to the service with the font's ID, so measuring and drawing copy no text.
// Threads: the application thread.
#pragma once

#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Image/Color.hpp"
#include "Text/Font.hpp"

namespace kvo::GUITextOps
{
	// (width, height) of the text laid out from (0, 0); an empty text is (0, line height).
	Size2 Measure(const Font& font, const String& text);
	// Leading characters whose pen extent stays within x.
	int32_t CharacterIndexAt(const Font& font, const String& text, double x);
	// Draws the text with its first line's top-left at (x, y).
	void Draw(const Font& font, const String& text, double x, double y, const Color& color);

	// The last text measured with a font: an unchanged text is not laid out again every frame. Keeping the copy
	// allocates only when a text outgrows the one before.
	class MeasuredText
	{
	public:
		Size2 get(const Font& font, const String& text) const
		{
			if (m_valid && m_font == font.id() && m_text == text) return m_size;
			m_size = Measure(font, text);
			m_text = text;
			m_font = font.id();
			m_valid = true;
			return m_size;
		}

	private:
		mutable String m_text;
		mutable Size2 m_size;
		mutable uint32_t m_font = 0;
		mutable bool m_valid = false;
	};
}
