// The system service's interface: start-up of every other service, the exit-event word the window procedure fills,
// and the per-frame step. The thread of each call is named at the operation.
#pragma once

#include <cstdint>

namespace kvo
{
	namespace ExitEvent
	{
		inline constexpr uint32_t CloseButton = 0x1;
		inline constexpr uint32_t EscapeKey = 0x2;
		inline constexpr uint32_t LeftClick = 0x4;
		inline constexpr uint32_t RightClick = 0x8;
		inline constexpr uint32_t Unfocus = 0x10;
		inline constexpr uint32_t AnyKey = 0x20;
		inline constexpr uint32_t ExitRequest = 0x10000000;
	}

	class IKelvoSystem
	{
	public:
		virtual ~IKelvoSystem() = default;
		// Window thread: starts every other service in order; false at the first fatal step (already logged).
		virtual bool init() = 0;
		// Application thread: the next update returns false.
		virtual void exit() = 0;
		// Application thread, once per frame; false when the program should stop.
		virtual bool update() = 0;
		// Window thread (window procedure): records event bits unless an exit was requested.
		virtual void reportEvent(uint32_t events) = 0;
		virtual void setExitEvent(uint32_t mask) = 0;
		// The pending word as the last frame check read it.
		virtual uint32_t getPreviousExitEvent() const = 0;
		// Window thread, after the application thread ended: closes the splash and destroys the main window.
		virtual void quit() = 0;
		virtual uint32_t getFrameCount() const = 0;
	};
}
