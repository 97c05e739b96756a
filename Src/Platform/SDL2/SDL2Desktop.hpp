// The real desktop: SDL2 on its X11 driver for the main window and its events, raw Xlib for the splash, GTK 3 for
// message boxes. SDL video starts on first need (screen size or window creation), GTK on the first box; both only
// ever on the window thread.
#pragma once

#include <memory>
#include <vector>
#include "Platform/Desktop.hpp"

namespace kvo::plat
{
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
		ScreenSize screenSize() override;
		Rect workArea() override;
		std::vector<DisplayMode> displayModes() override;
		bool otherInstanceRunning(const String& className) override;
		int32_t messageBox(const String& text, const String& caption, uint32_t style) override;
		bool openInBrowser(const String& url) override;

		// Window thread: SDL's video subsystem, started once; false (after a line on standard error) without
		// a display.
		bool startVideo();
		// Takes window-system events into the FIFO: at most one SDL event per call.
		void pollOne();
		MessageFifo& fifo() { return m_fifo; }

	private:
		class Window;
		std::unique_ptr<Window> m_window;
		std::unique_ptr<SplashSurface> m_splash;
		MessageFifo m_fifo;
		std::vector<String> m_dropPaths;
		bool m_composing = false;
		bool m_videoStarted = false;
		bool m_videoFailed = false;
	};

	// GTK message box on the window thread; texts to standard error and the escape answer without a display.
	// While it is open, pump() is called every 10 ms so the main window's messages are still dispatched.
	int32_t GTKMessageBox(const String& text, const String& caption, uint32_t style, const std::function<void()>& pump);
}
