// The splash on its own Xlib connection: a 32-bit ARGB window typed as a splash screen, without decorations,
// holding the premultiplied picture; the constant alpha goes to the compositor as the window opacity. Without a
// compositing manager the picture shows over black. Window thread only.
#pragma once

#include <vector>
#include "Platform/Desktop.hpp"

namespace kvo::plat
{
	class XlibSplash : public SplashSurface
	{
	public:
		XlibSplash() = default;
		~XlibSplash() override;
		bool create(int32_t width, int32_t height, const uint8_t* bgra) override;
		void show(int32_t x, int32_t y, int32_t alpha) override;
		void close() override;

	private:
		void draw();

		void* m_display = nullptr;   // Display*
		unsigned long m_window = 0;  // Window
		unsigned long m_colormap = 0;
		void* m_gc = nullptr;        // GC
		void* m_image = nullptr;     // XImage*
		std::vector<uint8_t> m_pixels;
		int32_t m_width = 0;
		int32_t m_height = 0;
	};
}
