// CFullScreenTriangle: the full-screen passes of frame composition. Each pass binds the opaque blend state,
// rasterizer state 2, depth-stencil state 0 and sampler state 6 on pixel slots 0 and 1, the empty vertex layout,
// and draws three vertices made from the vertex index alone. The pass kind picks the stages and samplers:
//   0 copy (resolving the main target's samples)   1 the same with linear sampling
//   2 light accumulation (pixel stage as the 3D scene bound it)   3 deferred finalize   4 the same, scaled
//   5 anti-aliasing copy (pixel stage as the 3D scene bound it)
// Shaders come from the GLSL files in engine/shaders/gl until the shader service binds them by name; a pass whose
// shader is missing draws nothing. Threads: the application thread (init on the window thread at start-up).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include "Core/Interfaces/IKelvoFullScreenTriangle.hpp"
#include "Graphics/GL/GpuDevice.hpp"

namespace kvo
{
	class CFullScreenTriangle : public IKelvoFullScreenTriangle
	{
	public:
		// The folder the GLSL files are read from (with a trailing slash).
		explicit CFullScreenTriangle(std::string shaderFolder = "engine/shaders/gl/");
		bool init(gpu::GpuDevice* context) override;
		void draw(int32_t kind) override;
		// The sample count of the main target, which picks the resolve shader of kinds 0 and 1.
		void setSampleCount(int32_t samples)
		{
			m_samples = samples;
			m_passes = {};
		}

	private:
		const gpu::GpuShaderStage* stage(gpu::Stage stage, const std::string& name);

		std::string m_folder;
		gpu::GpuDevice* m_device = nullptr;
		int32_t m_samples = 1;
		std::map<std::string, std::unique_ptr<gpu::GpuShaderStage>> m_stages;
		// The stages of each pass kind once looked up (nothing is allocated per pass after that).
		struct Pass
		{
			bool resolved = false;
			const gpu::GpuShaderStage* vertex = nullptr;
			const gpu::GpuShaderStage* pixel = nullptr;
		};
		std::array<Pass, 6> m_passes{};
	};
}
