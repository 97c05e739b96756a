// Sound service start on the audio module, and the null sound.
#include "Sound.hpp"
#include <cmath>
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoInternet.hpp"
#include "Core/KelvoEngine.hpp"
#include "Platform/Desktop.hpp"

namespace kvo
{
	namespace
	{
		// Stream category of game effects, as the mastering voice is asked for.
		constexpr int32_t kCategoryGameEffects = 6;
		constexpr float kSpeedOfSound = 343.5f;
	}

	// Half a second of a 440 Hz tone, the same in both channels. It spans 220 whole cycles, so its
	// end meets its beginning without a jump.
	Wave MakeNullWave()
	{
		Wave wave;
		wave.channels = 2;
		wave.sampleRate = 44100;
		constexpr size_t kFrames = 22050;
		wave.samples.resize(kFrames * 2);
		for (size_t i = 0; i < kFrames; ++i)
		{
			const double t = static_cast<double>(i) / 44100.0;
			const double f = 0.5 * std::sin(2.0 * M_PI * 440.0 * t);
			// The peak is 0.5 * 32767 = 16383.5, cut to 16383, so the conversion cannot overflow.
			const auto sample = static_cast<int16_t>(f * 32767.0);
			wave.samples[2 * i] = sample;
			wave.samples[2 * i + 1] = sample;
		}
		return wave;
	}

	CXAudio28::~CXAudio28()
	{
		// Source voices go before the mastering voice they play into, and the engine goes last.
		// The null checks let this run after an init() that stopped halfway.
		for (auto& sound : m_sounds)
		{
			if (sound.voice) sound.voice->destroyVoice();
		}
		m_sounds.clear();
		if (m_reverb) m_reverb->release();
		if (m_master) m_master->destroyVoice();
		if (m_engine) m_engine->release();
	}

	int32_t CXAudio28::createSound(const Wave& wave)
	{
		if (wave.frameCount() == 0)
		{
			Log::Write(LogLevel::Fail, u"XAudio2: 空の Wave から Sound を作成することはできません。");
			return -1;
		}
		Sound sound;
		sound.wave = wave;
		plat::AudioFormat format;
		format.channels = wave.channels;
		format.sampleRate = wave.sampleRate;
		// The engine test comes first, so no call is made without one. On failure only the local
		// sound is dropped, and the indices already handed out stay as they are.
		if (!m_engine || m_engine->createSourceVoice(&sound.voice, format) != plat::kAudioOk)
		{
			Log::Write(LogLevel::Fail, u"XAudio2: Sound の作成に失敗しました。");
			return -1;
		}
		m_sounds.push_back(std::move(sound));
		return static_cast<int32_t>(m_sounds.size() - 1);
	}

	bool CXAudio28::init()
	{
		if (!m_library.open(u"xaudio2_8.dll"))
		{
			Log::Write(LogLevel::Fail, u"xaudio2_8.dll のロードに失敗しました。");
			return false;
		}
		Log::Write(LogLevel::Info, u"xaudio2_8.dll をロードしました。");
		using CreateFn = int32_t (*)(plat::IAudioEngine**, uint32_t, uint32_t);
		using ReverbFn = int32_t (*)(plat::IAudioEffect**);
		using X3DFn = int32_t (*)(uint32_t, float, plat::X3DAudioHandle*);
		const auto create = m_library.symbolAs<CreateFn>("XAudio2Create");
		const auto reverb = m_library.symbolAs<ReverbFn>("CreateAudioReverb");
		const auto x3d = m_library.symbolAs<X3DFn>("X3DAudioInitialize");
		// Only this entry is required; without the other two the service starts with a warning,
		// and the calls below skip them.
		if (!create)
		{
			Log::Write(LogLevel::Fail, u"XAudio2Create のロードに失敗しました。");
			return false;
		}
		if (!reverb) Log::Write(LogLevel::Warning, u"CreateAudioReverb のロードに失敗しました。");
		if (!x3d) Log::Write(LogLevel::Warning, u"X3DAudioInitialize のロードに失敗しました。");
		if (create(&m_engine, 0, 0) != plat::kAudioOk || !m_engine)
		{
			// The destructor releases whatever is not null, so a failed creation must leave null
			// here; the same holds for the voice and the reverb below.
			m_engine = nullptr;
			Log::Write(LogLevel::Fail, u"XAudio2 の初期化に失敗しました。");
			return false;
		}
		if (m_engine->createMasteringVoice(&m_master, 0, 0, 0, nullptr, nullptr, kCategoryGameEffects) != plat::kAudioOk)
		{
			m_master = nullptr;
			Log::Write(LogLevel::Fail, u"XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。");
			return false;
		}
		if (reverb && reverb(&m_reverb) != plat::kAudioOk)
		{
			m_reverb = nullptr;
			Log::Write(LogLevel::Warning, u"XAudio2: APO の初期化に失敗しました。");
		}
		// The mask describes the mastering voice's output, so it can be read only once that voice
		// exists.
		uint32_t mask = 0;
		m_master->getChannelMask(&mask);
		if (x3d && x3d(mask, kSpeedOfSound, &m_x3d) != plat::kAudioOk)
		{
			Log::Write(LogLevel::Warning, u"XAudio2: 3D オーディオの初期化に失敗しました。");
		}
		// The null sound must get index 0, so it has to be the first one created; -1 or any later
		// index fails the start.
		if (createSound(MakeNullWave()) != 0)
		{
			Log::Write(LogLevel::Fail, u"XAudio2: Null Sound の作成に失敗しました。");
			return false;
		}
		return true;
	}

	bool CXAudio27::init()
	{
		// There is no COM audio engine on this platform: the same outcome as a system without the runtime.
		const String text = u"XAudio2 の初期化に失敗しました。最新の DirectX ランタイムをインストールすることで解決する場合があります。";
		Log::Write(LogLevel::Fail, text);
		if (plat::Desktop::Exists())
		{
			plat::Desktop::Get().messageBox(text, u"初期化エラー", plat::MessageBoxStyle::OK);
		}
		// The page request can still be refused by the service's one-second pause; its result does
		// not matter, as this start fails either way.
		if (IKelvoInternet* internet = KelvoEngine::GetInternet())
		{
			internet->openWebPage(u"https://www.microsoft.com/download/details.aspx?id=35");
		}
		return false;
	}

	// The 2.8 engine when its module loads (it is built in here, so always), else the COM-created 2.7 one.
	ServicePtr<IKelvoSound> KelvoEngine::CreateSound()
	{
		plat::Module probe;
		if (probe.open(u"xaudio2_8.dll"))
		{
			// The probe only answers whether the module loads; CXAudio28::init() opens its own. A
			// failure later in that start does not lead back to the 2.7 class.
			probe.close();
			return MakeService<CXAudio28>{};
		}
		return MakeService<CXAudio27>{};
	}
}
