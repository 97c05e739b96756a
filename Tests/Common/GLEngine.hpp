// One started engine on llvmpipe for a GL test executable: the headless desktop, a private run folder holding
// copies of the build's engine shaders and textures (and fonts when asked), the engine's services, and the
// graphics device started on a window of the asked size, either made directly on the desktop or through the window
// service. Creating the context and compiling the shaders is the slow part, so an executable makes one engine, at
// its first use, and destroys it after its last test, before the program's static objects go (the context and
// the desktop must outlive the services).
// Threads: the test's main thread is the window, application and drawing thread at once.
#pragma once

#include <gtest/gtest.h>
#include <cstdint>
#include <memory>
#include "Common/CurrentDir.hpp"
#include "Core/KelvoEngine.hpp"
#include "Image/Color.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"

namespace kvo
{
	class CD3D11;
	class IKelvoWindow;
	class Image;
}

namespace kvo::test
{
	struct GLEngineOptions
	{
		int32_t width = 640;
		int32_t height = 480;
		// Copies the engine fonts into the run folder (the font service itself is started by the suite).
		bool fonts = false;
		// Opens the window through the window service from the configured size, as the program does, instead of
		// creating it on the desktop directly.
		bool windowService = false;
	};

	class GLEngine
	{
	public:
		explicit GLEngine(const GLEngineOptions& options = {});
		virtual ~GLEngine();
		GLEngine(const GLEngine&) = delete;
		GLEngine& operator=(const GLEngine&) = delete;

		// Clears every target to the background; what is recorded afterwards is drawn by render().
		void begin(const ColorF& background);
		// Renders the frame and reads the back buffer.
		Image render();
		// Clears, renders what was recorded (before or after the clear) and reads the back buffer.
		Image frame(const ColorF& background = ColorF(0, 0, 0, 1));
		// GL errors reported so far through the debug output.
		uint32_t glErrors() const;

		InTempDir dir;
		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		IKelvoWindow* window = nullptr;   // set with windowService
		CD3D11* graphics = nullptr;
		bool started = false;
	};

	// The executable's one engine of type Engine (a GLEngine made by its default constructor), made at the first
	// call and destroyed by a test environment after the last test.
	template <class Engine>
	class SharedGLEngine
	{
	public:
		static Engine& Get()
		{
			(void)s_teardown;
			if (!s_engine) s_engine = std::make_unique<Engine>();
			return *s_engine;
		}

	private:
		struct Teardown : ::testing::Environment
		{
			void TearDown() override { s_engine.reset(); }
		};
		static inline std::unique_ptr<Engine> s_engine;
		static inline ::testing::Environment* const s_teardown = ::testing::AddGlobalTestEnvironment(new Teardown);
	};

	// Makes the device's context current on the calling thread and sets the default 2D state; false without one.
	bool PrepareGLThread();

	// A test on the shared engine: the engine must have started, the thread's GL state is made current, the 2D
	// state is the default, and no test may leave a GL error behind.
	template <class Engine>
	class GLTest : public ::testing::Test
	{
	protected:
		static Engine& E() { return SharedGLEngine<Engine>::Get(); }
		void SetUp() override
		{
			ASSERT_TRUE(E().started);
			ASSERT_TRUE(PrepareGLThread());
			errors = E().glErrors();
		}
		void TearDown() override { EXPECT_EQ(E().glErrors(), errors) << "GL errors"; }
		uint32_t errors = 0;
	};

}
