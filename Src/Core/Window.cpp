// Main window service: creation through the desktop's window host, the frame's state refresh, and the window
// procedure's exit events.
#include "Window.hpp"
#include "Base/Log.hpp"
#include "Core/Config.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/System.hpp"
#include "Platform/Desktop.hpp"

namespace kvo
{
	namespace
	{
		// Creates the main window from configuration values, keeps a state record that other code
		// reads through getState, and turns window messages into exit events for the system
		// service. init fills the record and installs onMessage as the desktop's dispatcher before
		// it creates the window. For size and display changes onMessage only raises an atomic
		// flag; update takes and clears both flags once per frame and brings the record up to
		// date.
		std::optional<String> ConfigText(const StringView name)
		{
			const IKelvoConfig* config = KelvoEngine::GetConfig();
			return config ? config->reader().get(name) : std::nullopt;
		}

		int32_t ConfigInt(const StringView name, const int32_t fallback)
		{
			const auto text = ConfigText(name);
			// The fallback covers a missing configuration service, a name without an entry and
			// text that does not convert.
			return text ? ConfigValue::ToInt(*text).value_or(fallback) : fallback;
		}

		bool ConfigBool(const StringView name, const bool fallback)
		{
			const auto text = ConfigText(name);
			return text ? ConfigValue::ToBool(*text).value_or(fallback) : fallback;
		}
	}

	CWindow::~CWindow()
	{
		// Set in init before the window is created, so this line also follows a creation that
		// failed.
		if (m_registered)
		{
			Log::Write(LogLevel::Info, u"ウィンドウクラスの登録を解除しました。");
		}
	}

	bool CWindow::init()
	{
		plat::Desktop& desktop = plat::Desktop::Get();
		const int32_t width = ConfigInt(u"Window.iWidth", 640);
		const int32_t height = ConfigInt(u"Window.iHeight", 480);
		const bool fullscreen = ConfigBool(u"Window.bFullscreen", false);

		const plat::ScreenSize screen = desktop.screenSize();
		m_state.clientSize = { width, height };
		m_state.screenSize = { screen.width, screen.height };
		m_state.windowType = fullscreen ? 1 : 3;
		m_state.fullscreen = fullscreen ? 1 : 0;
		// The frame's thickness is known only once the window manager has framed the window.
		m_state.windowSize = m_state.clientSize;
		// Centred by halving the spare room: 640x480 on a 1920x1080 screen gives x = 640 and y =
		// 300.
		m_state.posX = (screen.width - m_state.windowSize.width) / 2;
		m_state.posY = (screen.height - m_state.windowSize.height) / 2;

		// X has no window classes; the line marks the same point of start-up.
		m_registered = true;
		Log::Write(LogLevel::Info, u"ウィンドウクラスを登録しました。");

		// Installed before create so that it is in place for the window's first messages. The
		// lambda holds a bare this, so no message may be dispatched through it once this object is
		// gone.
		desktop.setDispatcher([this](const plat::Message& message) { onMessage(message); });
		plat::WindowParams params;
		params.title = m_title;
		params.clientWidth = width;
		params.clientHeight = height;
		// A window wider than the screen gives a negative position, such as (640 - 800) / 2 = -80;
		// 0 keeps its left edge visible.
		params.x = m_state.posX < 0 ? 0 : m_state.posX;
		params.y = m_state.posY < 0 ? 0 : m_state.posY;
		params.frame = fullscreen ? plat::FrameKind::NoFrame : plat::FrameKind::Standard;
		params.fullscreen = fullscreen;
		if (!desktop.window().create(params))
		{
			Log::Write(LogLevel::Error, u"ウィンドウの作成時にエラーが発生しました。");
			return false;
		}
		return true;
	}

	void CWindow::show()
	{
		plat::Desktop::Get().window().show();
		refresh();
	}

	void CWindow::refresh()
	{
		const plat::WindowSnapshot s = plat::Desktop::Get().window().snapshot();
		// Without a window the last known values stay as they are.
		if (!s.exists) return;
		m_state.posX = s.x;
		m_state.posY = s.y;
		m_state.focused = s.focused ? 1 : 0;
		m_state.minimized = s.minimized ? 1 : 0;
		m_state.maximized = s.maximized ? 1 : 0;
		m_state.frameSizeX = s.extentLeft;
		m_state.frameSizeY = s.extentBottom;
		m_state.titleBarHeight = s.extentTop;
	}

	bool CWindow::update()
	{
		// exchange reads and clears in one step, so a message arriving meanwhile is kept for the
		// next frame. Several changes between two frames count as one.
		m_state.displayChanged = m_displayChangedFlag.exchange(0);
		const bool sizeChanged = m_sizeChanged.exchange(0) != 0;
		refresh();
		// In fullscreen the flag is used up but the size from init stays.
		if (sizeChanged && !m_state.fullscreen)
		{
			const plat::WindowSnapshot s = plat::Desktop::Get().window().snapshot();
			m_state.clientSize = { s.clientWidth, s.clientHeight };
			m_state.windowSize = { s.clientWidth + s.extentLeft + s.extentRight, s.clientHeight + s.extentTop + s.extentBottom };
		}
		return true;
	}

	NativeWindowHandle CWindow::getHandle() const
	{
		return plat::Desktop::Exists() ? plat::Desktop::Get().window().nativeHandle() : 0;
	}

	void CWindow::destroyWindow()
	{
		plat::Desktop::Get().window().destroy();
	}

	void CWindow::onMessage(const plat::Message& message)
	{
		IKelvoSystem* system = KelvoEngine::GetSystem();
		using plat::MessageKind;
		switch (message.kind)
		{
		case MessageKind::Destroyed:
			// The quit posted here is what ends the message loop that dispatched this one.
			plat::Desktop::Get().postQuit();
			break;
		case MessageKind::CloseRequest:
			// The window stays; the application decides through its frame loop.
			if (system) system->reportEvent(ExitEvent::CloseButton);
			break;
		case MessageKind::FocusLost:
			if (system) system->reportEvent(ExitEvent::Unfocus);
			break;
		case MessageKind::KeyDown:
			if (message.system || !system) break;
			// Escape raises both bits, so it also counts as any key; other codes count only from 8
			// up.
			if (message.vk == 0x1B) system->reportEvent(ExitEvent::EscapeKey | ExitEvent::AnyKey);
			else if (message.vk >= 8) system->reportEvent(ExitEvent::AnyKey);
			break;
		case MessageKind::ButtonDown:
			if (!system) break;
			if (message.vk == 0x01) system->reportEvent(ExitEvent::LeftClick);
			else if (message.vk == 0x02) system->reportEvent(ExitEvent::RightClick);
			break;
		case MessageKind::Sized:
			// Minimizing raises no flag, so clientSize keeps the last size from before it.
			if (message.sizeKind != plat::SizeKind::Minimized) m_sizeChanged = 1;
			break;
		case MessageKind::DisplayChanged:
			m_displayChangedFlag = 1;
			break;
		default:
			break;
		}
	}
}
