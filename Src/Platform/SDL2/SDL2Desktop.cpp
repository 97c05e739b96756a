// SDL2 desktop: start of SDL video, the pump, event translation into messages.
//   [SECTION] window host
//   [SECTION] desktop
//   [SECTION] event translation
#include "SDL2Desktop.hpp"
#include <SDL.h>
// Declared here rather than through Xlib.h, whose macros (None, Window, ...) clash with our names.
extern "C" int XInitThreads(void);
#include <atomic>
#include <cstdio>
#include <mutex>
#include "Platform/KeyTable.hpp"
#include "Platform/Process.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "SDL2Splash.hpp"
#include "SDL2X11.hpp"

namespace kvo::plat
{
	// [SECTION] window host

	class SDL2Desktop::Window : public WindowHost
	{
	public:
		explicit Window(SDL2Desktop& desktop) : m_desktop(desktop) {}
		~Window() override { destroyNow(); }

		bool create(const WindowParams& params) override
		{
			if (!m_desktop.startVideo())
			{
				return false;
			}
			Uint32 flags = SDL_WINDOW_HIDDEN;
			if (params.frame == FrameKind::NoFrame || params.fullscreen) flags |= SDL_WINDOW_BORDERLESS;
			if (params.frame == FrameKind::Sizeable) flags |= SDL_WINDOW_RESIZABLE;
			const std::string title = ToUTF8(params.title);
			m_window = SDL_CreateWindow(title.c_str(), params.x, params.y, params.clientWidth, params.clientHeight, flags);
			if (!m_window)
			{
				std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
				return false;
			}
			if (params.minClientWidth > 0 || params.minClientHeight > 0)
			{
				SDL_SetWindowMinimumSize(m_window, params.minClientWidth, params.minClientHeight);
			}
			SDL_EventState(SDL_DROPFILE, params.acceptDrops ? SDL_ENABLE : SDL_DISABLE);
			m_xwindow = SDL2X11::XWindowOf(m_window);
			SDL2X11::MarkWindow(m_xwindow, ToUTF8(params.className));
			m_kind = params.fullscreen ? FrameKind::NoFrame : params.frame;
			{
				std::lock_guard lock(m_mutex);
				m_state = WindowSnapshot{};
				m_state.exists = true;
				m_state.x = params.x;
				m_state.y = params.y;
				m_state.clientWidth = params.clientWidth;
				m_state.clientHeight = params.clientHeight;
				m_id = SDL_GetWindowID(m_window);
			}
			if (params.fullscreen) setFullscreenNow(true, params.clientWidth, params.clientHeight);
			return true;
		}

		void destroy() override
		{
			WindowThreadCalls::run([this] {
				if (!m_window) return;
				Message destroyed;
				destroyed.kind = MessageKind::Destroyed;
				m_desktop.dispatch(destroyed);
				destroyNow();
			});
		}

		void show() override
		{
			WindowThreadCalls::run([this] {
				if (!m_window) return;
				SDL_ShowWindow(m_window);
				SDL_RaiseWindow(m_window);
				refresh();
			});
		}

		void setTitle(const String& title) override
		{
			WindowThreadCalls::run([this, &title] {
				if (m_window) SDL_SetWindowTitle(m_window, ToUTF8(title).c_str());
			});
		}

		void setFramePos(const int32_t x, const int32_t y) override
		{
			WindowThreadCalls::run([this, x, y] {
				if (!m_window) return;
				int top = 0, left = 0, bottom = 0, right = 0;
				SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right);
				// SDL positions the client area; the engine speaks of the frame's corner.
				SDL_SetWindowPosition(m_window, x + left, y + top);
				refresh();
			});
		}

		void setClientSize(const int32_t width, const int32_t height) override
		{
			WindowThreadCalls::run([this, width, height] {
				if (!m_window) return;
				SDL_SetWindowSize(m_window, width, height);
				refresh();
			});
		}

		void setFrameKind(const FrameKind kind) override
		{
			WindowThreadCalls::run([this, kind] {
				if (!m_window) return;
				SDL_SetWindowBordered(m_window, kind == FrameKind::NoFrame ? SDL_FALSE : SDL_TRUE);
				SDL_SetWindowResizable(m_window, kind == FrameKind::Sizeable ? SDL_TRUE : SDL_FALSE);
				m_kind = kind;
				refresh();
			});
		}

		void showNormal() override
		{
			WindowThreadCalls::run([this] {
				if (!m_window) return;
				SDL_ShowWindow(m_window);
				if (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) SDL_RestoreWindow(m_window);
				refresh();
			});
		}

		void minimize() override
		{
			WindowThreadCalls::run([this] { if (m_window) { SDL_MinimizeWindow(m_window); refresh(); } });
		}

		void maximize() override
		{
			WindowThreadCalls::run([this] { if (m_window) { SDL_MaximizeWindow(m_window); refresh(); } });
		}

		void restore() override
		{
			WindowThreadCalls::run([this] { if (m_window) { SDL_RestoreWindow(m_window); refresh(); } });
		}

		bool setFullscreen(const bool fullscreen, const int32_t width, const int32_t height) override
		{
			bool ok = false;
			WindowThreadCalls::run([&] { ok = setFullscreenNow(fullscreen, width, height); });
			return ok;
		}

		bool confinePointer(const bool confine) override
		{
			bool ok = false;
			WindowThreadCalls::run([&] {
				if (!m_window) return;
				SDL_SetWindowMouseGrab(m_window, confine ? SDL_TRUE : SDL_FALSE);
				ok = (SDL_GetWindowMouseGrab(m_window) == SDL_TRUE) == confine;
			});
			return ok;
		}

		bool setIcon(const int32_t width, const int32_t height, const uint8_t* bgra) override
		{
			bool ok = false;
			WindowThreadCalls::run([&] {
				if (!m_window) return;
				if (!bgra)
				{
					// The program carries no icon picture of its own; the window keeps the last one.
					ok = true;
					return;
				}
				// B, G, R, A bytes are one little-endian ARGB word per pixel.
				SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32,
					width * 4, SDL_PIXELFORMAT_ARGB8888);
				if (!surface) return;
				SDL_SetWindowIcon(m_window, surface);
				SDL_FreeSurface(surface);
				ok = true;
			});
			return ok;
		}

		void setTextInputPoint(const int32_t x, const int32_t y) override
		{
			WindowThreadCalls::run([x, y] {
				SDL_Rect rect{ x, y, 1, 1 };
				SDL_SetTextInputRect(&rect);
			});
		}

		FrameExtents frameExtents(const FrameKind kind) const override
		{
			std::lock_guard lock(m_mutex);
			return m_extents[static_cast<int>(kind) & 7];
		}

		PointerPosition pointer() const override
		{
			return SDL2X11::QueryPointer(m_xwindow.load());
		}

		WindowSnapshot snapshot() const override
		{
			std::lock_guard lock(m_mutex);
			return m_state;
		}

		uintptr_t nativeHandle() const override
		{
			std::lock_guard lock(m_mutex);
			return m_state.exists ? static_cast<uintptr_t>(m_id) : 0;
		}

		Uint32 id() const { return m_window ? m_id : 0; }

		// Window thread: the mirror of what SDL knows about the window.
		void refresh()
		{
			if (!m_window) return;
			WindowSnapshot s;
			s.exists = true;
			const Uint32 flags = SDL_GetWindowFlags(m_window);
			s.visible = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_HIDDEN) == 0;
			s.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
			s.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
			s.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
			int top = 0, left = 0, bottom = 0, right = 0;
			SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right);
			int x = 0, y = 0, w = 0, h = 0;
			SDL_GetWindowPosition(m_window, &x, &y);
			SDL_GetWindowSize(m_window, &w, &h);
			s.x = x - left;
			s.y = y - top;
			s.clientWidth = w;
			s.clientHeight = h;
			s.extentLeft = left;
			s.extentTop = top;
			s.extentRight = right;
			s.extentBottom = bottom;
			s.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
			std::lock_guard lock(m_mutex);
			m_state = s;
			// Extents of a framed window are what that kind of frame adds; they stay known for the next change.
			if (!s.fullscreen && (top | left | bottom | right) != 0) m_extents[static_cast<int>(m_kind) & 7] = { left, top, right, bottom };
		}

		// Window thread: the client point of a drop that just completed. XdndPosition gives the exact root point;
		// without one (a source that skipped it) the pointer stands in.
		void dropPoint(int32_t& x, int32_t& y) const
		{
			int32_t rootX = 0, rootY = 0, originX = 0, originY = 0;
			if (SDL2X11::TakeDropRootPoint(rootX, rootY) && SDL2X11::ClientOrigin(m_window, originX, originY))
			{
				x = rootX - originX;
				y = rootY - originY;
				return;
			}
			const PointerPosition p = pointer();
			x = p.clientX;
			y = p.clientY;
		}

	private:
		bool setFullscreenNow(const bool fullscreen, const int32_t width, const int32_t height)
		{
			if (!m_window) return false;
			bool ok = true;
			if (fullscreen)
			{
				SDL_DisplayMode mode{};
				SDL_DisplayMode wanted{};
				wanted.w = width;
				wanted.h = height;
				ok = SDL_GetClosestDisplayMode(0, &wanted, &mode) != nullptr && SDL_SetWindowDisplayMode(m_window, &mode) == 0 &&
					SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN) == 0;
				if (ok) SDL_ShowWindow(m_window);
			}
			else
			{
				ok = SDL_SetWindowFullscreen(m_window, 0) == 0;
				SDL_SetWindowSize(m_window, width, height);
			}
			if (!ok) std::fprintf(stderr, "SDL full screen %dx%d: %s\n", width, height, SDL_GetError());
			refresh();
			return ok;
		}

		void destroyNow()
		{
			if (!m_window) return;
			SDL_DestroyWindow(m_window);
			m_window = nullptr;
			m_xwindow = 0;
			std::lock_guard lock(m_mutex);
			m_state = WindowSnapshot{};
		}

		SDL2Desktop& m_desktop;
		SDL_Window* m_window = nullptr;
		std::atomic<unsigned long> m_xwindow{ 0 };
		Uint32 m_id = 0;
		FrameKind m_kind = FrameKind::Standard;
		mutable std::mutex m_mutex;
		WindowSnapshot m_state;
		FrameExtents m_extents[8]{};
	};

	// [SECTION] desktop

	SDL2Desktop::SDL2Desktop()
		: m_window(std::make_unique<Window>(*this)), m_splash(std::make_unique<SDL2Splash>())
	{
		// The splash opens its own X connection before SDL starts; every connection must be thread-aware.
		XInitThreads();
	}

	SDL2Desktop::~SDL2Desktop()
	{
		m_splash.reset();
		m_window.reset();
		SDL2X11::CloseConnection();
		if (m_videoStarted)
		{
			SDL2X11::RemoveEventFilter();
			SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
		}
	}

	WindowHost& SDL2Desktop::window()
	{
		return *m_window;
	}

	SplashSurface& SDL2Desktop::splash()
	{
		return *m_splash;
	}

	bool SDL2Desktop::startVideo()
	{
		if (m_videoStarted) return true;
		if (m_videoFailed) return false;
		// Wayland sessions run us through XWayland: the drop point, pointer query and splash need X11.
		SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
		SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
		// Ctrl+C and termination signals arrive as a close request instead of ending the process outright.
		SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
		if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
		{
			std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
			m_videoFailed = true;
			return false;
		}
		m_videoStarted = true;
		SDL2X11::InstallEventFilter();
		return true;
	}

	ScreenSize SDL2Desktop::screenSize()
	{
		if (!startVideo()) return {};
		SDL_Rect bounds{};
		if (SDL_GetDisplayBounds(0, &bounds) != 0) return {};
		return { bounds.w, bounds.h };
	}

	Rect SDL2Desktop::workArea()
	{
		if (!startVideo()) return {};
		SDL_Rect usable{};
		if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return {};
		return { usable.x, usable.y, usable.w, usable.h };
	}

	std::vector<DisplayMode> SDL2Desktop::displayModes()
	{
		std::vector<DisplayMode> modes;
		if (!startVideo()) return modes;
		const int count = SDL_GetNumDisplayModes(0);
		for (int i = 0; i < count; ++i)
		{
			SDL_DisplayMode mode{};
			if (SDL_GetDisplayMode(0, i, &mode) == 0) modes.push_back({ mode.w, mode.h, mode.refresh_rate });
		}
		return modes;
	}

	bool SDL2Desktop::otherInstanceRunning(const String& className)
	{
		return startVideo() && SDL2X11::MarkedWindowExists(ToUTF8(className));
	}

	bool SDL2Desktop::peek(Message& message)
	{
		WindowThreadCalls::serve();
		if (m_fifo.pop(message)) return true;
		pollOne();
		return m_fifo.pop(message);
	}

	void SDL2Desktop::postQuit()
	{
		Message quit;
		quit.kind = MessageKind::Quit;
		m_fifo.push(std::move(quit));
	}

	int32_t SDL2Desktop::messageBox(const String& text, const String& caption, const uint32_t style)
	{
		return GTKMessageBox(text, caption, style, [this] {
			Message message;
			for (int i = 0; i < 100 && peek(message); ++i)
			{
				if (message.kind == MessageKind::Quit)
				{
					// Keep it for the loop that waits for it.
					m_fifo.push(message);
					break;
				}
				dispatch(message);
			}
		});
	}

	bool SDL2Desktop::openInBrowser(const String& url)
	{
		return Process::spawnBrowser(url);
	}

	// [SECTION] event translation

	void SDL2Desktop::pollOne()
	{
		if (!m_videoStarted) return;
		SDL_Event event;
		const bool any = SDL_PollEvent(&event) != 0;
		// The window manager answers frame changes with a property, not an SDL event.
		if (SDL2X11::TakeExtentsChanged()) m_window->refresh();
		if (!any) return;
		Message m;
		switch (event.type)
		{
		case SDL_DROPBEGIN:
			m_dropPaths.clear();
			break;
		case SDL_DROPFILE:
			if (event.drop.file)
			{
				m_dropPaths.push_back(FromUTF8(event.drop.file));
				SDL_free(event.drop.file);
			}
			break;
		case SDL_DROPTEXT:
			if (event.drop.file) SDL_free(event.drop.file);
			break;
		case SDL_DROPCOMPLETE:
			if (!m_dropPaths.empty())
			{
				m.kind = MessageKind::FilesDropped;
				m.paths = std::move(m_dropPaths);
				m_window->dropPoint(m.x, m.y);
				m_fifo.push(std::move(m));
			}
			m_dropPaths.clear();
			break;
		case SDL_TEXTEDITING:
			// The first pre-edit text of a composition places the input method's window.
			if (event.edit.text[0] != '\0' && !m_composing)
			{
				m_composing = true;
				m.kind = MessageKind::ImeCompositionStart;
				m_fifo.push(m);
			}
			else if (event.edit.text[0] == '\0')
			{
				m_composing = false;
			}
			break;
		case SDL_QUIT:
			m.kind = MessageKind::CloseRequest;
			m_fifo.push(m);
			break;
		case SDL_WINDOWEVENT:
			if (event.window.windowID != m_window->id()) break;
			m_window->refresh();
			switch (event.window.event)
			{
			case SDL_WINDOWEVENT_CLOSE: m.kind = MessageKind::CloseRequest; break;
			case SDL_WINDOWEVENT_FOCUS_LOST: m.kind = MessageKind::FocusLost; break;
			case SDL_WINDOWEVENT_FOCUS_GAINED: m.kind = MessageKind::FocusGained; break;
			case SDL_WINDOWEVENT_SIZE_CHANGED:
			case SDL_WINDOWEVENT_RESTORED:
			case SDL_WINDOWEVENT_MAXIMIZED:
			case SDL_WINDOWEVENT_MINIMIZED:
			{
				m.kind = MessageKind::Sized;
				m.sizeKind = event.window.event == SDL_WINDOWEVENT_MINIMIZED ? SizeKind::Minimized
					: event.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SizeKind::Maximized : SizeKind::Restored;
				const WindowSnapshot s = m_window->snapshot();
				m.width = s.clientWidth;
				m.height = s.clientHeight;
				break;
			}
			case SDL_WINDOWEVENT_ENTER: m.kind = MessageKind::CursorRefresh; break;
			default: break;
			}
			if (m.kind != MessageKind::None) m_fifo.push(m);
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
		{
			const SDL_Keymod mod = static_cast<SDL_Keymod>(event.key.keysym.mod);
			const bool alt = (mod & KMOD_ALT) != 0;
			const bool ctrl = (mod & KMOD_CTRL) != 0;
			m.kind = event.type == SDL_KEYDOWN ? MessageKind::KeyDown : MessageKind::KeyUp;
			m.vk = KeyTable::VirtualKey(static_cast<int32_t>(event.key.keysym.scancode), (mod & KMOD_NUM) != 0);
			m.system = KeyTable::IsSystemKey(m.vk, alt, ctrl);
			m_fifo.push(m);
			if (event.type == SDL_KEYDOWN)
			{
				if (const char16_t unit = KeyTable::ControlUnit(m.vk, ctrl, alt))
				{
					Message c;
					c.kind = MessageKind::Char;
					c.unit = unit;
					m_fifo.push(c);
				}
			}
			break;
		}
		case SDL_TEXTINPUT:
		{
			m_composing = false;
			// Text typed with the left Alt held is a menu accelerator, not text.
			if (SDL_GetModState() & KMOD_LALT) break;
			for (const char16_t unit : FromUTF8(event.text.text))
			{
				Message c;
				c.kind = MessageKind::Char;
				c.unit = unit;
				m_fifo.push(c);
			}
			break;
		}
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		{
			static const int32_t kButtons[] = { 0, 0x01, 0x04, 0x02, 0x05, 0x06 };
			if (event.button.button < 1 || event.button.button > 5) break;
			m.kind = event.type == SDL_MOUSEBUTTONDOWN ? MessageKind::ButtonDown : MessageKind::ButtonUp;
			m.vk = kButtons[event.button.button];
			m_fifo.push(m);
			break;
		}
		case SDL_MOUSEWHEEL:
		{
			int32_t y = event.wheel.y;
			int32_t x = event.wheel.x;
			if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) { y = -y; x = -x; }
			for (int32_t i = 0; i < (y < 0 ? -y : y); ++i)
			{
				Message w;
				w.kind = MessageKind::Wheel;
				w.delta = y < 0 ? 1 : -1;
				m_fifo.push(w);
			}
			for (int32_t i = 0; i < (x < 0 ? -x : x); ++i)
			{
				Message w;
				w.kind = MessageKind::WheelH;
				w.delta = x < 0 ? -1 : 1;
				m_fifo.push(w);
			}
			break;
		}
		case SDL_JOYDEVICEADDED:
		case SDL_JOYDEVICEREMOVED:
		case SDL_AUDIODEVICEADDED:
		case SDL_AUDIODEVICEREMOVED:
			m.kind = MessageKind::DevicesChanged;
			m_fifo.push(m);
			break;
		case SDL_DISPLAYEVENT:
			m.kind = MessageKind::DisplayChanged;
			m_fifo.push(m);
			break;
		default:
			break;
		}
	}
}
