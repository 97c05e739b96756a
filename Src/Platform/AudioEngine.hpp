// The interface of our built-in audio module, registered with the module loader as "xaudio2_8.dll": an audio
// engine whose mastering voice is the sound device, source voices mixed into it, a pass-through reverb effect and a
// small 3D-audio calculator. Entry points (names as the engine resolves them):
//   "XAudio2Create"       int32_t (IAudioEngine** out, uint32_t flags, uint32_t processor)
//   "CreateAudioReverb"   int32_t (IAudioEffect** out)
//   "X3DAudioInitialize"  int32_t (uint32_t speakerChannelMask, float speedOfSound, X3DAudioHandle* out)
// Results are 0 for success and negative for failure. Implemented on SDL2 audio (any thread; SDL_AUDIODRIVER picks
// the driver, "dummy" for machines without a sound card).
#pragma once

#include <cstdint>

namespace kvo::plat
{
	struct AudioFormat
	{
		uint32_t channels = 2;
		uint32_t sampleRate = 44100;
		uint32_t bitsPerSample = 16;
	};

	class IAudioVoice
	{
	public:
		// Stops the voice and frees it; the pointer is invalid afterwards.
		virtual void destroyVoice() = 0;
	protected:
		virtual ~IAudioVoice() = default;
	};

	class IMasteringVoice : public IAudioVoice
	{
	public:
		// Speaker bits of the device's channel layout (front left 0x1, front right 0x2, ...).
		virtual int32_t getChannelMask(uint32_t* mask) const = 0;
		virtual AudioFormat format() const = 0;
	};

	class ISourceVoice : public IAudioVoice
	{
	public:
		// Queues 16-bit interleaved frames in the voice's format; the memory must stay valid until played.
		virtual int32_t submitBuffer(const int16_t* frames, uint32_t frameCount) = 0;
		virtual int32_t start() = 0;
		virtual int32_t stop() = 0;
	};

	class IAudioEffect
	{
	public:
		virtual void release() = 0;
	protected:
		virtual ~IAudioEffect() = default;
	};

	class IAudioEngine
	{
	public:
		// Opens the default sound device (channels and rate 0 mean the device's choice). One per engine.
		virtual int32_t createMasteringVoice(IMasteringVoice** out, uint32_t channels, uint32_t sampleRate, uint32_t flags,
			const char16_t* deviceId, const void* effectChain, int32_t streamCategory) = 0;
		// A voice playing 16-bit PCM of the given format into the mastering voice.
		virtual int32_t createSourceVoice(ISourceVoice** out, const AudioFormat& format) = 0;
		virtual void release() = 0;
	protected:
		virtual ~IAudioEngine() = default;
	};

	struct X3DAudioHandle
	{
		uint32_t channelMask = 0;
		uint32_t channelCount = 0;
		float speedOfSound = 0.0f;
		uint8_t reserved[8] = {};
	};

	// The result codes of the entry points.
	inline constexpr int32_t kAudioOk = 0;
	inline constexpr int32_t kAudioFail = -1;

	// Registers the module with the loader; called once at process start.
	void RegisterAudioModule();
	// Every built-in module of the platform layer (the audio module today).
	void RegisterBuiltinModules();
}
