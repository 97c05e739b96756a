// The headless desktop's window and splash: records that apply every operation at once and queue the size
// messages a window system would send, on a configurable screen (1280 x 1024 by default) with a work area, frame
// extents per frame kind, a list of display modes, a pointer position and refusals a test can switch on. Every
// operation is recorded through the desktop. Any thread: one mutex guards the record.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>
#include "Platform/Desktop.hpp"

namespace kvo::plat
{
	class HeadlessDesktop;

	class HeadlessWindow : public WindowHost
	{
	public:
		static constexpr int32_t kScreenWidth = 1280;
		static constexpr int32_t kScreenHeight = 1024;

		// Frames are 0 until a test sets them, as on an X server without a window manager.
		explicit HeadlessWindow(HeadlessDesktop& desktop) : m_desktop(desktop) {}
		~HeadlessWindow() override;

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
		void warpPointer(const Point2& client) override;
		void setCursorShape(int32_t kind) override;
		bool acceptingDrops() const;
		FrameExtents frameExtents(WindowType kind) const override;
		PointerPosition pointer() const override;
		WindowSnapshot snapshot() const override;
		uint64_t frameAnswers() const override { return m_frameAnswers.load(); }
		uintptr_t nativeHandle() const override;

		// Window thread, as a message is taken: input that changes the record itself (a user's resize, focus).
		void apply(Message& message);
		// True when a main window of that class exists in this process.
		static bool ClassExists(const String& className);

		// Desktop settings (tests and scripts).
		void setScreen(const Size2& size);
		Size2 screen() const;
		void setWorkArea(const Rect2& area);
		Rect2 workArea() const;
		void setExtents(WindowType kind, const FrameExtents& extents);
		void setModes(std::vector<DisplayMode> modes);
		std::vector<DisplayMode> modes() const;
		void setPointer(const Point2& screen);
		void failCreate(bool fail);
		void failFullscreen(bool fail);
		void failConfine(bool fail);
		String title() const;
		std::vector<uint8_t> icon() const;

	private:
		FrameExtents currentExtents() const;
		void applyExtents();
		void restoreLocked();
		// What the window system sends after a geometry change.
		void queueSized(SizeKind kind);
		void forget();

		HeadlessDesktop& m_desktop;
		mutable std::mutex m_mutex;
		WindowSnapshot m_state;
		WindowSnapshot m_normal;
		WindowType m_kind = WindowType::Standard;
		std::atomic<uint64_t> m_frameAnswers{ 0 };
		FrameExtents m_extents[8]{};
		Size2 m_screen{ kScreenWidth, kScreenHeight };
		Rect2 m_workArea{ 0, 0, kScreenWidth, kScreenHeight };
		std::vector<DisplayMode> m_modes{ { 640, 480, 60 }, { 800, 600, 60 }, { 1024, 768, 60 }, { 1280, 1024, 60 } };
		Size2 m_minSize;
		Point2 m_pointer;
		bool m_acceptDrops = true;
		bool m_failCreate = false;
		bool m_failFullscreen = false;
		bool m_failConfine = false;
		String m_title;
		String m_className;
		std::vector<uint8_t> m_icon;
	};

	class HeadlessSplash : public SplashSurface
	{
	public:
		explicit HeadlessSplash(HeadlessDesktop& desktop) : m_desktop(desktop) {}
		bool create(int32_t width, int32_t height, const uint8_t* bgra) override;
		void show(int32_t x, int32_t y, int32_t alpha) override;
		void close() override;

	private:
		HeadlessDesktop& m_desktop;
	};
}
