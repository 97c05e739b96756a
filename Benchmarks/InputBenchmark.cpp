// Input, the clipboard and drops on the SDL2 desktop of a virtual X server (Xvfb started here, no window manager),
// with a window thread running the engine's loop (the notifier, up to 100 messages, a 1 ms pause) and the benchmark
// as the application thread. Each figure stands beside its floor, and the lines printed at the end compare them:
// - a clipboard call (reading back our own text) from the application thread, carried to the window thread, against
//   the same call made on the window thread itself: medians, and their difference in window-thread loop passes
//   (goal: at most one);
// - an 8192 x 8192 picture another program offers, read as an Image: the time and the rise of the peak resident
//   size;
// - CInput::update once warm: heap allocations per update (goal: none) and its pointer query (XQueryPointer on the
//   application thread's own connection) in microseconds;
// - a drop of 1,000 files from the tests' XDND source: from its XdndDrop until the application thread has taken all
//   of them, in frames of 1/60 s (goal: within one frame of the drop), and the take alone.
// Needs Xvfb (and the drop tool beside the tests); says so and runs nothing without them.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include "Common/ProgramRun.hpp"
#include "Common/XServer.hpp"
#include "Core/Interfaces/IKelvoClipboard.hpp"
#include "Core/Interfaces/IKelvoDragdrop.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Notifier.hpp"
#include "Image/Image.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Window/Window.hpp"

namespace
{
	// Per thread: the window thread allocates while it pumps, which is not the update's doing.
	thread_local uint64_t t_allocations = 0;
}

// Counting allocations: every new of the program goes through these two.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
	++t_allocations;
	if (void* p = std::malloc(size ? size : 1)) return p;
	throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace kvo;
using Clock = std::chrono::steady_clock;

namespace
{
	double Micros(const Clock::time_point from, const Clock::time_point to)
	{
		return std::chrono::duration<double, std::micro>(to - from).count();
	}

	double Median(std::vector<double> values)
	{
		if (values.empty()) return 0;
		std::sort(values.begin(), values.end());
		return values[values.size() / 2];
	}

	// The window thread: makes the desktop, the engine and the window, then runs the engine's loop until stopped,
	// timing every pass.
	class WindowThread
	{
	public:
		explicit WindowThread(const std::string& display)
		{
			::setenv("DISPLAY", display.c_str(), 1);
			::setenv("KELVO_PLATFORM", "sdl2", 1);
			::setenv("SDL_AUDIODRIVER", "dummy", 1);
			::setenv("GSETTINGS_BACKEND", "memory", 1);
			::unsetenv("WAYLAND_DISPLAY");
			m_thread = std::thread([this] { run(); });
			std::unique_lock lock(m_mutex);
			m_changed.wait(lock, [this] { return m_state != State::Starting; });
		}
		~WindowThread()
		{
			m_stop = true;
			m_thread.join();
		}
		bool ready() const { return m_state == State::Running; }
		std::vector<double> passes() const
		{
			std::lock_guard lock(m_mutex);
			return m_passes;
		}
		void clearPasses()
		{
			std::lock_guard lock(m_mutex);
			m_passes.clear();
		}

	private:
		enum class State { Starting, Running, Failed };

		void run()
		{
			plat::WindowThreadCalls::setWindowThread();
			std::unique_ptr<plat::Desktop> desktop = plat::Desktop::Create();
			plat::Desktop::SetCurrent(desktop.get());
			std::unique_ptr<KelvoEngine> engine = std::make_unique<KelvoEngine>();
			auto* window = static_cast<CWindow*>(KelvoEngine::GetWindow());
			const bool made = desktop && window->create(WindowConfig{ 400, 300, false });
			if (made)
			{
				window->setTitle(u"Kelvo Input Benchmark");
				window->show();
				KelvoEngine::GetInput()->init(window->getHandle());
				KelvoEngine::GetDragdrop()->init(window->getHandle());
				KelvoEngine::GetClipboard()->init(window->getHandle());
			}
			{
				std::lock_guard lock(m_mutex);
				m_state = made ? State::Running : State::Failed;
			}
			m_changed.notify_all();
			while (made && !m_stop)
			{
				const Clock::time_point start = Clock::now();
				ServeNotifier();
				plat::Message message;
				for (int i = 0; i < 100 && desktop->peek(message); ++i)
				{
					if (message.kind != plat::MessageKind::Quit) desktop->dispatch(message);
				}
				plat::Clock::sleepMs(1);
				std::lock_guard lock(m_mutex);
				if (m_passes.size() < 100000) m_passes.push_back(Micros(start, Clock::now()));
			}
			if (made) window->destroyWindow();
			engine.reset();
			plat::Desktop::SetCurrent(nullptr);
		}

		std::thread m_thread;
		mutable std::mutex m_mutex;
		std::condition_variable m_changed;
		State m_state = State::Starting;
		std::atomic<bool> m_stop{ false };
		std::vector<double> m_passes;
	};

	struct Setup
	{
		Setup()
		{
			if (::access(test::kXvfb, X_OK) != 0) return;
			server = std::make_unique<test::XServer>(test::XServer::Manager::Absent);
			if (!server->ready()) return;
			windowThread = std::make_unique<WindowThread>(server->display());
			if (windowThread->ready()) client = server->findClient("Kelvo Input Benchmark", 10000);
		}
		bool ready() const { return client != 0; }

		std::unique_ptr<test::XServer> server;
		std::unique_ptr<WindowThread> windowThread;
		unsigned long client = 0;
	};

	std::unique_ptr<Setup> s_setup;

	Setup& Get()
	{
		if (!s_setup) s_setup = std::make_unique<Setup>();
		return *s_setup;
	}

	// Medians kept for the lines at the end.
	double s_marshalledUs = 0, s_directUs = 0, s_passUs = 0, s_pointerUs = 0, s_allocationsPerUpdate = -1;
	double s_dropMs = 0, s_takeUs = 0, s_picturePeakMiB = 0;

	void BM_ClipboardTextFromApplicationThread(benchmark::State& state)
	{
		if (!Get().ready()) return state.SkipWithError("no X server");
		IKelvoClipboard* clipboard = KelvoEngine::GetClipboard();
		clipboard->setText(u"環境マップ clipboard text");
		Get().windowThread->clearPasses();
		std::vector<double> samples;
		for (auto _ : state)
		{
			const Clock::time_point start = Clock::now();
			benchmark::DoNotOptimize(clipboard->getText());
			const double us = Micros(start, Clock::now());
			samples.push_back(us);
			state.SetIterationTime(us / 1e6);
		}
		s_marshalledUs = Median(samples);
		s_passUs = Median(Get().windowThread->passes());
		state.counters["median us"] = s_marshalledUs;
		state.counters["loop pass us"] = s_passUs;
	}
	BENCHMARK(BM_ClipboardTextFromApplicationThread)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

	void BM_ClipboardTextOnWindowThread(benchmark::State& state)
	{
		if (!Get().ready()) return state.SkipWithError("no X server");
		IKelvoClipboard* clipboard = KelvoEngine::GetClipboard();
		clipboard->setText(u"環境マップ clipboard text");
		std::vector<double> samples;
		for (auto _ : state)
		{
			double us = 0;
			plat::WindowThreadCalls::run([&] {
				const Clock::time_point start = Clock::now();
				benchmark::DoNotOptimize(clipboard->getText());
				us = Micros(start, Clock::now());
			});
			samples.push_back(us);
			state.SetIterationTime(us / 1e6);
		}
		s_directUs = Median(samples);
		state.counters["median us"] = s_directUs;
	}
	BENCHMARK(BM_ClipboardTextOnWindowThread)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

	// An 8192 x 8192 picture that another program (xclip, with a PNG ImageMagick made) offers, read as an Image: the
	// time, and how far the process's peak resident size rose (the decoded picture, our copy and the Image).
	void BM_ClipboardPicture8192(benchmark::State& state)
	{
		if (!Get().ready() || ::access("/usr/bin/xclip", X_OK) != 0 || ::access("/usr/bin/convert", X_OK) != 0)
		{
			return state.SkipWithError("no X server, xclip or convert");
		}
		const std::string png = "/tmp/kelvo-clipboard-8192-" + std::to_string(::getpid()) + ".png";
		const std::string display = "DISPLAY=" + Get().server->display() + " ";
		if (std::system(("/usr/bin/convert -size 8192x8192 -depth 8 gradient:red-blue " + png).c_str()) != 0 ||
			std::system((display + "/usr/bin/xclip -selection clipboard -t image/png -i " + png).c_str()) != 0)
		{
			std::remove(png.c_str());
			return state.SkipWithError("the picture could not be offered");
		}
		IKelvoClipboard* clipboard = KelvoEngine::GetClipboard();
		// The selection changes hands once the window thread has pumped.
		for (int i = 0; i < 100 && clipboard->getContentKind() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
		rusage before{};
		::getrusage(RUSAGE_SELF, &before);
		uint32_t width = 0;
		for (auto _ : state)
		{
			const Image image = clipboard->getImage();
			width = image.width();
		}
		rusage after{};
		::getrusage(RUSAGE_SELF, &after);
		std::remove(png.c_str());
		if (width != 8192) return state.SkipWithError("the picture did not arrive");
		s_picturePeakMiB = double(after.ru_maxrss - before.ru_maxrss) / 1024;
		state.counters["peak rise MiB"] = s_picturePeakMiB;
	}
	BENCHMARK(BM_ClipboardPicture8192)->Iterations(1)->Unit(benchmark::kMillisecond);

	void BM_InputUpdateOnceWarm(benchmark::State& state)
	{
		if (!Get().ready()) return state.SkipWithError("no X server");
		IKelvoInput* input = KelvoEngine::GetInput();
		for (int i = 0; i < 20; ++i) input->update();
		const uint64_t before = t_allocations;
		for (auto _ : state) input->update();
		s_allocationsPerUpdate = double(t_allocations - before) / double(state.iterations());
		state.counters["allocations/update"] = s_allocationsPerUpdate;
	}
	BENCHMARK(BM_InputUpdateOnceWarm)->Unit(benchmark::kMicrosecond);

	void BM_PointerQuery(benchmark::State& state)
	{
		if (!Get().ready()) return state.SkipWithError("no X server");
		plat::WindowHost& window = plat::Desktop::Get().window();
		std::vector<double> samples;
		for (auto _ : state)
		{
			const Clock::time_point start = Clock::now();
			benchmark::DoNotOptimize(window.pointer());
			samples.push_back(Micros(start, Clock::now()));
		}
		s_pointerUs = Median(samples);
		state.counters["median us"] = s_pointerUs;
	}
	BENCHMARK(BM_PointerQuery)->Iterations(5000)->Unit(benchmark::kMicrosecond);

	// The application thread looks every 0.2 ms (a frame loop looks once per frame: the figure is the earliest frame
	// that can take it). The source writes when it sent XdndDrop; the figure runs from there to the list taken.
	void BM_ThousandFileDrop(benchmark::State& state)
	{
		const std::string tool = std::string(KELVO_TEST_TOOLS) + "/kelvo-xdnd-drop";
		if (!Get().ready() || ::access(tool.c_str(), X_OK) != 0) return state.SkipWithError("no X server or drop tool");
		std::vector<std::string> argv{ tool, std::to_string(Get().client), "0", "0" };
		const auto at = Get().server->clientOrigin(Get().client);
		argv[2] = std::to_string(at.first + 20);
		argv[3] = std::to_string(at.second + 20);
		for (int i = 0; i < 1000; ++i) argv.push_back("/tmp/drop/face " + std::to_string(i) + ".png");
		const std::string stamp = "/tmp/kelvo-drop-stamp-" + std::to_string(::getpid());
		IKelvoDragdrop* dragdrop = KelvoEngine::GetDragdrop();
		std::vector<double> fromDrop, take;
		for (auto _ : state)
		{
			std::remove(stamp.c_str());
			const Clock::time_point start = Clock::now();
			const int pid = test::Spawn(argv, "/", { { "DISPLAY", Get().server->display() }, { "KELVO_XDND_DROP_STAMP", stamp } });
			while (!dragdrop->hasItems() && Micros(start, Clock::now()) < 10e6) std::this_thread::sleep_for(std::chrono::microseconds(200));
			const Clock::time_point seen = Clock::now();
			Point2 point;
			const std::vector<String> paths = dragdrop->takeDrop(point);
			const Clock::time_point taken = Clock::now();
			long long dropNs = 0;
			if (FILE* f = std::fopen(stamp.c_str(), "r"))
			{
				if (std::fscanf(f, "%lld", &dropNs) != 1) dropNs = 0;
				std::fclose(f);
			}
			if (test::WaitStatus(pid, 10) != 0 || paths.size() != 1000 || dropNs == 0) return state.SkipWithError("the drop did not arrive whole");
			const Clock::time_point dropped{ std::chrono::nanoseconds(dropNs) };
			fromDrop.push_back(Micros(dropped, taken) / 1000);
			take.push_back(Micros(seen, taken));
			state.SetIterationTime(Micros(dropped, taken) / 1e6);
		}
		std::remove(stamp.c_str());
		s_dropMs = Median(fromDrop);
		s_takeUs = Median(take);
		state.counters["drop to taken ms"] = s_dropMs;
		state.counters["take us"] = s_takeUs;
	}
	BENCHMARK(BM_ThousandFileDrop)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
	if (!Get().ready()) std::printf("No X server (Xvfb) came up: nothing to measure.\n");
	benchmark::RunSpecifiedBenchmarks();
	if (Get().ready())
	{
		std::printf("\nSame run, medians:\n");
		if (s_marshalledUs > 0 && s_directUs > 0 && s_passUs > 0)
		{
			std::printf("  clipboard call: from the application thread %.1f us, on the window thread %.1f us; difference %.2f "
				"window-thread loop passes of %.1f us (goal <= 1)\n",
				s_marshalledUs, s_directUs, (s_marshalledUs - s_directUs) / s_passUs, s_passUs);
		}
		if (s_picturePeakMiB > 0)
		{
			std::printf("  8192 x 8192 picture from another program: peak resident size rose %.0f MiB (the picture is 256 MiB "
				"as RGBA)\n", s_picturePeakMiB);
		}
		if (s_allocationsPerUpdate >= 0)
		{
			std::printf("  input update once warm: %.3f heap allocations per update (goal 0); pointer query %.1f us\n",
				s_allocationsPerUpdate, s_pointerUs);
		}
		if (s_dropMs > 0)
		{
			std::printf("  1,000-file drop: XdndDrop sent to all taken %.1f ms = %.2f frames of 1/60 s (goal <= 1); take %.1f us\n",
				s_dropMs, s_dropMs * 60 / 1000, s_takeUs);
		}
	}
	s_setup.reset();
	benchmark::Shutdown();
	return 0;
}
