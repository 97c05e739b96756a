// The dialog service: the open, save, colour, folder and font dialogs of the desktop, asked for on the application
// thread and run on the window thread through the notifier. Each result persists until the same dialog runs again;
// a cancelled dialog clears it, so an earlier choice never comes back. The colour dialog starts at white with our 16
// custom colours as its palette; the font dialog always starts at "メイリオ" 12 points (an installed family when that
// one is missing), and a weight of 700 or more counts as bold.
// Threads: get* and Dialog::GetSave on the application thread, run* on the window thread; the fields are ordered by
// the notifier's hand-over and need no lock.
#pragma once

#include <vector>
#include "Core/Interfaces/IKelvoDialog.hpp"

namespace kvo
{
	class CDialog : public IKelvoDialog
	{
	public:
		bool init(NativeWindowHandle window) override;
		void runOpen() override;
		std::optional<String> getOpen(const String& title, const String& filter, const String& defaultPath) override;
		void runSave() override;
		std::optional<String> getSave(const String& title, const String& filter, const String& defaultPath) override;
		void runColor() override;
		std::optional<Color> getColor() override;
		void runFolder() override;
		std::optional<String> getFolder(const String& defaultPath) override;
		void runFont() override;
		std::optional<FontChoice> getFont() override;

		// The style a chosen weight and slant give.
		static FontStyle StyleOf(int32_t weight, bool italic);

	private:
		NativeWindowHandle m_window = 0;
		std::optional<String> m_openResult;
		std::optional<String> m_saveResult;
		String m_openTitle, m_openFilter;
		String m_saveTitle, m_saveFilter;
		String m_defaultPath;
		std::optional<Color> m_colorResult;
		std::optional<String> m_folderResult;
		std::optional<FontChoice> m_fontResult;
		uint32_t m_initialColor = 0x00FFFFFF;
		uint32_t m_customColors[16] = { 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
			0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF };
	};

	struct FileFilter
	{
		String description;
		String pattern;
	};

	namespace Dialog
	{
		// Builds the filter string from the pairs in order and asks for a save path; with no filters nothing is
		// shown and the answer is empty.
		std::optional<String> GetSave(const std::vector<FileFilter>& filters, const String& title, const String& defaultPath);
	}
}
