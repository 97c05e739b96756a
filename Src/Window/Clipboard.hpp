// The clipboard service: every call is carried out on the window thread (which owns the desktop's clipboard and keeps
// answering other programs while it waits for an owner), blocking the application thread meanwhile. Text is UTF-8 on
// the desktop, so nothing is lost to a code page; pictures lose their alpha on the way out and come back opaque.
// Threads: application thread (each call marshalled to the window thread).
#pragma once

#include "Core/Interfaces/IKelvoClipboard.hpp"

namespace kvo
{
	class CClipboard : public IKelvoClipboard
	{
	public:
		bool init(NativeWindowHandle window) override;
		int32_t getContentKind() override;
		String getText() override;
		Image getImage() override;
		std::vector<String> getFilePaths() override;
		void setText(const String& text) override;
		void setImage(const Image& image) override;
		void clear() override;

	private:
		NativeWindowHandle m_window = 0;
		std::vector<String> m_filePaths;
	};
}
