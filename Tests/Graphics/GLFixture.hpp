// One EGL surfaceless GL 4.5 context for the whole test executable (LIBGL_ALWAYS_SOFTWARE=1, so every machine
// renders through llvmpipe), made when the first GL test starts, and a base fixture that fails any test during
// which the driver reported a GL error (a test that provokes one on purpose acknowledges it).
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "Common/LogCapture.hpp"
#include "Graphics/GL/EglHeadlessContext.hpp"
#include "Graphics/GL/GpuDevice.hpp"

namespace kvo::test
{
	class GLTest : public ::testing::Test
	{
	public:
		// The executable's device; the context is current on the test thread.
		static gpu::GpuDevice& Device();
		static gpu::EglHeadlessContext& Context();
		// Compiles GLSL text, failing the test with the driver's log when it does not compile.
		static std::unique_ptr<gpu::GpuShaderStage> Compile(gpu::Stage stage, const std::string& source);
		static std::shared_ptr<gpu::GpuTexture> Texture(gpu::PixelFormat format, int32_t width, int32_t height,
			int32_t samples = 1, const void* pixels = nullptr);

	protected:
		void SetUp() override;
		void TearDown() override;
		// The test raised `count` GL errors on purpose.
		void acknowledgeErrors(uint32_t count) { m_expectedErrors += count; }
		LogCapture m_log;

	private:
		uint32_t m_errorsBefore = 0;
		uint32_t m_expectedErrors = 0;
	};
}
