// Backend table, the current desktop, message-box button rules and the message FIFO.
#include "Desktop.hpp"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Headless/HeadlessDesktop.hpp"
#include "SDL2/SDL2Desktop.hpp"

namespace kvo::plat
{
	namespace
	{
		// Not owned: whoever holds the pointer from Create must keep the desktop alive while it is
		// set here.
		std::atomic<Desktop*> s_current{ nullptr };

		struct Backend
		{
			const char* name;
			std::unique_ptr<Desktop> (*make)();
		};

		const Backend kBackends[] = {
			{ "sdl2", [] { return std::unique_ptr<Desktop>(std::make_unique<SDL2Desktop>()); } },
			{ "headless", [] { return std::unique_ptr<Desktop>(std::make_unique<HeadlessDesktop>()); } },
		};
	}

	std::unique_ptr<Desktop> Desktop::Create()
	{
		const char* wanted = std::getenv("KELVO_PLATFORM");
		// A variable that is set but empty counts as unset.
		if (!wanted || !*wanted)
		{
			wanted = "sdl2";
		}
		for (const auto& backend : kBackends)
		{
			if (std::strcmp(backend.name, wanted) == 0)
			{
				return backend.make();
			}
		}
		std::fprintf(stderr, "KELVO_PLATFORM=%s: no such platform backend in this build\n", wanted);
		return nullptr;
	}

	Desktop& Desktop::Get()
	{
		// Dereferenced without a check, so SetCurrent must have stored a desktop first; Exists
		// tells.
		return *s_current.load();
	}

	bool Desktop::Exists()
	{
		return s_current.load() != nullptr;
	}

	void Desktop::SetCurrent(Desktop* desktop)
	{
		s_current.store(desktop);
	}

	std::vector<int32_t> MessageBoxButtons(const uint32_t style)
	{
		using namespace MessageBoxResult;
		// The mask drops the icon and default-button bits; a value not listed gets a lone OK.
		switch (style & MessageBoxStyle::ButtonMask)
		{
		case MessageBoxStyle::OKCancel: return { OK, Cancel };
		case MessageBoxStyle::AbortRetryIgnore: return { Abort, Retry, Ignore };
		case MessageBoxStyle::YesNoCancel: return { Yes, No, Cancel };
		case MessageBoxStyle::YesNo: return { Yes, No };
		case MessageBoxStyle::RetryCancel: return { Retry, Cancel };
		default: return { OK };
		}
	}

	int32_t MessageBoxDefault(const uint32_t style)
	{
		const auto buttons = MessageBoxButtons(style);
		// Dividing by 0x100 turns the default bits into an index: YesNo with DefaultButton2 is
		// 0x104, giving 1 and so No. An index past the last button falls back to the first, as
		// OKCancel with DefaultButton3 does.
		const size_t index = (style & MessageBoxStyle::DefaultMask) / MessageBoxStyle::DefaultButton2;
		return index < buttons.size() ? buttons[index] : buttons.front();
	}

	int32_t MessageBoxEscape(const uint32_t style)
	{
		const auto buttons = MessageBoxButtons(style);
		for (const int32_t b : buttons)
		{
			if (b == MessageBoxResult::Cancel) return b;
		}
		// YesNo and AbortRetryIgnore end here with 0, as they have several buttons but no Cancel.
		return buttons.size() == 1 ? MessageBoxResult::OK : 0;
	}

	void MessageFifo::push(Message message)
	{
		std::lock_guard lock(m_mutex);
		m_messages.push_back(std::move(message));
	}

	bool MessageFifo::pop(Message& message)
	{
		// One lock covers the test and the removal, so two threads cannot take the same message.
		// When empty, the caller's message is left untouched.
		std::lock_guard lock(m_mutex);
		if (m_messages.empty())
		{
			return false;
		}
		message = std::move(m_messages.front());
		m_messages.pop_front();
		return true;
	}

	// Other threads may push or pop right after the lock is released, so rely on pop's result
	// instead.
	bool MessageFifo::empty() const
	{
		std::lock_guard lock(m_mutex);
		return m_messages.empty();
	}
}

#include "AudioEngine.hpp"
namespace kvo::plat
{
	void RegisterBuiltinModules()
	{
		// The static's initialiser runs once even when threads call this together, so repeated
		// calls register nothing twice.
		static const bool once = [] { RegisterAudioModule(); return true; }();
		(void)once;
	}
}
