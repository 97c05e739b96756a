// The main window service as far as start-up and the frame loop need it: creation centred on the screen, show,
// the per-frame state refresh, the native handle, destruction, and the window procedure's exit events. Title,
// style, screen-mode, icon and taskbar handling grow here with the main window's own work.
#pragma once

#include <atomic>
#include <cstdint>
#include "Base/String.hpp"
#include "Core/StandIns.hpp"
#include "Platform/Message.hpp"

namespace kvo
{
	struct Size2
	{
		int32_t width = 0;
		int32_t height = 0;
	};

	struct WindowState
	{
		Size2 clientSize;
		Size2 windowSize;
		Size2 screenSize;
		int32_t posX = 0;
		int32_t posY = 0;
		int32_t frameSizeX = 0;
		int32_t frameSizeY = 0;
		int32_t titleBarHeight = 0;
		int32_t windowType = 3;
		uint8_t fullscreen = 0;
		uint8_t displayChanged = 0;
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
		// Window thread: reads the configuration and creates the hidden window; false after its error line.
		virtual bool init() = 0;
		virtual void show() = 0;
		// Application thread, per frame: refreshes the state; false when the back buffer cannot follow a resize.
		virtual bool update() = 0;
		virtual const WindowState* getState() const = 0;
		virtual NativeWindowHandle getHandle() const = 0;
		// Window thread, at shutdown.
		virtual void destroyWindow() = 0;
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
		const WindowState* getState() const override { return &m_state; }
		NativeWindowHandle getHandle() const override;
		void destroyWindow() override;
		void onMessage(const plat::Message& message) override;

	private:
		void refresh();

		WindowState m_state;
		String m_title = u"Kelvo App";
		bool m_registered = false;
		std::atomic<uint8_t> m_sizeChanged{ 0 };
		std::atomic<uint8_t> m_displayChangedFlag{ 0 };
	};
}
