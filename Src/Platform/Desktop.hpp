// The platform layer's root: one desktop per process, created by the process entry before the engine object and
// destroyed after it. It hands out the main window host, the splash surface and the message box, and is the only
// thing above which no SDL, GTK or X11 header is included. Backends: "sdl2" (default, X11 through SDL2 with GTK 3
// for boxes) and "headless" (in memory, for tests), chosen by KELVO_PLATFORM; an unknown name is an error, never
// a silent fallback.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "KeyStates.hpp"
#include "Message.hpp"

namespace kvo::plat
{
	struct DisplayMode
	{
		int32_t width = 0;
		int32_t height = 0;
		int32_t refreshHz = 0;   // 0 when the display does not say
	};

	struct PointerPosition
	{
		bool valid = false;
		Point2 screen;
		Point2 client;   // relative to the client area's top-left corner
	};

	struct WindowParams
	{
		String title;
		// Marks the window so that another copy of the same program finds it (Desktop::otherInstanceRunning).
		String className;
		Size2 clientSize{ 640, 480 };
		Point2 pos;           // frame position on the screen
		WindowType frame = WindowType::Standard;
		bool fullscreen = false;
		// The smallest client area the user can drag the window to.
		Size2 minClientSize;
		// Files may be dropped from the start.
		bool acceptDrops = true;
		// The window's GL driver is the software renderer (asked for before the driver loads with the window).
		bool softwareRendering = false;
	};

	struct WindowSnapshot
	{
		bool exists = false;
		bool visible = false;
		bool fullscreen = false;
		bool focused = false;
		bool minimized = false;
		bool maximized = false;
		Point2 pos;              // frame position
		Size2 clientSize;
		FrameExtents extents;    // frame thickness per edge; 0 until the window manager reported it
	};

	// Style words and results of message boxes, numbered as the engine's callers have always used them.
	namespace MessageBoxStyle
	{
		inline constexpr uint32_t OK = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5;
		inline constexpr uint32_t ButtonMask = 0xF;
		inline constexpr uint32_t IconError = 0x10, IconQuestion = 0x20, IconWarning = 0x30, IconInformation = 0x40;
		inline constexpr uint32_t IconMask = 0xF0;
		inline constexpr uint32_t DefaultButton2 = 0x100, DefaultButton3 = 0x200, DefaultMask = 0xF00;
	}
	namespace MessageBoxResult
	{
		inline constexpr int32_t OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7;
	}
	// The buttons of a style in display order, and the one chosen by Return (the default button).
	std::vector<int32_t> MessageBoxButtons(uint32_t style);
	int32_t MessageBoxDefault(uint32_t style);
	// What Escape or the close button answers: Cancel when there is one, OK for a lone OK, else 0 (not closable).
	int32_t MessageBoxEscape(uint32_t style);

	// What the file dialogs are asked: the title, the filter list (FileFilters.hpp) and the folder to start in
	// (empty or missing: the working directory, which no dialog changes).
	struct FileRequest
	{
		bool save = false;
		String title;
		String filters;
		String folder;
	};

	// A font chosen in the font dialog: family, size in points, weight (400 regular, 700 bold) and slant.
	struct FontChoice
	{
		String family;
		int32_t points = 0;
		int32_t weight = 400;
		bool italic = false;
	};

	// Clipboard contents, in the order the engine asks for them.
	namespace ClipboardKind
	{
		inline constexpr int32_t None = 0, Text = 1, Picture = 2, Files = 3;
	}

	// A picture on the clipboard: width x height rows of red, green, blue, alpha bytes, top row first.
	struct ClipboardPicture
	{
		int32_t width = 0;
		int32_t height = 0;
		std::vector<uint8_t> rgba;
	};

	// The main window's host. Creation, destruction and peek run on the window thread; the other operations may
	// be called from any thread and are carried out on the window thread.
	class WindowHost
	{
	public:
		virtual ~WindowHost() = default;
		// Window thread. Creates the hidden main window; false when the desktop cannot make one. Asked for full
		// screen, the window shows at once in the display's mode nearest the size (the snapshot tells the size
		// obtained), or stays a hidden frameless window of that size when the display refuses (snapshot's
		// fullscreen false).
		virtual bool create(const WindowParams& params) = 0;
		// Window thread. Dispatches Destroyed synchronously, then removes the window; nothing without a window.
		virtual void destroy() = 0;
		virtual void show() = 0;
		virtual void setTitle(const String& title) = 0;
		// Moves the frame's top-left corner.
		virtual void setFramePos(const Point2& pos) = 0;
		// Sets the client area's size, keeping the frame's corner where it is.
		virtual void setClientSize(const Size2& size) = 0;
		// Changes the frame; the client area keeps its size. The window manager may answer later.
		virtual void setFrameKind(WindowType kind) = 0;
		// Shows the window in its normal placement (neither minimised nor maximised).
		virtual void showNormal() = 0;
		virtual void minimize() = 0;
		virtual void maximize() = 0;
		virtual void restore() = 0;
		// Full screen at a display mode of the list (the caller has checked), or back to the window; false when
		// the desktop refused.
		virtual bool setFullscreen(bool fullscreen, const Size2& size) = 0;
		// Keeps the pointer inside the client area, or lets it go; false when the desktop refused.
		virtual bool confinePointer(bool confine) = 0;
		// Window icon from width x height rows of blue, green, red, alpha bytes (top row first); nullptr puts
		// back the program's own icon. False when the desktop refused the picture.
		virtual bool setIcon(int32_t width, int32_t height, const uint8_t* bgra) = 0;
		// Drops of files on the window are taken (true) or refused by the window system (false). Window thread.
		virtual void acceptDrops(bool accept) = 0;
		// Any thread, while the window is focused: puts the pointer at a client point.
		virtual void warpPointer(const Point2& client) = 0;
		// Window thread: the system cursor over the client area: 0 arrow, 1 hand, anything else none.
		virtual void setCursorShape(int32_t kind) = 0;
		// Where an input method shows its composition, in client coordinates.
		virtual void setTextInputPoint(const Point2& point) = 0;
		// What a frame of that kind adds around the client area: the window's own extents when it has that
		// kind and is framed, else the last ones seen for the kind, else 0.
		virtual FrameExtents frameExtents(WindowType kind) const = 0;
		// Any thread: the pointer's position on the screen and relative to the client area, read now.
		virtual PointerPosition pointer() const = 0;
		// Geometry and flags as last seen by the window thread; safe from any thread.
		virtual WindowSnapshot snapshot() const = 0;
		// Any thread: how many times the window system has answered a change of the window's frame so far. The
		// headless host answers every size or frame change within the call; under X11 the answers come later (the
		// window placed, sized or exposed, the frame's extents reported), or never for a change with no effect; a
		// change of resizability alone counts as answered within the call.
		virtual uint64_t frameAnswers() const = 0;
		// Non-zero while the window exists; opaque to the engine.
		virtual uintptr_t nativeHandle() const = 0;
	};

	// The start-up picture: a borderless top-level window without a taskbar entry.
	class SplashSurface
	{
	public:
		virtual ~SplashSurface() = default;
		// Window thread. Pixels: width x height rows of premultiplied blue, green, red, alpha bytes, top row
		// first. False when no window can be made.
		virtual bool create(int32_t width, int32_t height, const uint8_t* bgra) = 0;
		// Places the frame at x, y and blends the whole window with the constant alpha (0..255).
		virtual void show(int32_t x, int32_t y, int32_t alpha) = 0;
		virtual void close() = 0;
	};

	class Desktop
	{
	public:
		virtual ~Desktop() = default;

		// Makes the backend named by KELVO_PLATFORM ("headless", or "sdl2" and unset for the real desktop);
		// nullptr after a line on standard error for an unknown name. Call on the window thread.
		static std::unique_ptr<Desktop> Create();
		// The current desktop; set by the process entry (or a test) for the life of the engine.
		static Desktop& Get();
		static bool Exists();
		static void SetCurrent(Desktop* desktop);

		virtual const char* name() const = 0;
		virtual WindowHost& window() = 0;
		virtual SplashSurface& splash() = 0;

		// Window thread. The next message for the window procedure; false when there is none now. Serves the
		// queued window-thread calls first.
		virtual bool peek(Message& message) = 0;
		// Queues Quit behind the messages already waiting.
		virtual void postQuit() = 0;
		// Window thread. Size of the primary screen.
		virtual Size2 screenSize() = 0;
		// Window thread. The primary screen less the panels and docks reserved along its edges.
		virtual Rect2 workArea() = 0;
		// Window thread. The full-screen modes of the primary display, as the display reports them.
		virtual std::vector<DisplayMode> displayModes() = 0;
		// Window thread. True when a main window created with that class name exists (this process's or
		// another's) on this desktop.
		virtual bool otherInstanceRunning(const String& className) = 0;
		// Window thread; blocks until answered. Returns a MessageBoxResult.
		virtual int32_t messageBox(const String& text, const String& caption, uint32_t style) = 0;
		// Window thread; each blocks until answered, modal for the main window, whose messages keep being
		// dispatched. An empty optional when cancelled or closed (nothing is logged). Open insists on an existing
		// file; save appends the chosen filter's first extension to a name without one and asks before it
		// replaces a file.
		virtual std::optional<String> fileDialog(const FileRequest& request) = 0;
		// Colours as 0x00BBGGRR words; custom is the dialog's palette of 16.
		virtual std::optional<uint32_t> colorDialog(uint32_t initial, const uint32_t (&custom)[16]) = 0;
		virtual std::optional<String> folderDialog(const String& folder) = 0;
		// The dialog starts at the family and size given (or an installed family when that one is missing).
		virtual std::optional<FontChoice> fontDialog(const String& family, int32_t points) = 0;

		// Window thread: the system clipboard (the CLIPBOARD selection on X). Reads are bounded in time: an owner
		// that does not answer gives the empty result.
		virtual int32_t clipboardKind() = 0;
		virtual String clipboardText() = 0;
		// Empty picture (0 x 0) when there is none; alpha comes back 255.
		virtual ClipboardPicture clipboardPicture() = 0;
		virtual std::vector<String> clipboardFiles() = 0;
		virtual void setClipboardText(const String& text) = 0;
		// Alpha is dropped.
		virtual void setClipboardPicture(const ClipboardPicture& picture) = 0;
		virtual void clearClipboard() = 0;

		// Hands a web address to the desktop's browser; true when that was started.
		virtual bool openInBrowser(const String& url) = 0;
		// Application thread, at the end of every frame that goes on; the frame count is passed.
		virtual void onFrameEnd(uint32_t frame) { (void)frame; }

		// The down state of every key and button, written as key and button messages are handed out by peek.
		KeyStates& keys() { return m_keys; }
		const KeyStates& keys() const { return m_keys; }

		// The window procedure: messages dispatched by the desktop itself (Destroyed, and those pumped while
		// a modal box runs) go here. Window thread.
		void setDispatcher(std::function<void(const Message&)> dispatcher) { m_dispatcher = std::move(dispatcher); }
		void dispatch(const Message& message) const { if (m_dispatcher) m_dispatcher(message); }

	private:
		std::function<void(const Message&)> m_dispatcher;
		KeyStates m_keys;
	};

	// Thread-safe message FIFO shared by the backends.
	class MessageFifo
	{
	public:
		void push(Message message);
		bool pop(Message& message);
		bool empty() const;

	private:
		mutable std::mutex m_mutex;
		std::deque<Message> m_messages;
	};
}
