// Process entry, window-thread loop, application thread and shutdown.
#include "EngineMain.hpp"
#include <atomic>
#include <system_error>
#include <thread>
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoLogger.hpp"
#include "Core/Interfaces/IKelvoSystem.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Notifier.hpp"
#include "Platform/AudioEngine.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/Process.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo
{
	namespace
	{
		// Runs the program on two threads: the calling thread serves the notifier and the window
		// messages, while a second one runs applicationMain. RunEngine builds the desktop and then
		// the engine, and enters the loop only if the system service starts. The loop ends when
		// the application returns or a Quit message arrives; the threads are then joined before
		// the system service quits.
		constexpr const char16_t* kDivider = u"<hr width=\"76%\">";
		constexpr const char16_t* kInitErrorCaption = u"Kelvo 初期化エラー";

		enum class Pumped { Empty, Dispatched, Quit };

		// One message: taken and dispatched to the window procedure, or Quit (not dispatched), or none waiting.
		Pumped PumpOne(plat::Desktop& desktop)
		{
			plat::Message message;
			if (!desktop.peek(message)) return Pumped::Empty;
			if (message.kind == plat::MessageKind::Quit) return Pumped::Quit;
			desktop.dispatch(message);
			return Pumped::Dispatched;
		}

		int RunStartedEngine(plat::Desktop& desktop, void (*applicationMain)())
		{
			std::atomic<bool> running{ true };
			std::thread application;
			try
			{
				// The lambda refers to the local flag running, so the thread must be joined before
				// this function returns.
				application = std::thread([&running, applicationMain] {
					Log::Write(LogLevel::Info, u"メインスレッドを開始しました。");
					Log::WriteRaw(kDivider);
					applicationMain();
					running.store(false);
				});
			}
			catch (const std::system_error&)
			{
				Log::Write(LogLevel::Error, u"メインスレッドの作成に失敗したため、アプリケーションを終了します。");
				desktop.messageBox(u"インスレッドの作成に失敗したため、アプリケーションを終了します。", kInitErrorCaption, plat::MessageBoxStyle::OK);
				return -1;
			}

			bool quitSeen = false;
			while (!quitSeen)
			{
				// Served before the flag is tested, so the notifier gets one more turn after the
				// application has finished.
				ServeNotifier();
				if (!running.load()) break;
				// The cap keeps a flood of messages from holding up the notifier and the flag
				// test: 250 waiting messages take three passes of 100, 100 and 50.
				for (int i = 0; i < 100; ++i)
				{
					const Pumped pumped = PumpOne(desktop);
					if (pumped == Pumped::Empty) break;
					if (pumped == Pumped::Quit) { quitSeen = true; break; }
				}
				if (!quitSeen) plat::Clock::sleepMs(1);
			}

			Log::WriteRaw(kDivider);
			Log::Write(LogLevel::Info, u"メインスレッドを終了しました。");
			// The application thread has returned from Main (or is about to, if a Quit arrived first); joining
			// before the window goes keeps every service alive for it.
			application.join();
			KelvoEngine::GetSystem()->quit();
			Log::Write(LogLevel::Info, u"ウィンドウメッセージの終了を待機中です。");
			// An empty queue uses up a pass too, so this ends after 16 tries even if no Quit
			// comes.
			for (int pass = 0; pass < 16; ++pass)
			{
				if (PumpOne(desktop) == Pumped::Quit) break;
				Log::Write(LogLevel::Info, u".");
			}
			Log::Write(LogLevel::Info, u"ウィンドウ表示を終了しました。");
			return 0;
		}
	}

	int RunEngine(const int argc, char** argv, void (*applicationMain)())
	{
		plat::WindowThreadCalls::setWindowThread();
		plat::Process::setArguments(argc, argv);
		plat::Process::setProcessLocale();
		plat::RegisterBuiltinModules();

		std::unique_ptr<plat::Desktop> desktop = plat::Desktop::Create();
		if (!desktop)
		{
			return -1;
		}
		plat::Desktop::SetCurrent(desktop.get());
		int exitCode = -1;
		{
			// The inner scope destroys the engine while the desktop is still current, since
			// service destructors such as the splash's reach it through Desktop::Get.
			KelvoEngine engine;
			// The logger is started before it becomes the log's target, and both precede the
			// system's init so that its failures can be logged.
			KelvoEngine::GetLogger()->init();
			Log::SetTarget(KelvoEngine::GetLogger());
			if (!KelvoEngine::GetSystem()->init())
			{
				Log::Write(LogLevel::Error, u"エンジンの初期化に失敗したため、アプリケーションを終了します。");
				desktop->messageBox(u"エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。",
					kInitErrorCaption, plat::MessageBoxStyle::OK);
			}
			else
			{
				exitCode = RunStartedEngine(*desktop, applicationMain);
			}
		}
		plat::Desktop::SetCurrent(nullptr);
		return exitCode;
	}
}
