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
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Platform/Message.hpp"

namespace kvo
{
	class Image;

	// [SECTION] types

	// The three configuration values the window is created from.
	struct WindowConfig
	{
		int32_t width = 640;
		int32_t height = 480;
		bool fullscreen = false;
	};

	// [SECTION] service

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
		// Placement, focus, position, frame thickness and cursor flags as the desktop reports them now; update
		// calls it after taking the pending display and size flags.
		void refreshState();
		// A pending size change taken into the state and the back buffer, update's last step; false when the back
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
