// The media, sensor and network services whose only specified work is their start: each loads its outside
// library, resolves the entry points it needs and logs what it found. Their other operations (playback, decoding,
// transforms, TLS, sensors) are not part of this program; the handles and tables are kept for them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include "Base/Credits.hpp"
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoFFT.hpp"
#include "Core/Interfaces/IKelvoInternet.hpp"
#include "Core/Interfaces/IKelvoKinectV1.hpp"
#include "Core/Interfaces/IKelvoKinectV2.hpp"
#include "Core/Interfaces/IKelvoMediaPlayer.hpp"
#include "Core/Interfaces/IKelvoMF.hpp"
#include "Core/Interfaces/IKelvoMP3.hpp"
#include "Core/Interfaces/IKelvoWave.hpp"
#include "Core/Interfaces/IKelvoWebClient.hpp"
#include "Platform/Module.hpp"

namespace kvo
{
	// Tempo and pitch through the SoundTouch library.
	class CWave : public IKelvoWave
	{
	public:
		static constexpr const char16_t* kLibraryPath = u"Engine/dll/SoundTouch/SoundTouch.dll";
		bool init() override;
	private:
		plat::Module m_library;
		std::array<void*, 14> m_entries{};
	};

	// Media Foundation: absent on Linux, so start-up logs its absence and goes on.
	class CMF : public IKelvoMF
	{
	public:
		~CMF() override;
		bool init() override;
		const std::array<void*, 22>& entries() const override { return m_entries; }
		bool started() const { return m_started; }
	private:
		plat::Module m_mfplat;
		plat::Module m_mf;
		plat::Module m_mfreadwrite;
		std::array<void*, 22> m_entries{};
		void* m_shutdown = nullptr;
		bool m_started = false;
	};

	class CMP3 : public IKelvoMP3
	{
	public:
		static constexpr const char16_t* kLibraryPath = u"engine/dll/libmpg123/libmpg123.dll";
		~CMP3() override;
		bool init() override;
	private:
		plat::Module m_library;
		std::array<void*, 18> m_entries{};
		int (*m_exit)() = nullptr;
	};

	// Precomputed tables for power-of-two transforms from 256 to 16384 points in one aligned block.
	class CFFT : public IKelvoFFT
	{
	public:
		static constexpr size_t kBlockSize = 651264;
		static constexpr size_t kWorkSize = 65536;
		bool init() override;
		const uint8_t* block() const { return m_block.get(); }
	private:
		struct Free { void operator()(uint8_t* p) const; };
		std::unique_ptr<uint8_t, Free> m_block;
	};

	class CInternet : public IKelvoInternet
	{
	public:
		bool openWebPage(const String& url) override;
	private:
		bool m_stopwatchRunning = false;
		uint32_t m_stopwatchStart = 0;
	};

	// Sockets with optional TLS through the OpenSSL libraries.
	class CWebClient : public IKelvoWebClient
	{
	public:
		bool init() override;
		bool available() const override { return m_available; }
	private:
		plat::Module m_crypto;
		plat::Module m_ssl;
		bool m_available = false;
	};

	class CKinectV1 : public IKelvoKinectV1
	{
	public:
		bool init() override;
		// The tool reads no sensor, so a frame has nothing to fetch.
		void update() override {}
	private:
		plat::Module m_library;
	};

	class CKinectV2 : public IKelvoKinectV2
	{
	public:
		bool init() override;
		// The tool reads no sensor, so a frame has nothing to fetch.
		void update() override {}
	private:
		plat::Module m_library;
	};

	class CMediaPlayer : public IKelvoMediaPlayer
	{
	public:
		bool init(NativeWindowHandle window) override;
		// The tool plays no video: a frame has nothing to advance.
		bool update() override { return true; }
		bool isPlayingVideo() const override { return false; }
	private:
		NativeWindowHandle m_window = 0;
		std::array<void*, 22> m_entries{};
	};

	// The credits of the libraries these services load by path; their versions are those of the system's packages.
	std::vector<Credit> MediaLibraryCredits();
}
