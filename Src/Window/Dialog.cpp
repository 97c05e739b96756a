// The dialog service and Dialog::GetSave.
#include "Dialog.hpp"
#include "Base/FileSystem.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Interfaces/IKelvoNotifier.hpp"
#include "Platform/Desktop.hpp"
#include "MessageBox.hpp"

namespace kvo
{
	namespace
	{
		// The platform takes the pairs NUL-separated.
		String WithNuls(String filter)
		{
			// Works on its own copy and keeps the length, so the NULs end up inside the string and
			// the text must be handled by its length, not as a C string.
			for (char16_t& c : filter)
			{
				if (c == u'\n') c = u'\0';
			}
			return filter;
		}
	}

	bool CDialog::init(const NativeWindowHandle window)
	{
		m_window = window;
		return true;
	}

	FontStyle CDialog::StyleOf(const int32_t weight, const bool italic)
	{
		const bool bold = weight >= 700;
		// The combined case is tested first, since either single test would otherwise hide it.
		// Weight 700 with italic gives BoldItalic, 400 with italic gives Italic, and 699 upright
		// gives Regular.
		return bold && italic ? FontStyle::BoldItalic : italic ? FontStyle::Italic : bold ? FontStyle::Bold : FontStyle::Regular;
	}

	void CDialog::runOpen()
	{
		m_openResult.reset();
		// The stored filter is converted in place; a second pass over it would change nothing, as
		// no newlines remain.
		m_openFilter = WithNuls(m_openFilter);
		m_openResult = plat::Desktop::Get().fileDialog({ false, m_openTitle, m_openFilter, m_defaultPath });
		// Only a chosen path is expanded; after a cancel the optional is empty and must not be
		// dereferenced.
		if (m_openResult) m_openResult = FileSystem::FullPath(*m_openResult);
	}

	std::optional<String> CDialog::getOpen(const String& title, const String& filter, const String& defaultPath)
	{
		// runOpen takes no arguments, so the request travels through these fields. They must be
		// filled before the wait, and the result is read only after it.
		m_openTitle = title;
		m_openFilter = filter;
		m_defaultPath = defaultPath;
		WaitForWindowThread(static_cast<int32_t>(NotifierRequest::OpenFile));
		return m_openResult;
	}

	void CDialog::runSave()
	{
		m_saveResult.reset();
		m_saveFilter = WithNuls(m_saveFilter);
		m_saveResult = plat::Desktop::Get().fileDialog({ true, m_saveTitle, m_saveFilter, m_defaultPath });
		if (m_saveResult) m_saveResult = FileSystem::FullPath(*m_saveResult);
	}

	std::optional<String> CDialog::getSave(const String& title, const String& filter, const String& defaultPath)
	{
		m_saveTitle = title;
		m_saveFilter = filter;
		// This field is shared with the open and folder dialogs, so each request has to set it
		// again or it would start from another dialog's path.
		m_defaultPath = defaultPath;
		WaitForWindowThread(static_cast<int32_t>(NotifierRequest::SaveFile));
		return m_saveResult;
	}

	void CDialog::runColor()
	{
		m_colorResult.reset();
		if (const auto c = plat::Desktop::Get().colorDialog(m_initialColor, m_customColors))
		{
			// Unpacks the components from the low byte upwards: 0x00336699 gives 153, 102, 51. The
			// top byte is ignored and the fourth component is fixed at 255.
			m_colorResult = Color(*c & 0xFF, (*c >> 8) & 0xFF, (*c >> 16) & 0xFF, 255);
		}
	}

	std::optional<Color> CDialog::getColor()
	{
		WaitForWindowThread(static_cast<int32_t>(NotifierRequest::ChooseColor));
		return m_colorResult;
	}

	void CDialog::runFolder()
	{
		m_folderResult.reset();
		// On a cancel the assignment is skipped and the result stays as the reset above left it.
		if (auto path = plat::Desktop::Get().folderDialog(m_defaultPath)) m_folderResult = FileSystem::FullPath(*path);
	}

	std::optional<String> CDialog::getFolder(const String& defaultPath)
	{
		// The starting folder is expanded here, before the hand-over, whereas getOpen and getSave
		// pass their default path on as given.
		m_defaultPath = FileSystem::FullPath(defaultPath);
		WaitForWindowThread(static_cast<int32_t>(NotifierRequest::BrowseFolder));
		return m_folderResult;
	}

	void CDialog::runFont()
	{
		m_fontResult.reset();
		if (const auto f = plat::Desktop::Get().fontDialog(u"メイリオ", 12))
		{
			m_fontResult = FontChoice{ f->family, f->points, StyleOf(f->weight, f->italic) };
		}
	}

	std::optional<FontChoice> CDialog::getFont()
	{
		WaitForWindowThread(static_cast<int32_t>(NotifierRequest::ChooseFont));
		return m_fontResult;
	}

	namespace Dialog
	{
		std::optional<String> GetSave(const std::vector<FileFilter>& filters, const String& title, const String& defaultPath)
		{
			// Answers before the dialog service is touched.
			if (filters.empty()) return std::nullopt;
			String filter;
			// Each pair adds two newline-ended strings, and the extra newline after the loop
			// closes the list. One filter "Text" with "*.txt" becomes "Text\n*.txt\n\n", which
			// runSave turns into two NUL-ended strings followed by an empty one.
			for (const FileFilter& f : filters) filter += f.description + u"\n" + f.pattern + u"\n";
			filter += u"\n";
			return KelvoEngine::GetDialog()->getSave(title, filter, defaultPath);
		}
	}

	ServicePtr<IKelvoDialog> KelvoEngine::CreateDialog() { return MakeService<CDialog>{}; }
}
