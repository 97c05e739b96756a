// The main window service: creation from the configuration, the geometry and flags that the rest of the engine
// reads every frame (WindowState), title, position, frame kind, client size, maximise and minimise, full-screen
// switching, the icon, and the window procedure that turns the desktop's messages into exit events, input, drops,
// IME placement and resize flags. Every window-system call goes through the platform layer's window host.
//   [SECTION] types
//   [SECTION] service
//   [SECTION] facade for the application
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>
#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Core/StandIns.hpp"
#include "Platform/Message.hpp"

namespace kvo
{
	class Image;

	// [SECTION] types

	// Edge of the screen that holds the taskbar (on X: the panel that reserves the most of the screen).
	namespace TaskbarPosition
	{
		inline constexpr int32_t Bottom = 0, Left = 1, Top = 2, Right = 3;
	}

	struct WindowState
	{
		Size2 clientSize;        // the drawing size
		Size2 windowSize;        // client area with frame and caption
		Size2 screenSize;        // primary screen
		Point2 pos;              // frame's top-left corner on the screen
		Size2 frameSize;         // horizontal (width) and vertical (height) border thickness
		int32_t titleBarHeight = 0;   // caption plus the vertical border thickness
		Rect2 taskbarRect;
		int32_t taskbarPosition = TaskbarPosition::Bottom;
		int32_t windowType = static_cast<int32_t>(WindowType::Standard);
		uint8_t fullscreen = 0;
		uint8_t displayChanged = 0;   // a display change arrived since the previous update
		uint8_t cursorInClient = 0;
		uint8_t cursorInWindow = 0;
		uint8_t minimized = 0;
		uint8_t maximized = 0;
		uint8_t focused = 0;
	};

	// The three configuration values the window is created from.
	struct WindowConfig
	{
		int32_t width = 640;
		int32_t height = 480;
		bool fullscreen = false;
	};

	// [SECTION] service

	class IKelvoWindow
	{
	public:
		virtual ~IKelvoWindow() = default;
		// Window thread, at start-up: reads the configuration, creates the hidden window, reads the taskbar and
		// centres; false after its error line.
		virtual bool init() = 0;
		// Application thread, first frame of a windowed run: shows and raises the window.
		virtual void show() = 0;
		// Application thread, once per frame: refreshes the state and follows a resize; false when the back
		// buffer cannot follow, which ends the application.
		virtual bool update() = 0;
		// Refreshes taskbarRect and taskbarPosition; returns the position.
		virtual int32_t queryTaskbar() = 0;
		// Valid for the life of the service.
		virtual const WindowState* getState() const = 0;
		// Nothing happens for the current title.
		virtual void setTitle(const String& title) = 0;
		// A 32 x 32 copy of the image becomes the window's icon; false for an empty image or a refused icon.
		virtual bool setIcon(const Image& image) = 0;
		// Windowed only; the frame's corner.
		virtual void setPos(const Point2& pos) = 0;
		virtual NativeWindowHandle getHandle() const = 0;
		// Windowed only.
		virtual void minimize() = 0;
		virtual void restore() = 0;
		// Windowed WindowType::Sizeable only; otherwise the refusal is logged once per run.
		virtual void maximize() = 0;
		// Windowed only; blocks while the window system follows (up to about a second).
		virtual void setStyle(WindowType type) = 0;
		// Windowed only: the client size.
		virtual void resize(const Size2& size) = 0;
		// Application thread: between windowed and full screen at a resolution; false after its log line.
		virtual bool changeScreenMode(bool fullscreen, const Size2& size) = 0;
		// Window procedure: the size changed / the display settings changed.
		virtual void onResize() = 0;
		virtual void onDisplayChange() = 0;
		// Window thread, at shutdown.
		virtual void destroyWindow() = 0;
		// Centres the window in the screen's part beside the taskbar (windowed only).
		virtual void centering() = 0;
		// Window thread: the window procedure.
		virtual void onMessage(const plat::Message& message) = 0;
	};

	class CWindow : public IKelvoWindow
	{
	public:
		~CWindow() override;
		bool init() override;
		void show() override;
		bool update() override;
		int32_t queryTaskbar() override;
		const WindowState* getState() const override { return &m_state; }
		void setTitle(const String& title) override;
		bool setIcon(const Image& image) override;
		void setPos(const Point2& pos) override;
		NativeWindowHandle getHandle() const override;
		void minimize() override;
		void restore() override;
		void maximize() override;
		void setStyle(WindowType type) override;
		void resize(const Size2& size) override;
		bool changeScreenMode(bool fullscreen, const Size2& size) override;
		void onResize() override;
		void onDisplayChange() override;
		void destroyWindow() override;
		void centering() override;
		void onMessage(const plat::Message& message) override;

		// init with the configuration already read (tests give their own).
		bool create(const WindowConfig& config);
		static WindowConfig ReadConfig();
		const String& className() const { return m_className; }

	private:
		// Placement, focus, position, frame thickness and cursor flags from the desktop (update's steps 2 to 4).
		void refreshState();
		// A pending size change taken into the state and the back buffer (update's step 5); false when the back
		// buffer could not follow.
		bool followResize(bool sizeChanged);
		void setBorders(const FrameExtents& extents);
		// After a creation in full screen: the size the display really gave, or, when it refused, a windowed
		// standard window of the size asked for.
		void takeFullscreenResult(const Size2& asked);

		WindowState m_state;
		String m_title = u"Kelvo App";
		String m_className;
		// The style of the window as it stands: NoFrame for full screen.
		WindowType m_style = WindowType::Standard;
		std::vector<uint8_t> m_icon;
		bool m_registered = false;
		bool m_created = false;
		// Centred before the window manager framed the window: centre again once the frame is known.
		bool m_centreWhenFramed = false;
		std::atomic<uint8_t> m_sizeChanged{ 0 };
		std::atomic<uint8_t> m_displayChangedFlag{ 0 };
	};

	// [SECTION] facade for the application

	namespace Window
	{
		int32_t Width();
		int32_t Height();
		Size2 Size();
		// Half the client size, integer division.
		Point2 Center();
		Rect2 ClientRect();
		bool IsWindowed();
		bool IsFocused();
		bool IsMaximized();
		bool HasFrame();
		bool IsSizeable();
		void SetTitle(const String& title);
		void SetStyle(WindowType type);
		void SetPos(const Point2& pos);
		void Centering();
	}
}
