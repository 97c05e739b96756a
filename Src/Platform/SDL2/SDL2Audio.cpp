// The built-in audio module on SDL2 audio: the device is opened by the mastering voice; started source voices are
// mixed (summed with clipping) in SDL's callback.
#include <SDL.h>
#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>
#include "Platform/AudioEngine.hpp"
#include "Platform/Module.hpp"

namespace kvo::plat
{
	namespace
	{
		// Plays 16-bit sound through one SDL output device. Creating the mastering voice opens the
		// device, after which SDL's audio thread calls back for samples, and each playing source
		// voice adds its queued frames to a shared 32-bit sum that is clipped to 16 bits. Locks
		// are taken in the order device, engine, voice. Source voices refer to their engine and
		// are not freed by it, so they must be destroyed before it is released.
		class SDL2Engine;

		class SDL2SourceVoice : public ISourceVoice
		{
		public:
			SDL2SourceVoice(SDL2Engine& engine, const AudioFormat& format) : m_engine(engine), m_format(format) {}
			void destroyVoice() override;
			// Only the pointer is queued, so the samples must stay valid until they are played or
			// the voice is destroyed. Refusing empty buffers guarantees that the mixing loop
			// advances with each buffer.
			int32_t submitBuffer(const int16_t* frames, const uint32_t frameCount) override
			{
				if (!frames || frameCount == 0) return kAudioFail;
				std::lock_guard lock(m_mutex);
				m_buffers.push_back({ frames, frameCount, 0 });
				return kAudioOk;
			}
			int32_t start() override { m_playing = true; return kAudioOk; }
			// The queue and the position in it are kept, so start resumes where the voice stopped.
			int32_t stop() override { m_playing = false; return kAudioOk; }

			// Adds the next frames of this voice to an interleaved output of the device's channel count.
			void mixInto(int32_t* out, const uint32_t frames, const uint32_t outChannels)
			{
				if (!m_playing) return;
				std::lock_guard lock(m_mutex);
				uint32_t done = 0;
				while (done < frames && !m_buffers.empty())
				{
					Buffer& b = m_buffers.front();
					// Takes what is left of the buffer or of the request, whichever is less: with
					// 1024 frames wanted and 300 left, 300 come from this buffer and up to 724
					// from the next, without a gap.
					const uint32_t take = std::min(frames - done, b.count - b.position);
					for (uint32_t i = 0; i < take; ++i)
					{
						const int16_t* frame = b.frames + static_cast<size_t>(b.position + i) * m_format.channels;
						for (uint32_t c = 0; c < outChannels; ++c)
						{
							// Adds rather than assigns, so voices overlay each other. Output
							// channels beyond the source's last one repeat it: a mono voice feeds
							// both stereo sides, while surplus source channels are dropped.
							out[(done + i) * outChannels + c] += frame[std::min(c, m_format.channels - 1)];
						}
					}
					done += take;
					b.position += take;
					if (b.position == b.count) m_buffers.pop_front();
				}
			}

		private:
			struct Buffer
			{
				const int16_t* frames;
				uint32_t count;
				// Frames already mixed; less than count while the buffer is queued.
				uint32_t position;
			};
			SDL2Engine& m_engine;
			AudioFormat m_format;
			std::mutex m_mutex;
			std::deque<Buffer> m_buffers;
			bool m_playing = false;
		};

		class SDL2MasteringVoice : public IMasteringVoice
		{
		public:
			SDL2MasteringVoice(SDL2Engine& engine, const AudioFormat& format) : m_engine(engine), m_format(format) {}
			void destroyVoice() override;
			int32_t getChannelMask(uint32_t* mask) const override
			{
				if (!mask) return kAudioFail;
				// Speaker layouts by channel count: mono front centre, stereo, quad, 5.1, 7.1.
				switch (m_format.channels)
				{
				case 1: *mask = 0x4; break;
				case 2: *mask = 0x3; break;
				case 4: *mask = 0x33; break;
				case 6: *mask = 0x3F; break;
				case 8: *mask = 0x63F; break;
				// Other channel counts report no speaker positions, yet the call still succeeds.
				default: *mask = 0; break;
				}
				return kAudioOk;
			}
			AudioFormat format() const override { return m_format; }

		private:
			SDL2Engine& m_engine;
			AudioFormat m_format;
		};

		class SDL2Engine : public IAudioEngine
		{
		public:
			~SDL2Engine() override { closeDevice(); }

			// Allows one open device at a time; a second call fails until the mastering voice is
			// destroyed. A zero channel count or rate selects stereo or 44100 Hz.
			int32_t createMasteringVoice(IMasteringVoice** out, const uint32_t channels, const uint32_t sampleRate, uint32_t,
				const char16_t*, const void*, int32_t) override
			{
				if (!out || m_device != 0) return kAudioFail;
				if (!m_audioStarted)
				{
					// SDL turns SIGINT and SIGTERM into a quit event, which only the SDL2 desktop's event pump reads.
					// Without that desktop (the headless one) nobody would, and the process could not be stopped,
					// so the signals keep their default action there.
					if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
					{
						SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
					}
					if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kAudioFail;
					m_audioStarted = true;
				}
				SDL_AudioSpec want{};
				want.freq = sampleRate ? static_cast<int>(sampleRate) : 44100;
				want.format = AUDIO_S16SYS;
				want.channels = static_cast<Uint8>(channels ? channels : 2);
				want.samples = 1024;
				want.callback = &SDL2Engine::Callback;
				want.userdata = this;
				SDL_AudioSpec have{};
				// The device may choose another rate or channel count, so the values in have are
				// used from here on. The sample format may not change, which lets the callback
				// write 16-bit samples directly.
				m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
				if (m_device == 0) return kAudioFail;
				m_channels = have.channels;
				AudioFormat format;
				format.channels = have.channels;
				format.sampleRate = static_cast<uint32_t>(have.freq);
				*out = new SDL2MasteringVoice(*this, format);
				// A device opens paused, so the callback sees the channel count stored above.
				SDL_PauseAudioDevice(m_device, 0);
				return kAudioOk;
			}

			int32_t createSourceVoice(ISourceVoice** out, const AudioFormat& format) override
			{
				// At least one channel is required because mixInto computes channels - 1, which
				// would wrap around at zero.
				if (!out || format.bitsPerSample != 16 || format.channels == 0 || format.channels > 8 || format.sampleRate == 0)
				{
					return kAudioFail;
				}
				auto* voice = new SDL2SourceVoice(*this, format);
				std::lock_guard lock(m_mutex);
				m_voices.push_back(voice);
				*out = voice;
				return kAudioOk;
			}

			void release() override { delete this; }

			// SDL holds the device lock during the callback, so taking it first here follows the
			// same lock order and waits for a running mix. Once this returns, the voice can be
			// deleted.
			void removeVoice(SDL2SourceVoice* voice)
			{
				if (m_device) SDL_LockAudioDevice(m_device);
				{
					std::lock_guard lock(m_mutex);
					m_voices.erase(std::remove(m_voices.begin(), m_voices.end(), voice), m_voices.end());
				}
				if (m_device) SDL_UnlockAudioDevice(m_device);
			}

			// Harmless when nothing is open, so both the mastering voice and the destructor can
			// call it. Closing the device ends the callbacks before the engine's members go away.
			void closeDevice()
			{
				if (m_device)
				{
					SDL_CloseAudioDevice(m_device);
					m_device = 0;
				}
				if (m_audioStarted)
				{
					SDL_QuitSubSystem(SDL_INIT_AUDIO);
					m_audioStarted = false;
				}
			}

		private:
			static void Callback(void* userdata, Uint8* stream, const int length)
			{
				auto* self = static_cast<SDL2Engine*>(userdata);
				const uint32_t channels = self->m_channels ? self->m_channels : 2;
				// The length is in bytes and a sample takes 2, so 4096 bytes of stereo are 1024
				// frames.
				const uint32_t frames = static_cast<uint32_t>(length) / (2 * channels);
				// Zeroing the sums gives silence wherever no voice has frames.
				self->m_mix.assign(static_cast<size_t>(frames) * channels, 0);
				{
					std::lock_guard lock(self->m_mutex);
					for (auto* voice : self->m_voices) voice->mixInto(self->m_mix.data(), frames, channels);
				}
				auto* out = reinterpret_cast<int16_t*>(stream);
				for (size_t i = 0; i < self->m_mix.size(); ++i)
				{
					// Two samples of 30000 and 10000 sum to 40000 and come out as 32767 instead of
					// wrapping to a negative value.
					out[i] = static_cast<int16_t>(std::clamp(self->m_mix[i], -32768, 32767));
				}
			}

			SDL_AudioDeviceID m_device = 0;
			bool m_audioStarted = false;
			uint32_t m_channels = 2;
			std::mutex m_mutex;
			std::vector<SDL2SourceVoice*> m_voices;
			std::vector<int32_t> m_mix;
		};

		void SDL2SourceVoice::destroyVoice()
		{
			m_engine.removeVoice(this);
			delete this;
		}

		// Ends output but leaves the engine and its source voices in place, so a new mastering
		// voice can be created.
		void SDL2MasteringVoice::destroyVoice()
		{
			m_engine.closeDevice();
			delete this;
		}

		class PassThroughEffect : public IAudioEffect
		{
		public:
			void release() override { delete this; }
		};

		// The caller owns the engine and frees it with release(). No device is opened yet.
		int32_t XAudio2Create(IAudioEngine** out, uint32_t, uint32_t)
		{
			if (!out) return kAudioFail;
			*out = new SDL2Engine();
			return kAudioOk;
		}

		int32_t CreateAudioReverb(IAudioEffect** out)
		{
			if (!out) return kAudioFail;
			*out = new PassThroughEffect();
			return kAudioOk;
		}

		int32_t X3DAudioInitialize(const uint32_t mask, const float speedOfSound, X3DAudioHandle* out)
		{
			// Written as a negated comparison so that NaN is refused along with zero and negative
			// speeds.
			if (!out || !(speedOfSound > 0.0f)) return kAudioFail;
			out->channelMask = mask;
			// One bit stands for one speaker, so mask 0x3F gives 6 channels.
			out->channelCount = static_cast<uint32_t>(__builtin_popcount(mask));
			out->speedOfSound = speedOfSound;
			return kAudioOk;
		}
	}

	// Makes these functions reachable through Module::open and symbol(). The addresses lose their
	// types here, so callers must cast them back to the exact signatures.
	void RegisterAudioModule()
	{
		Module::RegisterBuiltin(u"xaudio2_8.dll", {
			{ "XAudio2Create", reinterpret_cast<void*>(&XAudio2Create) },
			{ "CreateAudioReverb", reinterpret_cast<void*>(&CreateAudioReverb) },
			{ "X3DAudioInitialize", reinterpret_cast<void*>(&X3DAudioInitialize) },
		});
	}
}
