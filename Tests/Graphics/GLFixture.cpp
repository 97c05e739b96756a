// The GL test executable's context and device.
#include "GLFixture.hpp"
#include <cstdlib>

namespace kvo::test
{
	namespace
	{
		std::unique_ptr<gpu::EglHeadlessContext> s_context;
		std::unique_ptr<gpu::GpuDevice> s_device;

		// Runs at the start of each test and returns at once when a device exists. An ASSERT here
		// leaves just this function, so SetUp tests s_device again; after a failure the pointer
		// stays null and the next test tries anew.
		void Start()
		{
			if (s_device) return;
			// Must come before the context is created, because Mesa reads the variable while it
			// loads its driver.
			setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
			std::string error;
			s_context = gpu::EglHeadlessContext::Create(-1, &error);
			ASSERT_TRUE(s_context) << error;
			ASSERT_TRUE(s_context->makeCurrent());
			s_device = gpu::GpuDevice::Create();
			ASSERT_TRUE(s_device);
		}

		// Releases GL objects while the context still exists.
		struct Teardown : ::testing::Environment
		{
			void TearDown() override
			{
				s_device.reset();
				s_context.reset();
			}
		};
		// Registered during static initialisation, ahead of RUN_ALL_TESTS; googletest takes
		// ownership and deletes the object.
		[[maybe_unused]] ::testing::Environment* const s_teardown = ::testing::AddGlobalTestEnvironment(new Teardown);
	}

	gpu::GpuDevice& GLTest::Device() { return *s_device; }
	gpu::EglHeadlessContext& GLTest::Context() { return *s_context; }

	std::unique_ptr<gpu::GpuShaderStage> GLTest::Compile(const gpu::Stage stage, const std::string& source)
	{
		std::string log;
		auto s = gpu::GpuShaderStage::Create(stage, source, &log);
		EXPECT_TRUE(s) << log;
		return s;
	}

	std::shared_ptr<gpu::GpuTexture> GLTest::Texture(const gpu::PixelFormat format, const int32_t width,
		const int32_t height, const int32_t samples, const void* pixels)
	{
		std::vector<const void*> levels;
		if (pixels) levels.push_back(pixels);
		return std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ format, width, height, 1, samples }, levels));
	}

	void GLTest::SetUp()
	{
		Start();
		ASSERT_TRUE(s_device) << "no GL 4.5 core context";
		// Drops the mirrored GL state, so a raw GL call in an earlier test cannot make the device
		// skip a bind.
		s_device->invalidate();
		s_device->setLayout(nullptr);
		// The device's counter runs across tests, so TearDown compares the growth since this point
		// with the acknowledged count.
		m_errorsBefore = s_device->errorCount();
	}

	void GLTest::TearDown()
	{
		if (!s_device) return;
		std::string lines;
		for (const auto& line : m_log.lines()) lines += ToUTF8(line.text) + "\n";
		EXPECT_EQ(s_device->errorCount() - m_errorsBefore, m_expectedErrors) << "GL errors were reported:\n" << lines;
	}
}
