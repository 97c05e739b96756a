// The font the GUI lays out and draws with, and the text operations the GUI needs from it: the line height, the
// laid-out size of a text, the number of leading characters that fit a width (characterIndexAt) and drawing.
// Until the font service provides its font handle, GUIFont is a fixed-pitch model of a font of the given size:
// cell height size x 2, every character that is not a control character size wide, line feeds start new lines.
// It draws no glyphs. Layout, hit-testing and every shape the GUI draws do not depend on which font it is.
// Threads: the application thread.
#pragma once

#include <cstdint>
#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	class GUIFont
	{
	public:
		// The null font (size 24).
		GUIFont() = default;
		explicit GUIFont(int32_t size) : m_size(size < 1 ? 1 : (size > 128 ? 128 : size)) {}

		int32_t size() const { return m_size; }
		// The cell height: the distance between lines at line-height factor 1.
		int32_t height() const { return m_size * 2; }
		bool operator==(const GUIFont&) const = default;

	private:
		int32_t m_size = 24;
	};

	namespace GUITextOps
	{
		// (width, height) of the text laid out from (0, 0); an empty text is (0, height).
		Size2 Measure(const GUIFont& font, StringView text);
		// Leading characters whose pen extent stays within x.
		int32_t CharacterIndexAt(const GUIFont& font, StringView text, double x);
		// Draws the text with its first line's top-left at (x, y).
		void Draw(const GUIFont& font, StringView text, double x, double y, const Color& color);
	}
}
