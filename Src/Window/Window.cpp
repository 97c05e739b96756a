// Main window service on the platform layer's window host.
//   [SECTION] configuration and creation
//   [SECTION] per-frame state
//   [SECTION] operations
//   [SECTION] screen mode and icon
//   [SECTION] window procedure
//   [SECTION] facade
#include "Window.hpp"
#include "Base/Log.hpp"
#include "Core/Config.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/Interfaces/IKelvoCursor.hpp"
#include "Core/Interfaces/IKelvoDragdrop.hpp"
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/Interfaces/IKelvoSystem.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Notifier.hpp"
#include "Image/Image.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/Process.hpp"
#include "Platform/VirtualKey.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "WindowRules.hpp"

namespace kvo
{
	namespace
	{
		// The smallest client area a drag can leave.
		constexpr int32_t kMinDragWidth = 20;
		constexpr int32_t kMinDragHeight = 80;
		// Log once-only key shared with the shader-creation failures: after the first, none is logged again.
		constexpr uint32_t kOnceKey = 0;
		// How long a style change waits for the window system's answer, and how often it looks.
		constexpr int32_t kStyleAnswerMs = 250;
		constexpr int32_t kStyleAnswerPollMs = 5;

		std::optional<String> ConfigText(const StringView name)
		{
			const IKelvoConfig* config = KelvoEngine::GetConfig();
			return config ? config->reader().get(name) : std::nullopt;
		}

		plat::WindowHost& Host()
		{
			return plat::Desktop::Get().window();
		}

		// Desktop queries belong to the window thread; from the application thread they wait for it.
		template <class F>
		void OnWindowThread(F&& function)
		{
			plat::WindowThreadCalls::run(std::function<void()>(std::forward<F>(function)));
		}

		Size2 ScreenSize()
		{
			Size2 screen;
			OnWindowThread([&] { screen = plat::Desktop::Get().screenSize(); });
			return screen;
		}

		String SizeText(const Size2& size)
		{
			return ToString(size.width) + u"x" + ToString(size.height);
		}

		bool Inside(const Point2& point, const Point2& corner, const Size2& size)
		{
			return point.x >= corner.x && point.y >= corner.y && point.x < corner.x + size.width && point.y < corner.y + size.height;
		}
	}

	// [SECTION] configuration and creation

	CWindow::~CWindow()
	{
		if (!m_registered) return;
		if (plat::Desktop::Exists())
		{
			if (m_state.fullscreen) Host().confinePointer(false);
			if (!m_icon.empty()) Host().setIcon(0, 0, nullptr);
		}
		Log::Write(LogLevel::Info, u"ウィンドウクラスの登録を解除しました。");
	}

	WindowConfig CWindow::ReadConfig()
	{
		WindowConfig config;
		if (const auto text = ConfigText(u"Window.iWidth")) config.width = ConfigValue::ToInt(*text).value_or(config.width);
		if (const auto text = ConfigText(u"Window.iHeight")) config.height = ConfigValue::ToInt(*text).value_or(config.height);
		if (const auto text = ConfigText(u"Window.bFullscreen")) config.fullscreen = ConfigValue::ToBool(*text).value_or(config.fullscreen);
		return config;
	}

	bool CWindow::init()
	{
		return create(ReadConfig());
	}

	bool CWindow::create(const WindowConfig& config)
	{
		plat::Desktop& desktop = plat::Desktop::Get();

		// The executable's path names the window class, so two copies of one program share it.
		m_className = plat::Process::executablePath();
		for (char16_t& c : m_className)
		{
			if (c == u'\\') c = u'/';
		}
		if (desktop.otherInstanceRunning(m_className))
		{
			Log::Write(LogLevel::Warning, u"アプリケーションを複数同時起動しています。");
		}

		const Size2 screen = ScreenSize();
		// A configured size the screen cannot hold, or no size at all, is replaced (and the warning says by what).
		const Size2 configured{ config.width, config.height };
		const Size2 size = WindowRules::UsableClientSize(configured, WindowRules::LargestMode(desktop.displayModes(), screen),
			{ kMinDragWidth, kMinDragHeight });
		if (size != configured)
		{
			Log::Write(LogLevel::Warning, u"ウィンドウサイズ " + SizeText(configured) + u" は使用できないため、" + SizeText(size) + u" にします。");
		}
		m_state = WindowState{};
		m_state.clientSize = size;
		m_state.screenSize = screen;
		m_state.windowType = static_cast<int32_t>(config.fullscreen ? WindowType::NoFrame : WindowType::Standard);
		m_state.fullscreen = config.fullscreen ? 1 : 0;
		m_style = config.fullscreen ? WindowType::NoFrame : WindowType::Standard;

		const FrameExtents frame = desktop.window().frameExtents(m_style);
		m_state.windowSize = WindowRules::WindowSizeFor(m_state.clientSize, frame);
		m_state.pos = { (screen.width - m_state.windowSize.width) / 2, (screen.height - m_state.windowSize.height) / 2 };
		setBorders(frame);

		// X has no window classes: the mark that the second-copy check looks for is set at creation.
		m_registered = true;
		Log::Write(LogLevel::Info, u"ウィンドウクラスを登録しました。");

		desktop.setDispatcher([this](const plat::Message& message) { onMessage(message); });
		plat::WindowParams params;
		params.title = m_title;
		params.className = m_className;
		params.clientSize = size;
		params.pos = m_state.pos;
		params.frame = m_style;
		params.fullscreen = config.fullscreen;
		params.minClientSize = { kMinDragWidth, kMinDragHeight };
		params.acceptDrops = true;
		// The graphics service's WARP setting picks the software renderer, which the window's GL driver must know
		// before the window exists.
		params.softwareRendering = ConfigText(u"D3D11.eDriverType") == std::optional<String>(u"WARP");
		if (!desktop.window().create(params))
		{
			Log::Write(LogLevel::Error, u"ウィンドウの作成時にエラーが発生しました。");
			return false;
		}
		m_created = true;
		if (config.fullscreen) takeFullscreenResult(size);
		queryTaskbar();
		centering();
		return true;
	}

	void CWindow::setBorders(const FrameExtents& extents)
	{
		// The window manager's frame: the left edge is the horizontal border, the bottom edge the vertical one,
		// and the top edge holds the caption with its border.
		m_state.frameSize = { extents.left, extents.bottom };
		m_state.titleBarHeight = extents.top;
	}

	void CWindow::takeFullscreenResult(const Size2& asked)
	{
		plat::WindowHost& host = Host();
		const plat::WindowSnapshot s = host.snapshot();
		if (s.fullscreen)
		{
			// The display may have no mode of the size asked for and give the nearest it has.
			m_state.clientSize = s.clientSize;
			m_state.windowSize = s.clientSize;
			return;
		}
		Log::Write(LogLevel::Fail, u"フルスクリーンモードに切り替えられなかったため、ウィンドウモードで起動します。");
		m_state.fullscreen = 0;
		m_style = WindowType::Standard;
		m_state.windowType = static_cast<int32_t>(m_style);
		host.setFrameKind(m_style);
		host.setClientSize(asked);
		const FrameExtents frame = host.frameExtents(m_style);
		m_state.clientSize = asked;
		m_state.windowSize = WindowRules::WindowSizeFor(asked, frame);
		setBorders(frame);
	}

	int32_t CWindow::queryTaskbar()
	{
		Rect2 work;
		Size2 screen;
		OnWindowThread([&] {
			work = plat::Desktop::Get().workArea();
			screen = plat::Desktop::Get().screenSize();
		});
		const WindowRules::Taskbar bar = WindowRules::TaskbarFromWorkArea(screen, work);
		m_state.taskbarRect = bar.rect;
		m_state.taskbarPosition = bar.position;
		return bar.position;
	}

	void CWindow::centering()
	{
		if (m_state.fullscreen) return;
		const WindowRules::Taskbar bar{ m_state.taskbarRect, m_state.taskbarPosition };
		// Before the window manager framed the window its frame is unknown (0): centre again once it is.
		m_centreWhenFramed = m_style != WindowType::NoFrame && !Host().frameExtents(m_style).known();
		setPos(WindowRules::CenteredPos(m_state.screenSize, m_state.windowSize, bar));
	}

	void CWindow::show()
	{
		Host().show();
		refreshState();
	}

	NativeWindowHandle CWindow::getHandle() const
	{
		return plat::Desktop::Exists() ? Host().nativeHandle() : 0;
	}

	void CWindow::destroyWindow()
	{
		if (!m_created) return;
		if (Host().nativeHandle() == 0)
		{
			Log::Write(LogLevel::Fail, u"ウィンドウの破棄に失敗しました。");
			return;
		}
		Host().destroy();
		m_created = false;
	}

	// [SECTION] per-frame state

	void CWindow::refreshState()
	{
		const plat::WindowSnapshot s = Host().snapshot();
		if (!s.exists) return;
		m_state.minimized = s.minimized ? 1 : 0;
		m_state.maximized = s.maximized ? 1 : 0;
		m_state.focused = s.focused ? 1 : 0;
		m_state.pos = s.pos;
		if (!m_state.fullscreen && s.extents.known())
		{
			setBorders(s.extents);
			m_state.windowSize = WindowRules::WindowSizeFor(m_state.clientSize, s.extents);
			if (m_centreWhenFramed)
			{
				m_centreWhenFramed = false;
				centering();
			}
		}
		const plat::PointerPosition pointer = Host().pointer();
		m_state.cursorInWindow = pointer.valid && Inside(pointer.screen, m_state.pos, m_state.windowSize) ? 1 : 0;
		m_state.cursorInClient = pointer.valid && Inside(pointer.client, {}, m_state.clientSize) ? 1 : 0;
	}

	bool CWindow::followResize(const bool sizeChanged)
	{
		if (!sizeChanged || m_state.fullscreen) return true;
		const plat::WindowSnapshot s = Host().snapshot();
		if (!s.exists) return true;
		// The client area as the server has it; with equal left and right borders this is the window rectangle
		// less its borders and caption.
		m_state.clientSize = s.clientSize;
		m_state.windowSize = m_style == WindowType::NoFrame ? m_state.clientSize : WindowRules::WindowSizeFor(m_state.clientSize, s.extents);
		IKelvoGraphics* graphics = KelvoEngine::GetGraphics();
		if (graphics && !graphics->resizeBuffers(m_state.clientSize.width, m_state.clientSize.height))
		{
			Log::Write(LogLevel::Error, u"KelvoEngine::GetGraphics()->resizeBuffers");
			return false;
		}
		return true;
	}

	bool CWindow::update()
	{
		m_state.displayChanged = m_displayChangedFlag.exchange(0);
		const bool sizeChanged = m_sizeChanged.exchange(0) != 0;
		if (m_state.displayChanged) m_state.screenSize = ScreenSize();
		refreshState();
		return followResize(sizeChanged);
	}

	void CWindow::onResize()
	{
		m_sizeChanged = 1;
	}

	void CWindow::onDisplayChange()
	{
		m_displayChangedFlag = 1;
	}

	// [SECTION] operations

	void CWindow::setTitle(const String& title)
	{
		if (title == m_title) return;
		m_title = title;
		Host().setTitle(title);
	}

	void CWindow::setPos(const Point2& pos)
	{
		if (m_state.fullscreen || pos == m_state.pos) return;
		m_state.pos = pos;
		Host().setFramePos(pos);
	}

	void CWindow::minimize()
	{
		if (m_state.fullscreen) return;
		Host().minimize();
	}

	void CWindow::restore()
	{
		if (m_state.fullscreen) return;
		Host().restore();
	}

	void CWindow::maximize()
	{
		if (m_state.fullscreen || m_state.windowType != static_cast<int32_t>(WindowType::Sizeable))
		{
			Log::WriteOnce(LogLevel::Fail, u"ウィンドウを最大化するには、ウィドウタイプが WindowType::Sizeable でなければいけません。", kOnceKey);
			return;
		}
		Host().maximize();
	}

	void CWindow::resize(const Size2& size)
	{
		if (m_state.fullscreen)
		{
			Log::Write(LogLevel::Fail, u"フルスクリーンモードでは解像度を変更できません。");
			return;
		}
		if (size == m_state.clientSize) return;
		m_state.windowSize = WindowRules::WindowSizeFor(size, Host().frameExtents(m_style));
		m_state.clientSize = size;
		Host().setClientSize(size);
		centering();
	}

	void CWindow::setStyle(const WindowType type)
	{
		if (static_cast<int32_t>(type) == m_state.windowType || m_state.fullscreen) return;
		refreshState();
		followResize(m_sizeChanged.exchange(0) != 0);
		queryTaskbar();

		plat::WindowHost& host = Host();
		const uint64_t answers = host.frameAnswers();
		if (m_state.maximized)
		{
			host.restore();
			// The window system answers later; wait up to 0.8 s for the placement to change.
			for (int i = 0; i < 20; ++i)
			{
				plat::Clock::sleepMs(40);
				if (!host.snapshot().maximized) break;
			}
		}
		host.showNormal();
		host.setFrameKind(type);
		m_style = type;
		m_state.windowType = static_cast<int32_t>(type);

		const FrameExtents frame = host.frameExtents(type);
		m_state.windowSize = WindowRules::WindowSizeFor(m_state.clientSize, frame);
		m_state.pos = { (m_state.screenSize.width - m_state.windowSize.width) / 2, (m_state.screenSize.height - m_state.windowSize.height) / 2 };
		setBorders(frame);
		// The window stays where it was; only its size follows the new frame. The client size is kept until
		// the window system reports the frame's own change, which the next update takes. The window system
		// applies all this later: up to 250 ms for its first answer (headless answers at once, and so does a
		// change of resizability alone; a border change that X11 does not answer costs the whole time).
		host.setClientSize(m_state.clientSize);
		for (int32_t waited = 0; waited < kStyleAnswerMs && host.frameAnswers() == answers; waited += kStyleAnswerPollMs)
		{
			plat::Clock::sleepMs(kStyleAnswerPollMs);
		}
		refreshState();
	}

	// [SECTION] screen mode and icon

	bool CWindow::changeScreenMode(const bool fullscreen, const Size2& size)
	{
		if (fullscreen == (m_state.fullscreen != 0) && size == m_state.clientSize) return true;
		IKelvoGraphics* graphics = KelvoEngine::GetGraphics();
		if (fullscreen)
		{
			bool listed = false;
			if (graphics)
			{
				for (const auto& mode : graphics->getFullscreenResolutions())
				{
					listed = listed || (mode.width == size.width && mode.height == size.height);
				}
			}
			if (!listed)
			{
				Log::Write(LogLevel::Fail, u"スクリーンモードの切り替えに対応していない解像度です。: " + FromUTF8(std::to_string(size.width)) + u"x" +
					FromUTF8(std::to_string(size.height)));
				return false;
			}
		}

		// The splash must not stay above a full-screen window.
		if (IKelvoNotifier* notifier = KelvoEngine::GetNotifier())
		{
			notifier->post(NotifierRequest::CloseSplash);
			while (!notifier->result()) plat::Clock::sleepMs(10);
		}

		Host().showNormal();
		if (fullscreen) setStyle(WindowType::NoFrame);
		plat::Clock::sleepMs(150);
		if (!graphics || !graphics->changeScreenMode(fullscreen, size.width, size.height))
		{
			Log::Write(LogLevel::Error, u"KelvoEngine::GetGraphics()->changeScreenMode()");
			return false;
		}
		const bool wasFullscreen = m_state.fullscreen != 0;
		m_state.fullscreen = fullscreen ? 1 : 0;
		m_state.clientSize = size;
		if (fullscreen)
		{
			m_state.windowSize = size;
			if (!Host().confinePointer(true)) Log::Write(LogLevel::Fail, u"ClipCursor failed");
		}
		else if (wasFullscreen)
		{
			Host().confinePointer(false);
			setStyle(WindowType::Standard);
			refreshState();
			centering();
			Host().setIcon(0, 0, nullptr);
			m_icon.clear();
		}
		else
		{
			m_state.windowSize = WindowRules::WindowSizeFor(size, Host().frameExtents(m_style));
			refreshState();
			centering();
		}
		return true;
	}

	bool CWindow::setIcon(const Image& image)
	{
		if (image.isEmpty()) return false;
		std::vector<uint8_t> pixels = WindowRules::IconPixels(image);
		if (pixels.empty() || !Host().setIcon(WindowRules::kIconSize, WindowRules::kIconSize, pixels.data()))
		{
			Log::Write(LogLevel::Error, u"アイコンの作成に失敗しました。");
			return false;
		}
		m_icon = std::move(pixels);
		return true;
	}

	// [SECTION] window procedure

	void CWindow::onMessage(const plat::Message& message)
	{
		IKelvoSystem* system = KelvoEngine::GetSystem();
		auto report = [system](const uint32_t events) { if (system) system->reportEvent(events); };
		using plat::MessageKind;
		switch (message.kind)
		{
		case MessageKind::Destroyed:
			plat::Desktop::Get().postQuit();
			break;
		case MessageKind::Sized:
			if (message.sizeKind != plat::SizeKind::Minimized) onResize();
			break;
		case MessageKind::FocusLost:
			report(ExitEvent::Unfocus);
			break;
		case MessageKind::CloseRequest:
			// The window stays; the application decides through its frame loop.
			report(ExitEvent::CloseButton);
			break;
		case MessageKind::CursorRefresh:
			if (IKelvoCursor* cursor = KelvoEngine::GetCursor()) cursor->onSetCursor();
			break;
		case MessageKind::DisplayChanged:
			onDisplayChange();
			break;
		case MessageKind::KeyDown:
			// System keys (Alt, F10, Alt combinations) raise nothing; the codes below 8 are mouse buttons.
			if (message.system) break;
			if (message.vk == plat::vk::Escape) report(ExitEvent::EscapeKey | ExitEvent::AnyKey);
			else if (message.vk >= plat::vk::FirstKey) report(ExitEvent::AnyKey);
			break;
		case MessageKind::Char:
			if (IKelvoInput* input = KelvoEngine::GetInput()) input->onChar(message.unit);
			break;
		case MessageKind::ImeCompositionStart:
			// The composition shows at the client origin; the input method chooses its own font.
			Host().setTextInputPoint({ 0, 0 });
			break;
		case MessageKind::ButtonDown:
			// The pointer stays captured while a button is held (the desktop does this itself).
			if (message.vk == plat::vk::LeftButton) report(ExitEvent::LeftClick);
			else if (message.vk == plat::vk::RightButton) report(ExitEvent::RightClick);
			break;
		case MessageKind::Wheel:
			if (IKelvoInput* input = KelvoEngine::GetInput()) input->onWheel(message.delta);
			break;
		case MessageKind::WheelH:
			if (IKelvoInput* input = KelvoEngine::GetInput()) input->onWheelH(message.delta);
			break;
		case MessageKind::DevicesChanged:
			if (IKelvoInput* input = KelvoEngine::GetInput()) input->onDeviceChange();
			break;
		case MessageKind::FilesDropped:
			if (IKelvoDragdrop* dragdrop = KelvoEngine::GetDragdrop()) dragdrop->onDrop(message.paths, message.point.x, message.point.y);
			break;
		default:
			break;
		}
	}

	// [SECTION] facade

	namespace Window
	{
		namespace
		{
			IKelvoWindow* W() { return KelvoEngine::GetWindow(); }
			const WindowState& S()
			{
				static const WindowState none;
				IKelvoWindow* w = W();
				return w ? *w->getState() : none;
			}
		}

		int32_t Width() { return S().clientSize.width; }
		int32_t Height() { return S().clientSize.height; }
		Size2 Size() { return S().clientSize; }
		Point2 Center() { return { S().clientSize.width / 2, S().clientSize.height / 2 }; }
		Rect2 ClientRect() { return { 0, 0, S().clientSize.width, S().clientSize.height }; }
		bool IsWindowed() { return !S().fullscreen; }
		bool IsFocused() { return S().focused != 0; }
		bool IsMaximized() { return S().maximized != 0; }
		bool HasFrame() { return (S().windowType & 2) != 0; }
		bool IsSizeable() { return (S().windowType & 4) != 0; }
		void SetTitle(const String& title) { if (IKelvoWindow* w = W()) w->setTitle(title); }
		void SetStyle(const WindowType type) { if (IKelvoWindow* w = W()) w->setStyle(type); }
		void SetPos(const Point2& pos) { if (IKelvoWindow* w = W()) w->setPos(pos); }
		void Centering() { if (IKelvoWindow* w = W()) w->centering(); }
	}

	ServicePtr<IKelvoWindow> KelvoEngine::CreateWindow()
	{
		return MakeService<CWindow>{};
	}
}
