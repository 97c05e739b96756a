// The real desktop: SDL2 on its X11 driver for the main window (SDL2Window.hpp) and its events (SDL2Events.hpp), raw
// Xlib for the splash (X11/XlibSplash.hpp) and beside SDL (SDL2X11.hpp), GTK 3 for message boxes
// (GTK/GTKMessageBox.hpp). SDL video starts on first need (screen size or window creation), GTK on the first box;
// both only ever on the window thread. No SDL, GTK or X11 header is included here.
// Threads: everything on the window thread except postQuit (any thread).
#pragma once

#include <memory>
#include <vector>
#include "Platform/Desktop.hpp"

namespace kvo::plat
{
	class SDL2Events;
	class SDL2Window;

	class SDL2Desktop : public Desktop
	{
	public:
		SDL2Desktop();
		~SDL2Desktop() override;

		const char* name() const override { return "sdl2"; }
		WindowHost& window() override;
		SplashSurface& splash() override;
		bool peek(Message& message) override;
		void postQuit() override;
		Size2 screenSize() override;
		Rect2 workArea() override;
		std::vector<DisplayMode> displayModes() override;
		bool otherInstanceRunning(const String& className) override;
		int32_t messageBox(const String& text, const String& caption, uint32_t style) override;
		bool openInBrowser(const String& url) override;
		std::optional<String> fileDialog(const FileRequest& request) override;
		std::optional<uint32_t> colorDialog(uint32_t initial, const uint32_t (&custom)[16]) override;
		std::optional<String> folderDialog(const String& folder) override;
		std::optional<FontChoice> fontDialog(const String& family, int32_t points) override;
		int32_t clipboardKind() override;
		String clipboardText() override;
		ClipboardPicture clipboardPicture() override;
		std::vector<String> clipboardFiles() override;
		void setClipboardText(const String& text) override;
		void setClipboardPicture(const ClipboardPicture& picture) override;
		void clearClipboard() override;

		// SDL's video subsystem, started once; false (after logging SDL's reason) without a display.
		bool startVideo();

	private:
		// While a box, dialog or clipboard wait runs: dispatches up to 100 waiting messages (a Quit stays queued
		// for the loop that waits for it); false once a termination signal asks the program to end.
		bool pumpWhileModal();
		unsigned long parentWindow() const;
		// The next message, before the key table sees it.
		bool take(Message& message);
		// Takes one SDL event into the FIFO (0..n messages); false when SDL had none.
		bool pollOne();
		// Bound on the events one peek takes while none gives a message, so queued window-thread calls and the
		// caller's own work still get their turn during an endless stream.
		static constexpr int kEventsPerPeek = 10000;

		std::unique_ptr<SDL2Window> m_window;
		std::unique_ptr<SplashSurface> m_splash;
		std::unique_ptr<SDL2Events> m_events;
		MessageFifo m_fifo;
		bool m_videoStarted = false;
		bool m_videoFailed = false;
	};
}
