// System service: start-up sequence, engine folder check, exit events and the per-frame step.
//   [SECTION] start-up
//   [SECTION] exit events
//   [SECTION] frame
#include "System.hpp"
#include <atomic>
#include <ctime>
#include <sys/stat.h>
#include "Base/BinaryReader.hpp"
#include "Base/LittleEndian.hpp"
#include "Base/Log.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/Interfaces/IKelvoAddon.hpp"
#include "Core/Interfaces/IKelvoApplicationUtility.hpp"
#include "Core/Interfaces/IKelvoAsset.hpp"
#include "Core/Interfaces/IKelvoClipboard.hpp"
#include "Core/Interfaces/IKelvoCommandLine.hpp"
#include "Core/Interfaces/IKelvoCompression.hpp"
#include "Core/Interfaces/IKelvoConfig.hpp"
#include "Core/Interfaces/IKelvoCursor.hpp"
#include "Core/Interfaces/IKelvoDialog.hpp"
#include "Core/Interfaces/IKelvoDragdrop.hpp"
#include "Core/Interfaces/IKelvoEffect.hpp"
#include "Core/Interfaces/IKelvoFFT.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/Interfaces/IKelvoGDIPlus.hpp"
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "Core/Interfaces/IKelvoGUI.hpp"
#include "Core/Interfaces/IKelvoIME.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/Interfaces/IKelvoKinectV1.hpp"
#include "Core/Interfaces/IKelvoKinectV2.hpp"
#include "Core/Interfaces/IKelvoMediaPlayer.hpp"
#include "Core/Interfaces/IKelvoMF.hpp"
#include "Core/Interfaces/IKelvoMP3.hpp"
#include "Core/Interfaces/IKelvoNotifier.hpp"
#include "Core/Interfaces/IKelvoProfiler.hpp"
#include "Core/Interfaces/IKelvoSIMD.hpp"
#include "Core/Interfaces/IKelvoSound.hpp"
#include "Core/Interfaces/IKelvoSplash.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/Interfaces/IKelvoWave.hpp"
#include "Core/Interfaces/IKelvoWebcam.hpp"
#include "Core/Interfaces/IKelvoWebClient.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Core/KelvoEngine.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"
#include "Graphics/GL/EglHeadlessContext.hpp"
#include "Text/FontFace.hpp"

namespace kvo
{
	namespace
	{
		// Kept outside CSystem, so its bits outlast the service object. A newly built CSystem does
		// not clear them; ResetPendingEvents does.
		std::atomic<uint32_t> s_pendingEvents{ 0 };

		// m_state is 0 until init succeeds, then 1. The first update moves it to 2; later calls
		// pass through 3 while the frame is rendered and presented, then come back to 2. A failed
		// renderFrame or present leaves it at 3. update tests for 1 alone, so the other values
		// take the drawing path.
		constexpr uint32_t kStateStarted = 1;
		constexpr uint32_t kStateBetweenFrames = 2;
		constexpr uint32_t kStateFinishing = 3;

		// The fallback answers three cases alike: no config service, no such key, and text that
		// ToBool cannot turn into a value.
		bool ConfigBool(const StringView name, const bool fallback)
		{
			const IKelvoConfig* config = KelvoEngine::GetConfig();
			if (!config) return fallback;
			const auto text = config->reader().get(name);
			if (!text) return fallback;
			return ConfigValue::ToBool(*text).value_or(fallback);
		}

		// The log line comes first and does not depend on a desktop, so the reason is recorded
		// even where no box can be shown.
		void EngineFolderError(const char16_t* text)
		{
			Log::Write(LogLevel::Error, text);
			if (plat::Desktop::Exists())
			{
				plat::Desktop::Get().messageBox(text, u"Kelvo エラー", plat::MessageBoxStyle::OK);
			}
		}
	}

	CSystem::~CSystem()
	{
		// The work init started ahead ends before the services do (a failed start may leave it running).
		gpu::EglHeadlessContext::FinishPreparing();
		text::FinishPreparingFontconfig();
		Log::Write(LogLevel::Info, u"エンジンを終了しました。");
		Log::Write(LogLevel::Info, LocalTimeText());
	}

	String CSystem::LocalTimeText()
	{
		const std::time_t now = std::time(nullptr);
		std::tm local{};
		::localtime_r(&now, &local);
		char text[64];
		// tm_year counts from 1900 and tm_mon from 0, so year 131, month 2, day 5 at 9:07:03
		// prints as 2031/3/5 09:07:03.
		std::snprintf(text, sizeof(text), "%d/%d/%d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
			local.tm_hour, local.tm_min, local.tm_sec);
		return FromUTF8(text);
	}

	// [SECTION] start-up

	bool CSystem::checkEngineFolder()
	{
		// A relative path: the folder is looked up in the process's current working directory.
		struct stat st{};
		if (::stat("engine", &st) != 0)
		{
			EngineFolderError(u"engine フォルダがありません。");
			return false;
		}
		BinaryReader reader;
		if (!reader.open(u"engine/KelvoVersion"))
		{
			EngineFolderError(u"Kelvo Version Validation ファイルがありません。");
			return false;
		}
		// Zeroed first, so bytes that a short read leaves untouched compare as 0 instead of being
		// undefined.
		uint8_t bytes[4] = {};
		reader.read(bytes, 4);
		// Little-endian, so the file has to begin with the bytes 57 77 33 01 in this order.
		// Whatever follows the first four is not looked at.
		if (GetU32LE(bytes) != 0x01337757)
		{
			EngineFolderError(u"engine フォルダのバージョンが異なります。");
			return false;
		}
		return true;
	}

	// A failing step that start-up cannot do without returns false at once. The steps before it
	// are not rolled back here, and m_state stays 0.
	bool CSystem::init()
	{
		// Work that later steps wait for goes ahead on threads of its own while the steps before them run:
		// fontconfig's caches (the font service's), and the GL driver's devices once the window has settled
		// which driver is wanted (the graphics service's).
		text::PrepareFontconfig();
		Log::Write(LogLevel::Info, u"アプリケーションを開始します。");
		Log::Write(LogLevel::Info, LocalTimeText());
		Log::Write(LogLevel::Info, u"エンジンを初期化します。");
		Log::Write(LogLevel::Info, u"Kelvo Engine version Rimeday 2031 v3");

		if (!checkEngineFolder()) return false;
		// COM has no counterpart here.
		KelvoEngine::GetCommandLine()->init();
		KelvoEngine::GetSIMD()->init();
		if (!KelvoEngine::GetCompression()->init()) return false;
		if (!KelvoEngine::GetConfig()->init()) return false;

		IKelvoSplash* splash = KelvoEngine::GetSplash();
		// Needs the config service started just above; a missing or unreadable setting shows the
		// splash.
		if (ConfigBool(u"Window.bDisplaySplash", true))
		{
			splash->init();
		}
		// Runs even when the setting skipped init, so show has to accept a splash that was never
		// initialised. The same goes for the later show calls.
		splash->show(0, 255);

		IKelvoWindow* window = KelvoEngine::GetWindow();
		if (!window->init())
		{
			Log::Write(LogLevel::Error, u"ウィンドウの初期化でエラーが発生しました。");
			return false;
		}
		gpu::EglHeadlessContext::PrepareDevices();
		if (!KelvoEngine::GetGDIPlus()->init()) return false;
		if (!KelvoEngine::GetWave()->init())
		{
			Log::Write(LogLevel::Error, u"波形編集の初期化でエラーが発生しました。");
			Log::Write(LogLevel::Error, u"PC を再起動すれば解決する可能性があります。");
			return false;
		}
		splash->show(0, 255);
		// Not fatal, unlike the MP3 decoder below: start-up goes on without these formats.
		if (!KelvoEngine::GetMF()->init())
		{
			Log::Write(LogLevel::Warning, u"Media Foundation に対応していないため AAC / WMA オーディオファイルを読み込めません。");
		}
		if (!KelvoEngine::GetMP3()->init())
		{
			Log::Write(LogLevel::Error, u"MP3 デコーダの初期化でエラーが発生しました。");
			Log::Write(LogLevel::Error, u"PC を再起動すれば解決する可能性があります。");
			return false;
		}
		splash->show(0, 255);
		KelvoEngine::GetFFT()->init();
		KelvoEngine::GetWebClient()->init();

		// Taken after window->init has succeeded; the services below that need a window are all
		// given this one value.
		const NativeWindowHandle handle = window->getHandle();
		KelvoEngine::GetClipboard()->init(handle);
		KelvoEngine::GetDragdrop()->init(handle);
		KelvoEngine::GetDialog()->init(handle);
		KelvoEngine::GetIME()->init(handle);
		KelvoEngine::GetProfiler()->init();
		KelvoEngine::GetInput()->init(handle);
		KelvoEngine::GetKinectV1()->init();
		KelvoEngine::GetKinectV2()->init();

		// With the setting true, a failed sound start leaves a warning and start-up goes on. By
		// default it ends init.
		const bool ignoreSoundError = ConfigBool(u"Sound.bIgnoreError", false);
		if (!KelvoEngine::GetSound()->init())
		{
			if (!ignoreSoundError) return false;
			Log::Write(LogLevel::Warning, u"サウンドデバイスは使用できません。");
		}
		const WindowState* state = window->getState();
		if (!KelvoEngine::GetGraphics()->init(handle, state, !state->fullscreen)) return false;
		if (!KelvoEngine::GetMediaPlayer()->init(handle)) return false;
		if (!KelvoEngine::GetFont()->init(handle)) return false;
		if (!KelvoEngine::GetGUI()->init()) return false;
		if (!KelvoEngine::GetEffect()->init()) return false;
		KelvoEngine::GetCursor()->init(handle);

		// Set last, so update takes its first-call branch only after the whole sequence has
		// succeeded.
		m_state = kStateStarted;
		Log::Write(LogLevel::Info, u"エンジンの初期化が完了しました。");
		return true;
	}

	void CSystem::quit()
	{
		if (IKelvoSplash* splash = KelvoEngine::GetSplash()) splash->close(true);
		if (IKelvoWindow* window = KelvoEngine::GetWindow()) window->destroyWindow();
	}

	// [SECTION] exit events

	uint32_t CSystem::PendingEvents()
	{
		return s_pendingEvents.load();
	}

	void CSystem::ResetPendingEvents()
	{
		s_pendingEvents.store(0);
	}

	// Once an exit is requested, further reports are dropped. The test and the OR are two separate
	// steps; a request that lands between them merely gains a neighbour bit, and neither is lost.
	void CSystem::reportEvent(const uint32_t events)
	{
		if (s_pendingEvents.load() & ExitEvent::ExitRequest) return;
		s_pendingEvents.fetch_or(events);
	}

	// The request sticks: checkExitEvents matches it under every mask and returns before its
	// clearing step, so each later check is true as well until ResetPendingEvents.
	void CSystem::exit()
	{
		if (!(s_pendingEvents.load() & ExitEvent::ExitRequest))
		{
			s_pendingEvents.fetch_or(ExitEvent::ExitRequest);
		}
	}

	// Replaces the whole mask, so the default CloseButton and EscapeKey bits go unless the caller
	// includes them. With 0, only an exit request still matches.
	void CSystem::setExitEvent(const uint32_t mask)
	{
		m_mask = mask;
	}

	bool CSystem::checkExitEvents()
	{
		const uint32_t seen = s_pendingEvents.load();
		// Records all pending bits, not just the enabled ones, so getPreviousExitEvent also tells
		// of events that do not stop the program. The next check overwrites it.
		m_previousEvents = seen;
		const uint32_t enabled = m_mask | ExitEvent::ExitRequest;
		const uint32_t matching = seen & enabled;
		// A disabled event lives for one check: under the default mask a lone LeftClick is
		// recorded above, cleared here and stops nothing.
		if (matching == 0)
		{
			// Only the bits that were read: a report arriving meanwhile stays for the next frame.
			s_pendingEvents.fetch_and(~seen);
			return false;
		}
		static const struct { uint32_t bit; const char16_t* text; } kLines[] = {
			{ ExitEvent::CloseButton, u"System::Update() : ExitEvent CloseButton" },
			{ ExitEvent::EscapeKey, u"System::Update() : ExitEvent EscapeKey" },
			{ ExitEvent::LeftClick, u"System::Update() : ExitEvent LeftClick" },
			{ ExitEvent::RightClick, u"System::Update() : ExitEvent RightClick" },
			{ ExitEvent::Unfocus, u"System::Update() : ExitEvent Unfocus" },
			{ ExitEvent::AnyKey, u"System::Update() : ExitEvent AnyKey" },
			{ ExitEvent::ExitRequest, u"System::Update() : ExitEvent System::Exit() called" },
		};
		// The table order is the priority for logging. With CloseButton and ExitRequest both
		// pending, only the CloseButton line is written.
		for (const auto& line : kLines)
		{
			if (matching & line.bit)
			{
				Log::Write(LogLevel::Info, line.text);
				break;
			}
		}
		return true;
	}

	// [SECTION] frame

	bool CSystem::update()
	{
		// The first call after init has no drawn frame to finish, so it just reveals the window
		// and goes on to the shared preparation below. The application's first drawing therefore
		// falls between the first and the second call.
		if (m_state == kStateStarted)
		{
			IKelvoWindow* window = KelvoEngine::GetWindow();
			if (!window->getState()->fullscreen)
			{
				KelvoEngine::GetNotifier()->post(NotifierRequest::CloseSplash);
				window->show();
			}
			m_state = kStateBetweenFrames;
		}
		else
		{
			IKelvoSprite* sprite = KelvoEngine::GetSprite();
			IKelvoInput* input = KelvoEngine::GetInput();
			// The GUI has to be drawn and hit-tested in plain client coordinates, whatever 2D
			// state or mouse transform the application has set. Both are put back afterwards, so
			// the application's settings carry over into its next frame.
			const Graphics2DState saved2D = sprite->get2DState();
			const MouseTransform savedTransform = input->getMouse().transform;
			sprite->setDefault2DState();
			input->setMouseTransform(MouseTransform{});
			// Update comes before draw because it lays out and moves the windows that draw then
			// paints.
			KelvoEngine::GetGUI()->update();
			KelvoEngine::GetGUI()->draw();
			KelvoEngine::GetCursor()->draw();
			KelvoEngine::GetApplicationUtility()->draw();
			m_state = kStateFinishing;
			sprite->set2DState(saved2D);
			input->setMouseTransform(savedTransform);
			IKelvoGraphics* graphics = KelvoEngine::GetGraphics();
			if (!graphics->renderFrame()) return false;
			KelvoEngine::GetProfiler()->rollStatistics();
			// While a video plays, this loop does not present. The 13 ms sleep paces it instead,
			// to fewer than 77 frames a second.
			if (KelvoEngine::GetMediaPlayer()->isPlayingVideo())
			{
				plat::Clock::sleepMs(13);
			}
			else if (!graphics->present())
			{
				return false;
			}
			m_state = kStateBetweenFrames;
		}

		KelvoEngine::GetProfiler()->tickFrameRate(plat::Clock::ticksMs());
		++m_frameCount;
		// Tested before the preparation of the next frame, so a stopping program skips all of it.
		// The frame count has already gone up by then.
		if (checkExitEvents()) return false;
		KelvoEngine::GetWebcam()->update();
		KelvoEngine::GetAsset()->update();
		if (!KelvoEngine::GetWindow()->update()) return false;
		if (!KelvoEngine::GetProfiler()->checkAssetChurn()) return false;
		KelvoEngine::GetGraphics()->clear();
		KelvoEngine::GetMediaPlayer()->update();
		if (!KelvoEngine::GetAddon()->update()) return false;
		KelvoEngine::GetKinectV1()->update();
		KelvoEngine::GetKinectV2()->update();
		// What this leaves in the input service is read by the application during the coming frame
		// and by the GUI at the start of the next update, so both work from the same sample.
		KelvoEngine::GetInput()->update();
		// Scripted test input lands here, so the next frame sees it.
		if (plat::Desktop::Exists()) plat::Desktop::Get().onFrameEnd(m_frameCount);
		return true;
	}

	namespace System
	{
		bool Update()
		{
			// Without a system service the answer is false, so a loop on Update ends instead of
			// running on with no engine.
			IKelvoSystem* system = KelvoEngine::GetSystem();
			return system && system->update();
		}

		void Exit()
		{
			if (IKelvoSystem* system = KelvoEngine::GetSystem()) system->exit();
		}
	}

	ServicePtr<IKelvoSystem> KelvoEngine::CreateSystem()
	{
		return MakeService<CSystem>{};
	}
}
