// The in-memory desktop for tests and whole-program runs: a window record that applies every operation at once
// and queues the size messages a window system would send, on a configurable screen (1280 x 1024 by default) with a
// work area, frame extents per frame kind and a list of display modes; message boxes answered from a queue of
// scripted answers (else their default button), a recorded splash, and a log of every operation. Input comes only from what a test injects (HeadlessControl) or from a script file.
//
// Environment: KELVO_HEADLESS_RECORD names a file that receives every recorded operation as one UTF-8 line
// (fields separated by tabs) at the moment it happens; KELVO_HEADLESS_SCRIPT names a script file of lines
// "<frame> <action> <arguments...>" ('#' starts a comment). Frame 0 actions apply when the desktop is made (before
// start-up); frame N actions apply at the end of the N-th frame, and the frame after sees their effect.
// Actions:
//   key <vk> [down|up]      key press (down and up when no direction is given); vk decimal or 0x hex
//   char <unit>             one character code unit
//   button <vk> [down|up]   mouse button (1 left, 2 right, 4 middle)
//   close                   the window manager's close request
//   focus-lost | focus-gained
//   resize <width> <height> the user resized the client area
//   drop <x> <y> <path>...  files dropped at that client point
//   wheel <n> | wheel-h <n> wheel notches (+1 toward the user / to the right)
//   display-change | device-change | ime-start
//   pointer <x> <y>         the pointer's screen position
//   screen <w> <h>          screen size (the work area becomes the whole screen)
//   workarea <x> <y> <w> <h>
//   extents <kind> <left> <top> <right> <bottom>   frame of kind 3 (standard) or 7 (sizeable)
//   modes <w>x<h>@<hz>...   the display's full-screen modes (none: no mode at all)
//   answer-messagebox <n>   the next message box returns n
//   hide-module <name>      the module loader finds nothing under that name
//   fail-symbol <name> <entry>  the entry point of that module becomes a function returning -1
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>
#include "Platform/Desktop.hpp"

namespace kvo::plat
{
	class HeadlessDesktop;

	// Driving API for tests. Injections may come from any thread; flush blocks until the window thread has
	// dispatched everything injected before it (or two seconds have passed, when nothing pumps).
	class HeadlessControl
	{
	public:
		explicit HeadlessControl(HeadlessDesktop& desktop) : m_desktop(desktop) {}
		void pushClose();
		void pushKey(int32_t vk, bool down);
		void pushChar(char16_t unit);
		void pushButton(int32_t vk, bool down);
		void pushFocus(bool gained);
		void pushResize(int32_t width, int32_t height);
		void pushDrop(std::vector<String> paths, int32_t clientX, int32_t clientY);
		void pushWheel(int32_t notches);
		void pushWheelH(int32_t notches);
		void pushDisplayChange();
		void pushDeviceChange();
		void pushImeStart();
		void pushMessage(Message message);
		// Desktop geometry; set before the window is made (frame extents also apply to an existing window).
		void setScreen(int32_t width, int32_t height);
		void setWorkArea(const Rect& area);
		void setFrameExtents(FrameKind kind, const FrameExtents& extents);
		void setDisplayModes(std::vector<DisplayMode> modes);
		void setPointer(int32_t screenX, int32_t screenY);
		// Refusals of the window system.
		void failWindowCreation(bool fail);
		void failFullscreen(bool fail);
		void failPointerConfinement(bool fail);
		String title() const;
		// The last icon's blue, green, red, alpha bytes; empty for the program's own.
		std::vector<uint8_t> icon() const;
		bool flush();
		void answerMessageBox(int32_t code);

	private:
		HeadlessDesktop& m_desktop;
	};

	class HeadlessDesktop : public Desktop
	{
	public:
		static constexpr int32_t kScreenWidth = 1280;
		static constexpr int32_t kScreenHeight = 1024;

		HeadlessDesktop();
		~HeadlessDesktop() override;

		const char* name() const override { return "headless"; }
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
		void onFrameEnd(uint32_t frame) override;

		HeadlessControl& control() { return m_control; }
		// Every recorded operation so far, one line each ("kind\targ\t...").
		std::vector<std::string> records() const;
		void record(const std::string& line);

		// Script text in the format above; frame 0 lines run at once. False after logging a bad line.
		bool loadScript(const std::string& text);

	private:
		friend class HeadlessControl;
		struct Barrier
		{
			bool reached = false;
		};
		using Entry = std::variant<Message, std::shared_ptr<Barrier>>;
		struct ScriptLine
		{
			uint32_t frame;
			std::vector<std::string> words;
		};

		void inject(Entry entry);
		bool waitBarrier(const std::shared_ptr<Barrier>& barrier);
		bool runAction(const std::vector<std::string>& words);

		class Window;
		class Splash;
		std::unique_ptr<Window> m_window;
		std::unique_ptr<Splash> m_splash;
		HeadlessControl m_control{ *this };

		mutable std::mutex m_mutex;
		std::condition_variable m_barrierReached;
		std::deque<Entry> m_queue;
		std::deque<int32_t> m_answers;
		std::vector<std::string> m_records;
		std::vector<ScriptLine> m_script;
		std::string m_recordPath;
	};
}
