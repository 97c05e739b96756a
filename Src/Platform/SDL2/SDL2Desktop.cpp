// SDL2 desktop: start of SDL video, screen queries, the pump and message boxes.
#include "SDL2Desktop.hpp"
#include <SDL.h>
// Declared here rather than through Xlib.h, whose macros (None, Window, ...) clash with our names.
extern "C" int XInitThreads(void);
#include "Platform/Diagnostics.hpp"
#include "Platform/GTK/GTKClipboard.hpp"
#include "Platform/GTK/GTKDialogs.hpp"
#include "Platform/GTK/GTKMessageBox.hpp"
#include "Platform/Process.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Platform/X11/XlibSplash.hpp"
#include "SDL2Events.hpp"
#include "SDL2Window.hpp"
#include "SDL2X11.hpp"

namespace kvo::plat
{
	SDL2Desktop::SDL2Desktop()
		: m_window(std::make_unique<SDL2Window>(*this)), m_splash(std::make_unique<XlibSplash>()),
		  m_events(std::make_unique<SDL2Events>())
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
			ReportPlatformFailure("SDL video", SDL_GetError());
			m_videoFailed = true;
			return false;
		}
		m_videoStarted = true;
		SDL2X11::InstallEventFilter();
		return true;
	}

	Size2 SDL2Desktop::screenSize()
	{
		if (!startVideo()) return {};
		SDL_Rect bounds{};
		if (SDL_GetDisplayBounds(0, &bounds) != 0) return {};
		return { bounds.w, bounds.h };
	}

	Rect2 SDL2Desktop::workArea()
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
		if (!take(message)) return false;
		keys().apply(message);
		return true;
	}

	bool SDL2Desktop::take(Message& message)
	{
		WindowThreadCalls::serve();
		// Other programs asking for what we put on the clipboard are answered here.
		GTKClipboard::Iterate();
		if (m_fifo.pop(message)) return true;
		// Events that give no message (pointer motion above all) are taken here, not one per call: a queue full
		// of them would otherwise cost the caller a pass, and its pause, for each.
		for (int taken = 0; taken < kEventsPerPeek && pollOne(); ++taken)
		{
			if (m_fifo.pop(message)) return true;
		}
		return m_fifo.pop(message);
	}

	bool SDL2Desktop::pollOne()
	{
		if (!m_videoStarted) return false;
		SDL_Event event;
		const bool any = SDL_PollEvent(&event) != 0;
		// The window manager answers frame changes with a property, not an SDL event.
		if (SDL2X11::TakeExtentsChanged()) m_window->frameAnswered();
		if (any) m_events->translate(event, *m_window, m_fifo);
		return any;
	}

	void SDL2Desktop::postQuit()
	{
		m_fifo.push(Message::Of(MessageKind::Quit));
	}

	int32_t SDL2Desktop::messageBox(const String& text, const String& caption, const uint32_t style)
	{
		// Ctrl+C or SIGTERM: a box closes with its own answer (and later ones are not shown), so whoever waits for
		// it goes on to end; start-up fails as it would have after the box, a running program also sees the close
		// request.
		if (m_events->terminationRequested())
		{
			const int32_t escape = MessageBoxEscape(style);
			return escape != 0 ? escape : MessageBoxDefault(style);
		}
		return GTKMessageBox(text, caption, style, [this] { return pumpWhileModal(); });
	}

	bool SDL2Desktop::pumpWhileModal()
	{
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
		return !m_events->terminationRequested();
	}

	unsigned long SDL2Desktop::parentWindow() const
	{
		return m_window->xWindow();
	}

	std::optional<String> SDL2Desktop::fileDialog(const FileRequest& request)
	{
		if (m_events->terminationRequested()) return std::nullopt;
		return GTKDialogs::File(request, parentWindow(), [this] { return pumpWhileModal(); });
	}

	std::optional<uint32_t> SDL2Desktop::colorDialog(const uint32_t initial, const uint32_t (&custom)[16])
	{
		if (m_events->terminationRequested()) return std::nullopt;
		return GTKDialogs::Color(initial, custom, parentWindow(), [this] { return pumpWhileModal(); });
	}

	std::optional<String> SDL2Desktop::folderDialog(const String& folder)
	{
		if (m_events->terminationRequested()) return std::nullopt;
		return GTKDialogs::Folder(folder, parentWindow(), [this] { return pumpWhileModal(); });
	}

	std::optional<FontChoice> SDL2Desktop::fontDialog(const String& family, const int32_t points)
	{
		if (m_events->terminationRequested()) return std::nullopt;
		return GTKDialogs::Font(family, points, parentWindow(), [this] { return pumpWhileModal(); });
	}

	int32_t SDL2Desktop::clipboardKind() { return GTKClipboard::Kind([this] { return pumpWhileModal(); }); }
	String SDL2Desktop::clipboardText() { return GTKClipboard::Text([this] { return pumpWhileModal(); }); }
	ClipboardPicture SDL2Desktop::clipboardPicture() { return GTKClipboard::Picture([this] { return pumpWhileModal(); }); }
	std::vector<String> SDL2Desktop::clipboardFiles() { return GTKClipboard::Files([this] { return pumpWhileModal(); }); }
	void SDL2Desktop::setClipboardText(const String& text) { GTKClipboard::SetText(text); }
	void SDL2Desktop::setClipboardPicture(const ClipboardPicture& picture) { GTKClipboard::SetPicture(picture); }
	void SDL2Desktop::clearClipboard() { GTKClipboard::Clear(); }

	bool SDL2Desktop::openInBrowser(const String& url)
	{
		return Process::spawnBrowser(url);
	}
}
