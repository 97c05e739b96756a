// The start-up picture "engine/splash.png": shown while the services start, closed by the first frame.
#pragma once

#include <cstdint>
#include <vector>
#include "Core/Interfaces/IKelvoSplash.hpp"

namespace kvo
{
	class Image;


	class CSplash : public IKelvoSplash
	{
	public:
		static constexpr const char16_t* kPath = u"engine/splash.png";

		~CSplash() override;
		bool init() override;
		void show(uint32_t milliseconds, int32_t alpha) override;
		void close(bool immediate) override;

		// Blue, green, red, alpha bytes per pixel, colour premultiplied by alpha (truncated), top row first.
		static std::vector<uint8_t> PremultipliedBGRA(const Image& image);

	private:
		int32_t m_width = 0;
		int32_t m_height = 0;
		bool m_shown = false;
	};
}
