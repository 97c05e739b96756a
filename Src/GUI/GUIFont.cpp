// The fixed-pitch text model of GUIFont.
#include "GUI/GUIFont.hpp"

namespace kvo::GUITextOps
{
	namespace
	{
		bool IsControl(const char16_t c) { return c < 32 || (c >= 127 && c <= 159); }
	}

	Size2 Measure(const GUIFont& font, const StringView text)
	{
		int32_t lines = 1, line = 0, widest = 0;
		for (size_t i = 0; i < text.size(); ++i)
		{
			const char16_t c = text[i];
			if (c == u'\n')
			{
				line = 0;
				if (i + 1 < text.size()) ++lines;
				continue;
			}
			if (IsControl(c)) continue;
			line += font.size();
			if (line > widest) widest = line;
		}
		return { widest, lines * font.height() };
	}

	int32_t CharacterIndexAt(const GUIFont& font, const StringView text, const double x)
	{
		int32_t count = 0;
		double pen = 0;
		for (const char16_t c : text)
		{
			if (c == u'\n') return count + 1;
			const double next = IsControl(c) ? pen : pen + font.size();
			if (next > x) break;
			pen = next;
			++count;
		}
		return count;
	}

	void Draw(const GUIFont&, StringView, double, double, const Color&) {}
}
