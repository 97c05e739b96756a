// SDL event translation.
#include "SDL2Events.hpp"
#include <SDL.h>
#include "Platform/KeyTable.hpp"
#include "Platform/VirtualKey.hpp"
#include "SDL2Window.hpp"

namespace kvo::plat
{
	namespace
	{
		// Translates SDL events one at a time into engine messages pushed onto the caller's FIFO.
		// Events of the main window first bring the window's mirror up to date and are then mapped
		// to a message kind, so a size message reads the new client size. Drops, compositions and
		// wheel movement span several events, so their state is kept in members between calls. A
		// termination signal sets a lasting flag besides its close request.
		MessageKind WindowEventKind(const Uint8 event)
		{
			switch (event)
			{
			case SDL_WINDOWEVENT_CLOSE: return MessageKind::CloseRequest;
			case SDL_WINDOWEVENT_FOCUS_LOST: return MessageKind::FocusLost;
			case SDL_WINDOWEVENT_FOCUS_GAINED: return MessageKind::FocusGained;
			// SDL_WINDOWEVENT_RESIZED is left out because SDL sends SIZE_CHANGED along with it;
			// mapping both would report one resize twice.
			case SDL_WINDOWEVENT_SIZE_CHANGED:
			case SDL_WINDOWEVENT_RESTORED:
			case SDL_WINDOWEVENT_MAXIMIZED:
			case SDL_WINDOWEVENT_MINIMIZED: return MessageKind::Sized;
			case SDL_WINDOWEVENT_ENTER: return MessageKind::CursorRefresh;
			default: return MessageKind::None;
			}
		}
	}

	bool SDL2Events::translate(const SDL_Event& event, SDL2Window& window, MessageFifo& fifo)
	{
		bool any = false;
		// Every message goes through this lambda, the wheel's included, so the result is true
		// exactly when something was queued.
		auto push = [&](Message m) { fifo.push(std::move(m)); any = true; };
		switch (event.type)
		{
		case SDL_DROPBEGIN:
			m_dropPaths.clear();
			break;
		case SDL_DROPFILE:
			if (event.drop.file)
			{
				m_dropPaths.push_back(FromUTF8(event.drop.file));
				// SDL allocates the name for the receiver, so it is freed here once converted.
				SDL_free(event.drop.file);
			}
			break;
		case SDL_DROPTEXT:
			// Dropped text is not used, but its string still has to be freed.
			if (event.drop.file) SDL_free(event.drop.file);
			break;
		case SDL_DROPCOMPLETE:
			// A drop that brought no files gives no message. The clear afterwards leaves the
			// moved-from list in a known empty state.
			if (!m_dropPaths.empty()) push(Message::Drop(std::move(m_dropPaths), window.dropPoint()));
			m_dropPaths.clear();
			break;
		case SDL_TEXTEDITING:
			// The first pre-edit text of a composition places the input method's window.
			if (event.edit.text[0] != '\0' && !m_composing)
			{
				// Pre-edit texts "k", "ka", "kan" give one start message; an empty text or
				// committed text rearms it.
				m_composing = true;
				push(Message::Of(MessageKind::ImeCompositionStart));
			}
			else if (event.edit.text[0] == '\0')
			{
				m_composing = false;
			}
			break;
		case SDL_QUIT:
			// The last window's close is switched off, so only a signal quits.
			m_terminationSignal = true;
			push(Message::Of(MessageKind::CloseRequest));
			break;
		case SDL_WINDOWEVENT:
		{
			if (event.window.windowID != window.id()) break;
			// The window system placing, sizing or drawing the window answers the frame changes asked before.
			if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_MOVED ||
				event.window.event == SDL_WINDOWEVENT_RESIZED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
			{
				window.frameAnswered();
			}
			else
			{
				window.refresh();
			}
			const MessageKind kind = WindowEventKind(event.window.event);
			if (kind == MessageKind::Sized)
			{
				const SizeKind sizeKind = event.window.event == SDL_WINDOWEVENT_MINIMIZED ? SizeKind::Minimized
					: event.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SizeKind::Maximized : SizeKind::Restored;
				push(Message::Sized(sizeKind, window.snapshot().clientSize));
			}
			else if (kind != MessageKind::None)
			{
				push(Message::Of(kind));
			}
			break;
		}
		case SDL_KEYDOWN:
		case SDL_KEYUP:
		{
			const SDL_Keymod mod = static_cast<SDL_Keymod>(event.key.keysym.mod);
			const bool alt = (mod & KMOD_ALT) != 0;
			const bool ctrl = (mod & KMOD_CTRL) != 0;
			const bool down = event.type == SDL_KEYDOWN;
			// The scancode names the key's position, and the modifiers come from the event itself,
			// so they match the moment of the key press.
			const int32_t code = KeyTable::VirtualKey(static_cast<int32_t>(event.key.keysym.scancode), (mod & KMOD_NUM) != 0);
			push(Message::Key(down, code, KeyTable::IsSystemKey(code, alt, ctrl)));
			if (down)
			{
				// The character follows its key message in the FIFO; a zero unit means the key has
				// none.
				if (const char16_t unit = KeyTable::ControlUnit(code, ctrl, alt)) push(Message::Char(unit));
			}
			break;
		}
		case SDL_TEXTINPUT:
			m_composing = false;
			// Text typed with the left Alt held is a menu accelerator, not text.
			if (SDL_GetModState() & KMOD_LALT) break;
			// One message per UTF-16 unit: U+1F600 arrives as 0xD83D, then 0xDE00.
			for (const char16_t unit : FromUTF8(event.text.text)) push(Message::Char(unit));
			break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		{
			// Indexed by SDL's button number, which starts at 1, so entry 0 is only a filler; the
			// range check below keeps the index inside the table.
			static const int32_t kButtons[] = { 0, vk::LeftButton, vk::MiddleButton, vk::RightButton, vk::SideButton1, vk::SideButton2 };
			if (event.button.button < 1 || event.button.button > 5) break;
			push(Message::Button(event.type == SDL_MOUSEBUTTONDOWN, kButtons[event.button.button]));
			break;
		}
		case SDL_MOUSEWHEEL:
		{
			// SDL counts up away from the user and to the right; the engine counts +1 toward the user.
			const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
			// One notch away from the user is preciseY 1, or -1 when flipped; both come out as -1
			// here.
			m_wheel.add(-flip * event.wheel.preciseY, flip * event.wheel.preciseX, push);
			break;
		}
		case SDL_JOYDEVICEADDED:
		case SDL_JOYDEVICEREMOVED:
		case SDL_AUDIODEVICEADDED:
		case SDL_AUDIODEVICEREMOVED:
			push(Message::Of(MessageKind::DevicesChanged));
			break;
		case SDL_DISPLAYEVENT:
			push(Message::Of(MessageKind::DisplayChanged));
			break;
		default:
			break;
		}
		return any;
	}
}
