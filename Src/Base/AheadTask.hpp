// Work started ahead on a thread of its own, which its users wait for before they need what it makes (start-up's
// preparations: fontconfig's caches, the GL driver's device list).
// Limits: one run at a time (a start while a run has not been waited for does nothing); when the system gives no
// thread the work is not done, and its users must then find it undone and do it themselves.
// Threads: start and wait from any thread; the destructor waits.
#pragma once

#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace kvo
{
	class AheadTask
	{
	public:
		AheadTask() = default;
		AheadTask(const AheadTask&) = delete;
		AheadTask& operator=(const AheadTask&) = delete;
		~AheadTask() { wait(); }

		void start(std::function<void()> work)
		{
			std::lock_guard lock(m_mutex);
			if (m_thread.joinable()) return;
			try
			{
				m_thread = std::thread(std::move(work));
			}
			catch (const std::system_error&)
			{
				// No thread: the users do the work when they find it undone.
			}
		}

		// Returns once the run started last has finished (at once without one).
		void wait()
		{
			std::lock_guard lock(m_mutex);
			if (m_thread.joinable()) m_thread.join();
		}

	private:
		std::mutex m_mutex;
		std::thread m_thread;
	};
}
