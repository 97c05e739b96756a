// The sound service: the audio engine, its mastering voice on the sound device, the reverb effect, the 3D-audio
// handle, and the sound table whose ID 0 is the null sound (half a second of a 440 Hz tone at half amplitude).
// CXAudio28 runs on the built-in "xaudio2_8.dll" module; CXAudio27 is the path for systems without it.
#pragma once

#include <cstdint>
#include <vector>
#include "Core/Interfaces/IKelvoSound.hpp"
#include "Platform/AudioEngine.hpp"
#include "Platform/Module.hpp"

namespace kvo
{
	// 16-bit interleaved PCM.
	struct Wave
	{
		uint32_t channels = 2;
		uint32_t sampleRate = 44100;
		std::vector<int16_t> samples;
		size_t frameCount() const { return channels ? samples.size() / channels : 0; }
	};

	// The null sound's wave: 22,050 stereo frames of 0.5 * sin(2 pi 440 t) * 32767, truncated.
	Wave MakeNullWave();


	class CXAudio28 : public IKelvoSound
	{
	public:
		~CXAudio28() override;
		bool init() override;
		// A playable sound from a wave; ID, or -1 after a fail line.
		int32_t createSound(const Wave& wave);

	private:
		struct Sound
		{
			Wave wave;
			plat::ISourceVoice* voice = nullptr;
		};
		plat::Module m_library;
		plat::IAudioEngine* m_engine = nullptr;
		plat::IMasteringVoice* m_master = nullptr;
		plat::IAudioEffect* m_reverb = nullptr;
		plat::X3DAudioHandle m_x3d;
		std::vector<Sound> m_sounds;
	};

	// The COM-created engine of older systems; there is none on Linux, so its start fails as it would there
	// without the runtime: a box and the runtime's download page.
	class CXAudio27 : public IKelvoSound
	{
	public:
		bool init() override;
	};
}
