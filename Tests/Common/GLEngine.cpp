// The GL test engine: a private run folder, the services, the device on llvmpipe.
#include "Common/GLEngine.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "Core/Interfaces/IKelvoConfig.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/GL/GpuDevice.hpp"
#include "Image/Image.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo::test
{
	namespace fs = std::filesystem;

	GLEngine::GLEngine(const GLEngineOptions& options)
	{
		// Has to be set before the context is created, since Mesa reads it while choosing its
		// driver. The last argument replaces a value already in the environment.
		setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
		plat::WindowThreadCalls::setWindowThread();
		plat::Desktop::SetCurrent(&desktop);
		// These relative paths land in the private folder, because the member dir has changed the
		// current directory before this body runs.
		fs::create_directories("engine/shaders");
		fs::copy(KELVO_TEST_SHADER_DIR, "engine/shaders/gl", fs::copy_options::recursive);
		fs::copy(KELVO_TEST_ASSET_DIR, "engine/assets", fs::copy_options::recursive);
		if (options.fonts) fs::copy(KELVO_TEST_FONT_DIR, "engine/fonts", fs::copy_options::recursive);
		std::ofstream config("engine/config.ini");
		config << "[Window]\r\n";
		if (options.windowService) config << "iWidth = " << options.width << "\r\niHeight = " << options.height << "\r\n";
		// Flushes the text to the file before the config service is initialised.
		config.close();

		engine = std::make_unique<KelvoEngine>();
		KelvoEngine::GetConfig()->init();
		graphics = static_cast<CD3D11*>(KelvoEngine::GetGraphics());
		if (options.windowService)
		{
			window = KelvoEngine::GetWindow();
			// The graphics start only if the window did, as they need its handle. A failure is
			// kept in started, which GLTest checks before each test.
			started = window->init() && graphics->init(window->getHandle(), window->getState(), true);
		}
		else
		{
			plat::WindowParams params;
			params.clientSize = { options.width, options.height };
			desktop.window().create(params);
			started = graphics->init(desktop.window().nativeHandle(), nullptr, true);
		}
	}

	GLEngine::~GLEngine()
	{
		// A window of the service goes while the engine still exists; one made on the desktop goes
		// after the engine, whose graphics device was started on it. The desktop is detached last.
		if (window) window->destroyWindow();
		engine.reset();
		if (!window) desktop.window().destroy();
		plat::Desktop::SetCurrent(nullptr);
	}

	void GLEngine::begin(const ColorF& background)
	{
		graphics->setBackground(background);
		graphics->clear();
	}

	Image GLEngine::render()
	{
		graphics->renderFrame();
		return graphics->targets()->backTarget->readPixels();
	}

	Image GLEngine::frame(const ColorF& background)
	{
		begin(background);
		return render();
	}

	uint32_t GLEngine::glErrors() const { return graphics->record().device->errorCount(); }

	bool PrepareGLThread()
	{
		if (!gpu::GpuDevice::PrepareThread()) return false;
		// The sprite service may be absent; the context alone then counts as success.
		if (IKelvoSprite* sprite = KelvoEngine::GetSprite()) sprite->setDefault2DState();
		return true;
	}
}
