// The GUI's text operations on the font service.
#include "GUI/GUIFont.hpp"

#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo::GUITextOps
{
	Size2 Measure(const Font& font, const String& text)
	{
		IKelvoFont* fonts = KelvoEngine::GetFont();
		// Without a font service the result is (0, 0), not even the line height of an empty text.
		if (!fonts) return {};
		const Rect2 r = fonts->region(font.id(), text, 1.0);
		return { r.width, r.height };
	}

	int32_t CharacterIndexAt(const Font& font, const String& text, const double x)
	{
		IKelvoFont* fonts = KelvoEngine::GetFont();
		return fonts ? fonts->characterIndexAt(font.id(), text, x) : 0;
	}

	void Draw(const Font& font, const String& text, const double x, const double y, const Color& color)
	{
		// Factor 1.0 is the one Measure uses, so drawn lines keep the size the layout reserved;
		// without a service nothing is drawn.
		if (IKelvoFont* fonts = KelvoEngine::GetFont()) fonts->draw(font.id(), text, x, y, color, 1.0);
	}
}
