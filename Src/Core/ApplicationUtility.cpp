// Print overlay line rules.
#include "ApplicationUtility.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	void CApplicationUtility::completeLine()
	{
		// Dropping the oldest line before adding keeps the count within kMaxLines.
		if (m_lines.size() >= kMaxLines)
		{
			m_lines.pop_front();
		}
		m_lines.push_back(std::move(m_current));
		// A moved-from string has unspecified contents, so it is emptied before the next line
		// starts.
		m_current.clear();
	}

	void CApplicationUtility::write(const String& text)
	{
		const IKelvoWindow* window = KelvoEngine::GetWindow();
		write(text, window ? window->getState()->clientSize.width : 0);
	}

	void CApplicationUtility::write(const String& text, const int32_t clientWidth)
	{
		// Code units per line, at least 10: a width of 1280 gives 80, while 100 gives 6 and is
		// raised to 10. Without a window the width is 0, so 10 applies.
		const size_t limit = static_cast<size_t>(clientWidth / 16 < 10 ? 10 : clientWidth / 16);
		for (const char16_t unit : text)
		{
			if (unit == u'\n')
			{
				completeLine();
				continue;
			}
			m_current.push_back(unit);
			// A line that reaches the limit is completed at once, so a line feed right after it
			// adds an empty line.
			if (m_current.size() >= limit)
			{
				completeLine();
			}
		}
	}

	String CApplicationUtility::overlayText(const int32_t clientHeight, const int32_t fontHeight) const
	{
		const int32_t fitting = fontHeight > 0 ? (clientHeight - 30) / fontHeight : 0;
		// With height 480 and font height 18, (480 - 30) / 18 = 25 lines show; fewer than six
		// fitting, or an unknown font height, gives five.
		const size_t shown = static_cast<size_t>(fitting >= 6 ? fitting : 5);
		// Compared before subtracting because size_t would wrap when there are fewer lines than
		// fit.
		const size_t first = m_lines.size() > shown ? m_lines.size() - shown : 0;
		String text;
		for (size_t i = first; i < m_lines.size(); ++i)
		{
			text += m_lines[i];
			text += u'\n';
		}
		// The unfinished line comes on top of the counted ones.
		text += m_current;
		return text;
	}

	void CApplicationUtility::draw()
	{
		if (m_lines.empty() && m_current.empty())
		{
			return;
		}
		IKelvoFont* fonts = KelvoEngine::GetFont();
		if (!fonts)
		{
			return;
		}
		// Made at first need; a failed creation leaves the null font, which draws as well.
		if (!m_font)
		{
			m_font = KelvoHandle<FontTag>::Make(fonts->create(u"Meiryo", 11, FontStyle::Regular));
		}
		const IKelvoWindow* window = KelvoEngine::GetWindow();
		const int32_t clientHeight = window && window->getState() ? window->getState()->clientSize.height : 0;
		const String text = overlayText(clientHeight, fonts->height(m_font->id()));
		if (text.empty())
		{
			return;
		}
		// A black shadow one pixel right of and below the white text.
		fonts->draw(m_font->id(), text, 11, 11, Color(0, 0, 0, 255));
		// Drawn second so that the white text covers the shadow where they overlap.
		fonts->draw(m_font->id(), text, 10, 10, Color(255, 255, 255, 255));
	}

	void CApplicationUtility::clear()
	{
		m_lines.clear();
		m_current.clear();
	}

	ServicePtr<IKelvoApplicationUtility> KelvoEngine::CreateApplicationUtility()
	{
		return MakeService<CApplicationUtility>{};
	}
}
