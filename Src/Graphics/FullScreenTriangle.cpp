// Full-screen passes.
#include "FullScreenTriangle.hpp"
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoInputLayout.hpp"
#include "Core/Interfaces/IKelvoShader.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		constexpr uint32_t kOpaque = gpu::Preset::Blend[1];
		constexpr uint64_t kRaster = gpu::Preset::Raster[2];
		constexpr uint64_t kDepthOff = gpu::Preset::DepthStencil[0];
		constexpr uint64_t kPointClamp = gpu::Preset::Sampler[6];
		constexpr uint64_t kLinearClamp = gpu::Preset::Sampler[7];
	}

	bool CFullScreenTriangle::init(gpu::GpuDevice* context)
	{
		m_device = context;
		return m_device != nullptr;
	}

	void CFullScreenTriangle::draw(const int32_t kind)
	{
		if (!m_device || kind < 0 || kind > 5) return;
		gpu::GpuDevice& d = *m_device;
		d.setBlendState(kOpaque);
		d.setRasterizerState(kRaster);
		d.setDepthStencilState(kDepthOff);
		d.setSampler(gpu::Stage::Pixel, 0, kind == 2 || kind == 5 ? kLinearClamp : kPointClamp);
		d.setSampler(gpu::Stage::Pixel, 1, kind == 4 ? kLinearClamp : kPointClamp);
		IKelvoShader* shaders = KelvoEngine::GetShader();
		if (!shaders) return;
		const String samples = ToString(m_samples == 2 || m_samples == 4 ? m_samples : 1);
		switch (kind)
		{
		case 0:
		case 1:
			shaders->setVertexShader(u"FullScreenTriangle");
			shaders->setPixelShader(u"FullScreenTriangle" + samples + (kind == 0 ? u"xMSAA" : u"xMSAA_Linear"));
			break;
		case 2:
			shaders->setVertexShader(u"LightAccumulation");
			break;
		case 3:
		case 4:
			shaders->setVertexShader(u"FullScreenTriangle");
			shaders->setPixelShader(u"DeferredFinalize");
			break;
		case 5:
			shaders->setVertexShader(u"FullScreenTriangle");
			break;
		}
		// The empty layout: the three vertices come from the vertex index alone.
		if (IKelvoInputLayout* layouts = KelvoEngine::GetInputLayout()) layouts->setNone();
		d.drawFullScreenTriangle();
	}

	ServicePtr<IKelvoFullScreenTriangle> KelvoEngine::CreateFullScreenTriangle()
	{
		return MakeService<CFullScreenTriangle>{};
	}
}
