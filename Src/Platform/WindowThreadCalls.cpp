// Blocking call queue to the window thread.
#include "WindowThreadCalls.hpp"
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kvo::plat::WindowThreadCalls
{
	namespace
	{
		struct Request
		{
			// Borrowed from the caller of run, which stays blocked until done is set; the Request
			// itself lives on that caller's stack.
			const std::function<void()>* function;
			bool done = false;
		};

		std::mutex s_mutex;
		std::condition_variable s_done;
		std::deque<Request*> s_queue;
		std::thread::id s_windowThread;
		bool s_windowThreadSet = false;
	}

	void setWindowThread()
	{
		std::lock_guard lock(s_mutex);
		s_windowThread = std::this_thread::get_id();
		s_windowThreadSet = true;
	}

	bool onWindowThread()
	{
		std::lock_guard lock(s_mutex);
		// Until a window thread is set every thread counts as it, so run executes in place instead
		// of waiting.
		return !s_windowThreadSet || s_windowThread == std::this_thread::get_id();
	}

	void run(const std::function<void()>& function)
	{
		if (onWindowThread())
		{
			function();
			return;
		}
		Request request{ &function };
		std::unique_lock lock(s_mutex);
		s_queue.push_back(&request);
		s_done.wait(lock, [&] { return request.done; });
	}

	int serve()
	{
		int count = 0;
		for (;;)
		{
			Request* request = nullptr;
			{
				// The lock covers only the pop: the function may call run itself, which takes this
				// non-recursive mutex again.
				std::lock_guard lock(s_mutex);
				if (s_queue.empty())
				{
					return count;
				}
				request = s_queue.front();
				s_queue.pop_front();
			}
			(*request->function)();
			++count;
			{
				std::lock_guard lock(s_mutex);
				request->done = true;
			}
			// Once done is set the caller may return and its Request vanish, so only the shared
			// condition is touched here. All waiters wake, and each tests its own flag.
			s_done.notify_all();
		}
	}
}
