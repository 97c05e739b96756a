// CFullScreenTriangle: the full-screen passes of frame composition. Each pass binds the opaque blend state,
// rasterizer state 2, depth-stencil state 0 and sampler state 6 on pixel slots 0 and 1, the empty vertex layout,
// and draws three vertices made from the vertex index alone. The pass kind picks the stages and samplers:
//   0 copy (resolving the main target's samples)   1 the same with linear sampling
//   2 light accumulation (pixel stage as the 3D scene bound it; view depth filtered only at reduced resolution)   3 deferred finalize   4 the same, scaled
//   5 anti-aliasing copy (pixel stage as the 3D scene bound it)
// Shaders are bound by name through the shader service (the names are made once, so a pass allocates nothing); a
// pass whose shader is missing draws nothing. Threads: the application thread (init on the window thread at
// start-up).
#pragma once

#include <array>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoFullScreenTriangle.hpp"
#include "Graphics/GL/GpuDevice.hpp"

namespace kvo
{
	class CFullScreenTriangle : public IKelvoFullScreenTriangle
	{
	public:
		CFullScreenTriangle();
		bool init(gpu::GpuDevice* context) override;
		void draw(int32_t kind) override;
		// The same pass under another depth-stencil state (the anti-aliasing split over a depth buffer).
		void draw(int32_t kind, uint64_t depthStencil);
		// Whether light accumulation (kind 2) filters the view depth: only when the light target is smaller than the
		// G-buffer (reduced scene resolution); at full size each pixel reads its own texel through point sampling.
		void setLightFiltered(bool filtered) { m_lightFiltered = filtered; }
		// Whether the deferred finalize (kinds 3 and 4) takes a light that is the same in every pixel from the
		// scene's constants instead of reading the light target.
		void setUniformLight(bool uniform) { m_uniformLight = uniform; }
		// The sample count of the main target, which picks the resolve shader of kinds 0 and 1.
		void setSampleCount(int32_t samples);

	private:
		gpu::GpuDevice* m_device = nullptr;
		bool m_lightFiltered = true;
		bool m_uniformLight = false;
		const String m_uniformFinalize = u"DeferredFinalize_UniformLight";
		// The shader names of each pass kind; an empty pixel name keeps the pixel stage bound.
		std::array<String, 6> m_vertexNames;
		std::array<String, 6> m_pixelNames;
	};
}
