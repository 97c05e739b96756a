// Starts of the media, sensor and network services.
//   [SECTION] wave (SoundTouch)
//   [SECTION] Media Foundation
//   [SECTION] MP3 (libmpg123)
//   [SECTION] FFT
//   [SECTION] internet and web client
//   [SECTION] Kinect
//   [SECTION] media player
#include "MediaServices.hpp"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"

namespace kvo
{
	namespace
	{
		// Resolves every name into the table; false when any is missing.
		template <size_t N>
		bool ResolveAll(const plat::Module& module, const char* const (&names)[N], void** table)
		{
			// The lookup goes on after a miss, so each of the N places is written, and a later hit
			// cannot turn the result back to true.
			bool all = true;
			for (size_t i = 0; i < N; ++i)
			{
				table[i] = module.symbol(names[i]);
				all = all && table[i] != nullptr;
			}
			return all;
		}
	}

	// [SECTION] wave (SoundTouch)

	bool CWave::init()
	{
		if (!m_library.open(kLibraryPath))
		{
			Log::Write(LogLevel::Error, u"Engine/dll/SoundTouch/SoundTouch.dll のロードに失敗しました。");
			return false;
		}
		// Lookup is by exact string, so the stdcall decoration (leading underscore, argument bytes
		// after the @) belongs to each name. A name's position is its slot in m_entries.
		static const char* const kNames[] = {
			"_soundtouch_createInstance@0", "_soundtouch_destroyInstance@4", "_soundtouch_setRate@8",
			"_soundtouch_setTempo@8", "_soundtouch_setPitchSemiTones@8", "_soundtouch_setChannels@8",
			"_soundtouch_setSampleRate@8", "_soundtouch_putSamples@12", "_soundtouch_setSetting@12",
			"_soundtouch_getSetting@8", "_soundtouch_numUnprocessedSamples@4", "_soundtouch_receiveSamples@12",
			"_soundtouch_numSamples@4", "_soundtouch_isEmpty@4",
		};
		// ResolveAll writes through a bare pointer and cannot see the table's length, so this
		// count must equal the 14 places of m_entries.
		static_assert(std::size(kNames) == 14);
		return ResolveAll(m_library, kNames, m_entries.data());
	}

	// [SECTION] Media Foundation

	CMF::~CMF()
	{
		// MFShutdown must pair with a successful MFStartup, and m_shutdown alone is already set
		// when a later step of init() fails.
		if (m_started && m_shutdown)
		{
			reinterpret_cast<long (*)()>(m_shutdown)();
		}
	}

	// Each step returns at its first failure, with m_started still false. The offsets below fix
	// the table's layout: slot 0 from Mf.dll, 1 to 8 from Mfplat.dll, 9 to 16 from Mf.dll, 17 to
	// 19 from Mfreadwrite.dll, then start and stop. A name added to one list shifts the offsets
	// after it.
	bool CMF::init()
	{
		if (!m_mfplat.open(u"Mfplat.dll"))
		{
			Log::Write(LogLevel::Fail, u"Mfplat.dll が見つかりません。");
			return false;
		}
		if (!m_mf.open(u"Mf.dll"))
		{
			Log::Write(LogLevel::Fail, u"Mf.dll が見つかりません。");
			return false;
		}
		if (!m_mfreadwrite.open(u"Mfreadwrite.dll"))
		{
			Log::Write(LogLevel::Fail, u"Mfreadwrite.dll が見つかりません。");
			return false;
		}
		void* startup = m_mfplat.symbol("MFStartup");
		m_shutdown = m_mfplat.symbol("MFShutdown");
		if (!startup || !m_shutdown)
		{
			Log::Write(LogLevel::Fail, u"MFStartup / MFShutdown のロードに失敗しました。");
			return false;
		}
		static const char* const kPlat[] = { "MFCreateSourceResolver", "MFCreateAttributes", "MFCreateMediaType",
			"MFCreateAsyncResult", "MFInvokeCallback", "MFCreateMemoryBuffer", "MFCreateSample", "MFFrameRateToAverageTimePerFrame" };
		m_entries[0] = m_mf.symbol("MFCreateTranscodeTopology");
		if (!m_entries[0] || !ResolveAll(m_mfplat, kPlat, m_entries.data() + 1))
		{
			Log::Write(LogLevel::Fail, u"Mfplat.dll からの関数のロードに失敗しました。");
			return false;
		}
		static const char* const kMf[] = { "MFCreateMediaSession", "MFCreateTranscodeProfile",
			"MFTranscodeGetAudioOutputAvailableTypes", "MFGetService", "MFCreateTopology", "MFCreateTopologyNode",
			"MFCreateAudioRendererActivate", "MFCreateVideoRendererActivate" };
		if (!ResolveAll(m_mf, kMf, m_entries.data() + 9))
		{
			Log::Write(LogLevel::Fail, u"Mf.dll からの関数のロードに失敗しました。");
			return false;
		}
		static const char* const kReadWrite[] = { "MFCreateSourceReaderFromURL", "MFCreateSourceReaderFromByteStream", "MFCreateSinkWriterFromURL" };
		if (!ResolveAll(m_mfreadwrite, kReadWrite, m_entries.data() + 17))
		{
			Log::Write(LogLevel::Fail, u"Mfreadwrite.dll からの関数のロードに失敗しました。");
			return false;
		}
		// The remaining two places hold the start and stop entries.
		m_entries[20] = startup;
		m_entries[21] = m_shutdown;
		// An HRESULT signals failure by being negative, so success codes other than zero pass.
		if (reinterpret_cast<long (*)(unsigned long, unsigned long)>(startup)(0x20070, 0) < 0)
		{
			Log::Write(LogLevel::Fail, u"MFStartup が失敗しました。");
			return false;
		}
		m_started = true;
		return true;
	}

	// [SECTION] MP3 (libmpg123)

	CMP3::~CMP3()
	{
		// m_exit is set only after mpg123_init returned zero, so a library that was absent,
		// incomplete or did not start is not called here.
		if (m_exit)
		{
			m_exit();
		}
	}

	bool CMP3::init()
	{
		if (!m_library.open(kLibraryPath))
		{
			Log::Write(LogLevel::Error, u"engine/dll/libmpg123/libmpg123.dll が見つかりません。");
			return false;
		}
		// Slots 0 and 3 are used by number below, so mpg123_init and mpg123_exit must keep their
		// places in this list.
		static const char* const kNames[] = { "mpg123_init", "mpg123_new", "mpg123_delete", "mpg123_exit",
			"mpg123_param", "mpg123_rates", "mpg123_format", "mpg123_open_feed", "mpg123_feed", "mpg123_decode_frame",
			"mpg123_getformat", "mpg123_scan", "mpg123_length", "mpg123_open", "mpg123_open_handle",
			"mpg123_replace_reader_handle", "mpg123_close", "mpg123_info" };
		static_assert(std::size(kNames) == 18);
		if (!ResolveAll(m_library, kNames, m_entries.data()))
		{
			return false;
		}
		if (reinterpret_cast<int (*)()>(m_entries[0])() != 0)
		{
			// A library that did not start must not be told to stop.
			m_entries[3] = nullptr;
			return false;
		}
		m_exit = reinterpret_cast<int (*)()>(m_entries[3]);
		return true;
	}

	// [SECTION] FFT

	void CFFT::Free::operator()(uint8_t* p) const
	{
		// Memory from aligned_alloc must go back through free; the default deleter's delete would
		// be undefined behaviour.
		std::free(p);
	}

	bool CFFT::init()
	{
		// The size must stay a multiple of the alignment: 651264 is 16 times 40704.
		m_block.reset(static_cast<uint8_t*>(std::aligned_alloc(16, kBlockSize)));
		if (!m_block) return false;
		std::memset(m_block.get(), 0, kBlockSize);
		// Per size N: N/2 twiddle factors (cos, sin as floats) and N bit-reversed indices (uint16), sizes from the
		// largest down; the work area follows the tables at the block's end.
		size_t offset = 0;
		// A size takes 6N bytes, 4N for the factors and 2N for the indices: for 16384 that is
		// 65536 plus 32768, so the tables for 8192 start at offset 98304.
		for (uint32_t n = 16384; n >= 256; n /= 2)
		{
			auto* twiddles = reinterpret_cast<float*>(m_block.get() + offset);
			for (uint32_t k = 0; k < n / 2; ++k)
			{
				// The negative sign gives the factors of the forward transform. The product starts
				// as a double, so k / n is no integer division; at k = n/4 the pair is about (0,
				// -1).
				const double angle = -2.0 * M_PI * k / n;
				twiddles[2 * k] = static_cast<float>(std::cos(angle));
				twiddles[2 * k + 1] = static_cast<float>(std::sin(angle));
			}
			offset += static_cast<size_t>(n / 2) * 8;
			auto* reversed = reinterpret_cast<uint16_t*>(m_block.get() + offset);
			uint32_t bits = 0;
			while ((1u << bits) < n) ++bits;
			for (uint32_t i = 0; i < n; ++i)
			{
				uint32_t r = 0;
				// Bit b moves to place bits - 1 - b. With n = 256 and 8 bits, index 6 (00000110)
				// becomes 96 (01100000). The result stays below n, so it fits 16 bits.
				for (uint32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
				reversed[i] = static_cast<uint16_t>(r);
			}
			offset += static_cast<size_t>(n) * 2;
			offset = (offset + 15) & ~static_cast<size_t>(15);
		}
		// The seven sizes add up to 32512 points, so 195072 bytes of tables and 260608 with the
		// work area. A further size must be counted against kBlockSize in the same way.
		return offset + kWorkSize <= kBlockSize;
	}

	// [SECTION] internet and web client

	bool CInternet::openWebPage(const String& url)
	{
		// Searching backwards from position 0 tests the prefix alone. The match is case-sensitive,
		// and other schemes such as file: never reach the desktop.
		if (url.rfind(u"http://", 0) != 0 && url.rfind(u"https://", 0) != 0)
		{
			return false;
		}
		const uint32_t now = plat::Clock::ticksMs();
		// The unsigned difference stays right when the tick wraps: start 4294967000 and now 200
		// give 496, so the call is refused. The flag lets the first call through even at a tick
		// below 1000.
		if (m_stopwatchRunning && now - m_stopwatchStart < 1000)
		{
			return false;
		}
		// Set before the desktop is asked, so an attempt that fails there also starts the
		// one-second pause.
		m_stopwatchRunning = true;
		m_stopwatchStart = now;
		return plat::Desktop::Exists() && plat::Desktop::Get().openInBrowser(url);
	}

	bool CWebClient::init()
	{
		auto load = [](plat::Module& module, const char16_t* name, const char16_t* fallback, const auto& entries) {
			// The fallback path is tried only when the first name does not open; a library that
			// opens but lacks an entry is closed and ends the search.
			if (!module.open(name) && !module.open(fallback)) return false;
			for (const char* entry : entries)
			{
				if (!module.symbol(entry))
				{
					module.close();
					return false;
				}
			}
			return true;
		};
		static const char* const kCrypto[] = { "RAND_seed", "RAND_poll", "RAND_status", "ERR_free_strings", "ERR_get_error", "ERR_error_string_n" };
		static const char* const kSsl[] = { "SSL_CTX_new", "SSL_CTX_free", "SSL_set_fd", "SSL_load_error_strings", "SSL_new",
			"SSL_free", "SSL_connect", "SSL_read", "SSL_write", "SSLv23_client_method", "SSL_shutdown", "SSL_library_init" };
		const bool crypto = load(m_crypto, u"libeay32.dll", u"engine/dll/OpenSSL/libeay32.dll", kCrypto);
		// ssleay32 itself depends on libeay32, so it is not tried without it.
		const bool ssl = crypto && load(m_ssl, u"ssleay32.dll", u"engine/dll/OpenSSL/ssleay32.dll", kSsl);
		m_available = crypto && ssl;
		if (!m_available)
		{
			Log::Write(LogLevel::Info, u"SSL は利用しません。");
		}
		return m_available;
	}

	// [SECTION] Kinect

	bool CKinectV1::init()
	{
		if (m_library.open(u"kinect10.dll"))
		{
			// The addresses are only tested, not kept. When one is missing, control falls through
			// to the line reporting the sensor as unusable, so two lines are logged.
			if (m_library.symbol("NuiGetSensorCount") && m_library.symbol("NuiCreateSensorByIndex"))
			{
				Log::Write(LogLevel::Info, u"Kinect v1 を使用できます。");
				return true;
			}
			Log::Write(LogLevel::Fail, u"Kinect v1: NuiGetSensorCount と NuiCreateSensorByIndex のロードに失敗しました。");
			m_library.close();
		}
		Log::Write(LogLevel::Info, u"Kinect v1 は使用できません。");
		return false;
	}

	bool CKinectV2::init()
	{
		if (m_library.open(u"kinect20.dll"))
		{
			if (m_library.symbol("GetDefaultKinectSensor"))
			{
				Log::Write(LogLevel::Info, u"Kinect v2 を使用できます。");
				return true;
			}
			Log::Write(LogLevel::Fail, u"Kinect v2: GetDefaultKinectSensor のロードに失敗しました。");
			m_library.close();
		}
		Log::Write(LogLevel::Info, u"Kinect v2 は使用できません。");
		return false;
	}

	// [SECTION] media player

	bool CMediaPlayer::init(const NativeWindowHandle window)
	{
		m_window = window;
		// The table is copied, so CMF::init() must have run before this for its addresses to
		// arrive. Without the service the slots stay null and the start still succeeds.
		if (const IKelvoMF* mf = KelvoEngine::GetMF())
		{
			m_entries = mf->entries();
		}
		return true;
	}

	ServicePtr<IKelvoWave> KelvoEngine::CreateWave() { return MakeService<CWave>{}; }
	ServicePtr<IKelvoMF> KelvoEngine::CreateMF() { return MakeService<CMF>{}; }
	ServicePtr<IKelvoMP3> KelvoEngine::CreateMP3() { return MakeService<CMP3>{}; }
	ServicePtr<IKelvoFFT> KelvoEngine::CreateFFT() { return MakeService<CFFT>{}; }
	ServicePtr<IKelvoInternet> KelvoEngine::CreateInternet() { return MakeService<CInternet>{}; }
	ServicePtr<IKelvoWebClient> KelvoEngine::CreateWebClient() { return MakeService<CWebClient>{}; }
	ServicePtr<IKelvoKinectV1> KelvoEngine::CreateKinectV1() { return MakeService<CKinectV1>{}; }
	ServicePtr<IKelvoKinectV2> KelvoEngine::CreateKinectV2() { return MakeService<CKinectV2>{}; }
	ServicePtr<IKelvoMediaPlayer> KelvoEngine::CreateMediaPlayer() { return MakeService<CMediaPlayer>{}; }

	std::vector<Credit> MediaLibraryCredits()
	{
		return {
			{ "SoundTouch", { "Copyright (c) Olli Parviainen." },
				{ "GNU Lesser General Public License, version 2.1." } },
			{ "libmpg123", { "Copyright (c) 1995-2023 by the mpg123 project." },
				{ "GNU Lesser General Public License, version 2.1." } },
			{ "OpenSSL 3", { "Copyright (c) 1998-2023 The OpenSSL Project Authors." },
				{ "Apache License 2.0." } },
		};
	}
}
