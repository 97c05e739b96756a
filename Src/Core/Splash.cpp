// Splash service on the desktop's splash surface.
#include "Splash.hpp"
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"
#include "Image/Image.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"

namespace kvo
{
	// Loads a picture from disk, hands it as premultiplied bytes to the desktop's splash surface
	// and centres it on the screen. init sets the size that show uses for centring, and raises the
	// shown flag only once the surface exists, so show and close do nothing before a successful
	// init or after a close.
	CSplash::~CSplash()
	{
		close(true);
	}

	std::vector<uint8_t> CSplash::PremultipliedBGRA(const Image& image)
	{
		std::vector<uint8_t> bytes(static_cast<size_t>(image.width()) * image.height() * 4);
		uint8_t* out = bytes.data();
		for (uint32_t y = 0; y < image.height(); ++y)
		{
			const Color* row = image.row(y);
			for (uint32_t x = 0; x < image.width(); ++x, out += 4)
			{
				const Color& c = row[x];
				const double a = c.a / 255.0;
				// The cast truncates: blue 200 at alpha 128 gives 200 * 128 / 255 = 100.39, stored
				// as 100.
				out[0] = static_cast<uint8_t>(c.b * a);
				out[1] = static_cast<uint8_t>(c.g * a);
				out[2] = static_cast<uint8_t>(c.r * a);
				out[3] = c.a;
			}
		}
		return bytes;
	}

	bool CSplash::init()
	{
		// A missing picture fails without a log line; one that is there but loads empty writes the
		// line below.
		if (!FileSystem::IsFile(kPath))
		{
			return false;
		}
		const Image image(kPath);
		if (image.isEmpty())
		{
			Log::Write(LogLevel::Fail, u"スプラッシュ画像のロードに失敗しました。");
			return false;
		}
		m_width = static_cast<int32_t>(image.width());
		m_height = static_cast<int32_t>(image.height());
		const std::vector<uint8_t> pixels = PremultipliedBGRA(image);
		if (!plat::Desktop::Get().splash().create(m_width, m_height, pixels.data()))
		{
			return false;
		}
		m_shown = true;
		show(0, 20);
		return true;
	}

	void CSplash::show(const uint32_t milliseconds, const int32_t alpha)
	{
		if (!m_shown) return;
		plat::Desktop& desktop = plat::Desktop::Get();
		const Size2 screen = desktop.screenSize();
		desktop.splash().show((screen.width - m_width) / 2, (screen.height - m_height) / 2, alpha);
		// One pending window message, as a modal start-up would let through.
		plat::Message message;
		if (desktop.peek(message) && message.kind != plat::MessageKind::Quit)
		{
			desktop.dispatch(message);
		}
		plat::Clock::sleepMs(milliseconds);
	}

	void CSplash::close(bool)
	{
		if (!m_shown) return;
		// Cleared before the surface goes, so a later call, such as the destructor's, returns at
		// the check above.
		m_shown = false;
		plat::Desktop::Get().splash().close();
	}

	ServicePtr<IKelvoSplash> KelvoEngine::CreateSplash()
	{
		return MakeService<CSplash>{};
	}
}
