// SDL2 main window.
//   [SECTION] creation and destruction
//   [SECTION] operations
//   [SECTION] mirror
#include "SDL2Window.hpp"
#include <cstdlib>
#include <SDL.h>
#include <string>
#include "Platform/Diagnostics.hpp"
#include "Platform/ProgramIcon.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "SDL2Desktop.hpp"
#include "SDL2X11.hpp"

namespace kvo::plat
{
	namespace
	{
		// Window thread. B, G, R, A bytes are one little-endian ARGB word per pixel.
		bool ShowIcon(SDL_Window* window, const int32_t width, const int32_t height, const uint8_t* bgra)
		{
			SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32,
				width * 4, SDL_PIXELFORMAT_ARGB8888);
			if (!surface)
			{
				ReportPlatformFailure("SDL icon surface", SDL_GetError());
				return false;
			}
			SDL_SetWindowIcon(window, surface);
			SDL_FreeSurface(surface);
			return true;
		}
	}

	// [SECTION] creation and destruction

	SDL2Window::~SDL2Window()
	{
		destroyNow();
	}

	uint32_t SDL2Window::CreationFlags(const WindowParams& params)
	{
		Uint32 flags = SDL_WINDOW_HIDDEN;
		if (params.frame == WindowType::NoFrame || params.fullscreen) flags |= SDL_WINDOW_BORDERLESS;
		if (params.frame == WindowType::Sizeable) flags |= SDL_WINDOW_RESIZABLE;
		return flags;
	}

	bool SDL2Window::create(const WindowParams& params)
	{
		if (!m_desktop.startVideo())
		{
			return false;
		}
		Uint32 flags = CreationFlags(params);
		// Rendering surfaces: SDL loads the GL driver with the window, so the software renderer is asked for
		// now, and the context the graphics service makes later is a GL 4.5 core one. Drawing goes to targets
		// of the engine's own and is blitted here: the window needs no depth or stencil buffer.
		if (params.softwareRendering) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
		SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
		flags |= SDL_WINDOW_OPENGL;

		const std::string title = ToUTF8(params.title);
		m_window = SDL_CreateWindow(title.c_str(), params.pos.x, params.pos.y, params.clientSize.width, params.clientSize.height, flags);
		if (!m_window)
		{
			ReportPlatformFailure("SDL_CreateWindow", SDL_GetError());
			return false;
		}
		if (params.minClientSize.width > 0 || params.minClientSize.height > 0)
		{
			SDL_SetWindowMinimumSize(m_window, params.minClientSize.width, params.minClientSize.height);
		}
		SDL_EventState(SDL_DROPFILE, params.acceptDrops ? SDL_ENABLE : SDL_DISABLE);
		if (const ProgramIcon& icon = GetProgramIcon(); !icon.isEmpty()) ShowIcon(m_window, icon.width, icon.height, icon.bgra.data());
		m_xwindow = SDL2X11::XWindowOf(m_window);
		SDL2X11::MarkWindow(m_xwindow, ToUTF8(params.className));
		m_kind = params.fullscreen ? WindowType::NoFrame : params.frame;
		{
			std::lock_guard lock(m_mutex);
			m_state = WindowSnapshot{};
			m_state.exists = true;
			m_state.pos = params.pos;
			m_state.clientSize = params.clientSize;
			m_id = SDL_GetWindowID(m_window);
		}
		if (params.fullscreen) setFullscreenNow(true, params.clientSize);
		return true;
	}

	void SDL2Window::destroy()
	{
		WindowThreadCalls::run([this] {
			if (!m_window) return;
			m_desktop.dispatch(Message::Of(MessageKind::Destroyed));
			destroyNow();
		});
	}

	void SDL2Window::destroyNow()
	{
		if (!m_window) return;
		if (m_arrow) SDL_FreeCursor(m_arrow);
		if (m_hand) SDL_FreeCursor(m_hand);
		m_arrow = m_hand = nullptr;
		SDL_DestroyWindow(m_window);
		m_window = nullptr;
		m_xwindow = 0;
		std::lock_guard lock(m_mutex);
		m_state = WindowSnapshot{};
	}

	// [SECTION] operations

	void SDL2Window::show()
	{
		WindowThreadCalls::run([this] {
			if (!m_window) return;
			SDL_ShowWindow(m_window);
			SDL_RaiseWindow(m_window);
			refresh();
		});
	}

	void SDL2Window::setTitle(const String& title)
	{
		WindowThreadCalls::run([this, &title] {
			if (m_window) SDL_SetWindowTitle(m_window, ToUTF8(title).c_str());
		});
	}

	void SDL2Window::setFramePos(const Point2& pos)
	{
		WindowThreadCalls::run([this, pos] {
			if (!m_window) return;
			int top = 0, left = 0, bottom = 0, right = 0;
			SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right);
			// SDL positions the client area; the engine speaks of the frame's corner.
			SDL_SetWindowPosition(m_window, pos.x + left, pos.y + top);
			refresh();
		});
	}

	void SDL2Window::setClientSize(const Size2& size)
	{
		WindowThreadCalls::run([this, size] {
			if (!m_window) return;
			SDL_SetWindowSize(m_window, size.width, size.height);
			refresh();
		});
	}

	void SDL2Window::setFrameKind(const WindowType kind)
	{
		WindowThreadCalls::run([this, kind] {
			if (!m_window) return;
			const bool bordersChange = (kind == WindowType::NoFrame) != (m_kind == WindowType::NoFrame);
			SDL_SetWindowBordered(m_window, kind == WindowType::NoFrame ? SDL_FALSE : SDL_TRUE);
			SDL_SetWindowResizable(m_window, kind == WindowType::Sizeable ? SDL_TRUE : SDL_FALSE);
			m_kind = kind;
			refresh();
			// A change of resizability alone (standard and sizeable frames) is new size hints, which SDL has sent
			// and flushed: the frame keeps its place and size, so the window manager has nothing to report (openbox
			// reports nothing) and the change counts as answered now. Should a manager redraw the frame anyway, its
			// extents report comes as any later one does.
			if (!bordersChange) ++m_frameAnswers;
		});
	}

	void SDL2Window::showNormal()
	{
		WindowThreadCalls::run([this] {
			if (!m_window) return;
			SDL_ShowWindow(m_window);
			if (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) SDL_RestoreWindow(m_window);
			refresh();
		});
	}

	void SDL2Window::minimize()
	{
		WindowThreadCalls::run([this] { if (m_window) { SDL_MinimizeWindow(m_window); refresh(); } });
	}

	void SDL2Window::maximize()
	{
		WindowThreadCalls::run([this] { if (m_window) { SDL_MaximizeWindow(m_window); refresh(); } });
	}

	void SDL2Window::restore()
	{
		WindowThreadCalls::run([this] { if (m_window) { SDL_RestoreWindow(m_window); refresh(); } });
	}

	bool SDL2Window::setFullscreen(const bool fullscreen, const Size2& size)
	{
		bool ok = false;
		WindowThreadCalls::run([&] { ok = setFullscreenNow(fullscreen, size); });
		return ok;
	}

	bool SDL2Window::setFullscreenNow(const bool fullscreen, const Size2& size)
	{
		if (!m_window) return false;
		bool ok = true;
		if (fullscreen)
		{
			SDL_DisplayMode mode{};
			SDL_DisplayMode wanted{};
			wanted.w = size.width;
			wanted.h = size.height;
			ok = SDL_GetClosestDisplayMode(0, &wanted, &mode) != nullptr && SDL_SetWindowDisplayMode(m_window, &mode) == 0 &&
				SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN) == 0;
			if (ok) SDL_ShowWindow(m_window);
		}
		else
		{
			ok = SDL_SetWindowFullscreen(m_window, 0) == 0;
			SDL_SetWindowSize(m_window, size.width, size.height);
		}
		if (!ok)
		{
			ReportPlatformFailure("SDL full screen " + std::to_string(size.width) + "x" + std::to_string(size.height), SDL_GetError());
		}
		refresh();
		return ok;
	}

	bool SDL2Window::confinePointer(const bool confine)
	{
		bool ok = false;
		WindowThreadCalls::run([&] {
			if (!m_window) return;
			SDL_SetWindowMouseGrab(m_window, confine ? SDL_TRUE : SDL_FALSE);
			ok = (SDL_GetWindowMouseGrab(m_window) == SDL_TRUE) == confine;
		});
		return ok;
	}

	bool SDL2Window::setIcon(const int32_t width, const int32_t height, const uint8_t* bgra)
	{
		bool ok = false;
		WindowThreadCalls::run([&] {
			if (!m_window) return;
			if (!bgra)
			{
				// Back to the program's own icon; without one the window keeps the last picture.
				const ProgramIcon& program = GetProgramIcon();
				ok = program.isEmpty() || ShowIcon(m_window, program.width, program.height, program.bgra.data());
				return;
			}
			ok = ShowIcon(m_window, width, height, bgra);
		});
		return ok;
	}

	void SDL2Window::setTextInputPoint(const Point2& point)
	{
		WindowThreadCalls::run([point] {
			SDL_Rect rect{ point.x, point.y, 1, 1 };
			SDL_SetTextInputRect(&rect);
		});
	}

	void SDL2Window::acceptDrops(const bool accept)
	{
		WindowThreadCalls::run([accept] { SDL_EventState(SDL_DROPFILE, accept ? SDL_ENABLE : SDL_DISABLE); });
	}

	void SDL2Window::warpPointer(const Point2& client)
	{
		// Xlib directly: SDL's warp goes through its own (window-thread) connection and pointer bookkeeping.
		SDL2X11::WarpPointer(m_xwindow.load(), client.x, client.y);
	}

	void SDL2Window::setCursorShape(const int32_t kind)
	{
		WindowThreadCalls::run([this, kind] {
			if (!m_arrow) m_arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
			if (!m_hand) m_hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
			SDL_Cursor* cursor = kind == 0 ? m_arrow : kind == 1 ? m_hand : nullptr;
			if (cursor) SDL_SetCursor(cursor);
			SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
		});
	}

	// [SECTION] mirror

	FrameExtents SDL2Window::frameExtents(const WindowType kind) const
	{
		std::lock_guard lock(m_mutex);
		return m_extents[static_cast<int>(kind) & 7];
	}

	PointerPosition SDL2Window::pointer() const
	{
		return SDL2X11::QueryPointer(m_xwindow.load());
	}

	WindowSnapshot SDL2Window::snapshot() const
	{
		std::lock_guard lock(m_mutex);
		return m_state;
	}

	uintptr_t SDL2Window::nativeHandle() const
	{
		std::lock_guard lock(m_mutex);
		return m_state.exists ? static_cast<uintptr_t>(m_id) : 0;
	}

	uint32_t SDL2Window::id() const
	{
		return m_window ? m_id : 0;
	}

	void SDL2Window::refresh()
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
		s.pos = { x - left, y - top };
		s.clientSize = { w, h };
		s.extents = { left, top, right, bottom };
		s.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
		std::lock_guard lock(m_mutex);
		m_state = s;
		// Extents of a framed window are what that kind of frame adds; they stay known for the next change.
		if (!s.fullscreen && s.extents.known()) m_extents[static_cast<int>(m_kind) & 7] = s.extents;
	}

	void SDL2Window::frameAnswered()
	{
		refresh();
		++m_frameAnswers;
	}

	Point2 SDL2Window::dropPoint() const
	{
		// XdndPosition gives the exact root point; without one (a source that skipped it) the pointer stands in.
		int32_t rootX = 0, rootY = 0, originX = 0, originY = 0;
		if (SDL2X11::TakeDropRootPoint(rootX, rootY) && SDL2X11::ClientOrigin(m_window, originX, originY))
		{
			return { rootX - originX, rootY - originY };
		}
		return pointer().client;
	}
}
