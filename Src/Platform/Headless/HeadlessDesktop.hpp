// The in-memory desktop for tests and whole-program runs: the window and splash records (HeadlessWindow.hpp),
// message boxes answered from a queue of scripted answers (else their default button), a log of every operation,
// and input only from what a test injects (HeadlessControl) or from a script file (HeadlessScript.hpp, which holds
// the syntax).
//
// Environment: KELVO_HEADLESS_RECORD names a file that receives every recorded operation as one UTF-8 line
// (fields separated by tabs) at the moment it happens; KELVO_HEADLESS_SCRIPT names a script file.
// A script's "clock-step" installs the desktop's manual frame clock, which onFrameEnd moves on once per frame.
// Threads: injections and records from any thread; peek on the window thread; onFrameEnd on the application
// thread. One mutex guards the queue, the answers and the records.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include "HeadlessScript.hpp"
#include "HeadlessWindow.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/FrameClock.hpp"
#include "Platform/WheelNotches.hpp"

namespace kvo::plat
{
	class HeadlessDesktop;

	// A text as one record field: UTF-8 with tabs and line breaks turned into blanks.
	std::string RecordField(const String& text);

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
		// Notches as the wheel gives them; one message per whole notch.
		void pushWheel(int32_t notches);
		void pushWheelH(int32_t notches);
		void pushDisplayChange();
		void pushDeviceChange();
		void pushImeStart();
		void pushMessage(Message message);
		// From now on the frame clock (FrameClock.hpp) stands still within a frame and moves on by exactly this
		// much at each frame's end. The first call installs the desktop's manual clock, starting at the real
		// clock's readings; it stays installed while the desktop lives.
		void setClockStep(uint32_t milliseconds);
		// Desktop geometry; set before the window is made (frame extents also apply to an existing window).
		void setScreen(int32_t width, int32_t height);
		void setWorkArea(const Rect2& area);
		void setFrameExtents(WindowType kind, const FrameExtents& extents);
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
		// The next dialog of that kind gives this answer (an empty optional: the user cancels). An unanswered
		// dialog cancels. A save answer without an extension gets the first filter's, as the real dialog does.
		void answerOpen(std::optional<String> path);
		void answerSave(std::optional<String> path);
		void answerFolder(std::optional<String> path);
		void answerColor(std::optional<uint32_t> colorref);
		void answerFont(std::optional<FontChoice> font);
		// What other programs put on the clipboard: any of text, a picture, a file list at once.
		void offerClipboard(std::optional<String> text, std::optional<ClipboardPicture> picture, std::optional<std::vector<String>> files);

	private:
		HeadlessDesktop& m_desktop;
		std::mutex m_wheelMutex;
		WheelNotches m_wheel;
	};

	class HeadlessDesktop : public Desktop
	{
	public:
		static constexpr int32_t kScreenWidth = HeadlessWindow::kScreenWidth;
		static constexpr int32_t kScreenHeight = HeadlessWindow::kScreenHeight;

		HeadlessDesktop();
		~HeadlessDesktop() override;

		const char* name() const override { return "headless"; }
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
		void onFrameEnd(uint32_t frame) override;

		HeadlessControl& control() { return m_control; }
		// Every recorded operation so far, one line each ("kind\targ\t...").
		std::vector<std::string> records() const;
		void record(const std::string& line);
		// Queues a message behind those waiting, as the window system does after an operation.
		void queue(Message message);

		// Script text (syntax in HeadlessScript.hpp); frame 0 lines run at once. False after reporting a bad line.
		bool loadScript(const std::string& text);

	private:
		friend class HeadlessControl;
		struct Barrier
		{
			bool reached = false;
		};
		using Entry = std::variant<Message, std::shared_ptr<Barrier>>;

		void inject(Entry entry);
		// Replaces the whole clipboard, as a new owner does.
		void offerClipboardLocked(std::optional<String> text, std::optional<ClipboardPicture> picture, std::optional<std::vector<String>> files);
		bool waitBarrier(const std::shared_ptr<Barrier>& barrier);

		std::unique_ptr<HeadlessWindow> m_window;
		std::unique_ptr<HeadlessSplash> m_splash;
		HeadlessControl m_control{ *this };
		ManualClock m_clock;
		HeadlessScript m_script;

		mutable std::mutex m_mutex;
		std::condition_variable m_barrierReached;
		std::deque<Entry> m_queue;
		std::deque<int32_t> m_answers;
		std::deque<std::optional<String>> m_openAnswers, m_saveAnswers, m_folderAnswers;
		std::deque<std::optional<uint32_t>> m_colorAnswers;
		std::deque<std::optional<FontChoice>> m_fontAnswers;
		std::optional<String> m_clipText;
		std::optional<ClipboardPicture> m_clipPicture;
		std::optional<std::vector<String>> m_clipFiles;
		std::vector<std::string> m_records;
		std::string m_recordPath;
	};
}
