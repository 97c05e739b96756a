// The print overlay: text the application prints, kept as at most 100 completed lines plus the current one, wrapped
// at a width that follows the client area, and drawn over every frame with the overlay font (size 11 "Meiryo", made
// at first need) as white text over a black shadow. Application thread.
#pragma once

#include <deque>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoApplicationUtility.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"

namespace kvo
{
	class CApplicationUtility : public IKelvoApplicationUtility
	{
	public:
		static constexpr size_t kMaxLines = 100;

		void write(const String& text) override;
		void draw() override;
		void clear() override;

		// write with an explicit client width.
		void write(const String& text, int32_t clientWidth);
		// The text draw shows for a client height and font height: the last n queued lines (n from the height,
		// 5 when that gives fewer than 6), each with a line feed, then the current line.
		String overlayText(int32_t clientHeight, int32_t fontHeight) const;
		const std::deque<String>& lines() const { return m_lines; }
		const String& currentLine() const { return m_current; }

	private:
		void completeLine();

		std::deque<String> m_lines;
		String m_current;
		FontHandle m_font;              // null until the overlay first draws
	};
}
