// The system service: the start-up sequence of every other service, the exit-event word that the window procedure
// fills, and the per-frame step that the application calls through System::Update. The pending event word is the
// only state shared with the window thread: reports are atomic ORs, and a frame check removes only the bits it
// read, so no report is lost between the read and the clearing.
#pragma once

#include <cstdint>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoSystem.hpp"

namespace kvo
{
	class CSystem : public IKelvoSystem
	{
	public:
		CSystem() = default;
		// Logs the end lines; runs before the log is destroyed.
		~CSystem() override;

		bool init() override;
		void exit() override;
		bool update() override;
		void reportEvent(uint32_t events) override;
		void setExitEvent(uint32_t mask) override;
		uint32_t getPreviousExitEvent() const override { return m_previousEvents; }
		void quit() override;
		uint32_t getFrameCount() const override { return m_frameCount; }

		// Window thread: the "engine" folder and its version file; logs and shows its own box on failure.
		bool checkEngineFolder();
		// The exit check of one frame: true (after its info line) when an enabled event or an exit request is
		// pending. Exposed for tests.
		bool checkExitEvents();

		// The process-wide pending word (tests reset it; a process has one).
		static uint32_t PendingEvents();
		static void ResetPendingEvents();

		// "yyyy/M/d HH:mm:ss" of the local time.
		static String LocalTimeText();

	private:
		uint32_t m_mask = ExitEvent::CloseButton | ExitEvent::EscapeKey;
		uint32_t m_previousEvents = 0;
		uint32_t m_frameCount = 0;
		uint32_t m_state = 0;
	};

	// The application's view of the frame loop.
	namespace System
	{
		// Finishes the frame just drawn and prepares the next; false when the program should stop.
		bool Update();
		// Makes the next Update return false.
		void Exit();
	}
}
