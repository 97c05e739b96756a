// The main window service's interface and the types it hands out: the geometry and flags that the rest of the engine
// reads every frame (WindowState) and the taskbar's edges, with the operations in the order the window procedure,
// start-up and the application call them. The thread of each call is named at the operation.
#pragma once

#include <cstdint>
#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Core/NativeWindowHandle.hpp"
#include "Platform/Message.hpp"

namespace kvo
{
	class Image;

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
}
