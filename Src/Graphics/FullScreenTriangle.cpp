// Full-screen passes.
#include "FullScreenTriangle.hpp"
#include "Core/Interfaces/IKelvoInputLayout.hpp"
#include "Core/Interfaces/IKelvoShader.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		// A pass sets blend, rasterizer, depth-stencil and sampler state, binds shaders by name
		// for its kind and draws one triangle without vertex buffers; target and viewport stay as
		// the caller left them. The names wait in two arrays filled by the constructor, and
		// setSampleCount rewrites the first two pixel names. The light flags are read during the
		// draw, so a change takes effect with the next pass. Until init has stored a device, draw
		// does nothing.
		constexpr uint32_t kOpaque = gpu::Preset::Blend[1];
		constexpr uint64_t kRaster = gpu::Preset::Raster[2];
		constexpr uint64_t kDepthOff = gpu::Preset::DepthStencil[0];
		constexpr uint64_t kPointClamp = gpu::Preset::Sampler[6];
		constexpr uint64_t kLinearClamp = gpu::Preset::Sampler[7];
	}

	CFullScreenTriangle::CFullScreenTriangle()
	{
		m_vertexNames = { u"FullScreenTriangle", u"FullScreenTriangle", u"LightAccumulation", u"FullScreenTriangle",
			u"FullScreenTriangle", u"FullScreenTriangle" };
		m_pixelNames[3] = m_pixelNames[4] = u"DeferredFinalize";
		setSampleCount(1);
	}

	void CFullScreenTriangle::setSampleCount(const int32_t samples)
	{
		// Only 2 and 4 samples have names of their own; 8, for example, falls back to
		// "FullScreenTriangle1xMSAA".
		const String n = ToString(samples == 2 || samples == 4 ? samples : 1);
		m_pixelNames[0] = u"FullScreenTriangle" + n + u"xMSAA";
		m_pixelNames[1] = u"FullScreenTriangle" + n + u"xMSAA_Linear";
	}

	bool CFullScreenTriangle::init(gpu::GpuDevice* context)
	{
		m_device = context;
		return m_device != nullptr;
	}

	void CFullScreenTriangle::draw(const int32_t kind)
	{
		draw(kind, kDepthOff);
	}

	void CFullScreenTriangle::draw(const int32_t kind, const uint64_t depthStencil)
	{
		// This range also guards the six-entry name arrays indexed below.
		if (!m_device || kind < 0 || kind > 5) return;
		gpu::GpuDevice& d = *m_device;
		d.setBlendState(kOpaque);
		d.setRasterizerState(kRaster);
		d.setDepthStencilState(depthStencil);
		d.setSampler(gpu::Stage::Pixel, 0, (kind == 2 && m_lightFiltered) || kind == 5 ? kLinearClamp : kPointClamp);
		d.setSampler(gpu::Stage::Pixel, 1, kind == 4 ? kLinearClamp : kPointClamp);
		IKelvoShader* shaders = KelvoEngine::GetShader();
		if (!shaders) return;
		const size_t k = static_cast<size_t>(kind);
		shaders->setVertexShader(m_vertexNames[k]);
		// Kinds 2 and 5 keep the pixel stage the 3D scene bound.
		if ((kind == 3 || kind == 4) && m_uniformLight) shaders->setPixelShader(m_uniformFinalize);
		else if (!m_pixelNames[k].empty()) shaders->setPixelShader(m_pixelNames[k]);
		// The empty layout: the three vertices come from the vertex index alone.
		if (IKelvoInputLayout* layouts = KelvoEngine::GetInputLayout()) layouts->setNone();
		// The device drops the draw when no pixel stage is bound, which matters for kinds 2 and 5,
		// as they rely on one bound earlier.
		d.drawFullScreenTriangle();
	}

	ServicePtr<IKelvoFullScreenTriangle> KelvoEngine::CreateFullScreenTriangle()
	{
		return MakeService<CFullScreenTriangle>{};
	}
}
