// The SDL2 desktop's main window: an SDL window on the X11 driver, its operations carried out on the window thread
// (calls from other threads wait there through WindowThreadCalls), and a mirror of its geometry and flags that any
// thread may read. Frame extents come from the window manager and are kept per frame kind once seen.
// Threads: create, refresh and dropPoint on the window thread; snapshot, frameExtents, pointer and nativeHandle on
// any thread (one mutex guards the mirror); every other operation from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include "Platform/Desktop.hpp"

struct SDL_Window;
struct SDL_Cursor;

namespace kvo::plat
{
	class SDL2Desktop;

	class SDL2Window : public WindowHost
	{
	public:
		explicit SDL2Window(SDL2Desktop& desktop) : m_desktop(desktop) {}
		~SDL2Window() override;

		bool create(const WindowParams& params) override;
		void destroy() override;
		void show() override;
		void setTitle(const String& title) override;
		void setFramePos(const Point2& pos) override;
		void setClientSize(const Size2& size) override;
		void setFrameKind(WindowType kind) override;
		void showNormal() override;
		void minimize() override;
		void maximize() override;
		void restore() override;
		bool setFullscreen(bool fullscreen, const Size2& size) override;
		bool confinePointer(bool confine) override;
		bool setIcon(int32_t width, int32_t height, const uint8_t* bgra) override;
		void setTextInputPoint(const Point2& point) override;
		void acceptDrops(bool accept) override;
		// The X window behind the main window, 0 without one; any thread.
		unsigned long xWindow() const { return m_xwindow.load(); }
		void warpPointer(const Point2& client) override;
		void setCursorShape(int32_t kind) override;
		FrameExtents frameExtents(WindowType kind) const override;
		PointerPosition pointer() const override;
		WindowSnapshot snapshot() const override;
		uint64_t frameAnswers() const override { return m_frameAnswers.load(); }
		uintptr_t nativeHandle() const override;

		// Window thread: SDL's id of the window, 0 without one.
		uint32_t id() const;
		// Window thread: the mirror of what SDL knows about the window.
		void refresh();
		// Window thread: the window system has placed, sized or drawn the window, or reported its frame's
		// extents; refreshes and counts the answer.
		void frameAnswered();
		// Window thread: the client point of a drop that just completed.
		Point2 dropPoint() const;

	private:
		// Window thread: SDL window flags for the frame and full-screen choice of the parameters.
		static uint32_t CreationFlags(const WindowParams& params);
		bool setFullscreenNow(bool fullscreen, const Size2& size);
		void destroyNow();

		SDL2Desktop& m_desktop;
		SDL_Window* m_window = nullptr;
		// System cursors, made on first use and freed with the window.
		SDL_Cursor* m_arrow = nullptr;
		SDL_Cursor* m_hand = nullptr;
		std::atomic<unsigned long> m_xwindow{ 0 };
		std::atomic<uint64_t> m_frameAnswers{ 0 };
		uint32_t m_id = 0;
		WindowType m_kind = WindowType::Standard;
		mutable std::mutex m_mutex;
		WindowSnapshot m_state;
		FrameExtents m_extents[8]{};
	};
}
