// Full-screen passes.
#include "FullScreenTriangle.hpp"
#include <fstream>
#include <sstream>
#include "Base/Log.hpp"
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

	CFullScreenTriangle::CFullScreenTriangle(std::string shaderFolder) : m_folder(std::move(shaderFolder)) {}

	bool CFullScreenTriangle::init(gpu::GpuDevice* context)
	{
		m_device = context;
		m_passes = {};
		return m_device != nullptr;
	}

	const gpu::GpuShaderStage* CFullScreenTriangle::stage(const gpu::Stage kind, const std::string& name)
	{
		const std::string file = name + (kind == gpu::Stage::Vertex ? ".vs" : ".ps");
		auto it = m_stages.find(file);
		if (it != m_stages.end()) return it->second.get();
		std::unique_ptr<gpu::GpuShaderStage> compiled;
		std::ifstream in(m_folder + file, std::ios::binary);
		if (in)
		{
			std::stringstream text;
			text << in.rdbuf();
			std::string log;
			compiled = gpu::GpuShaderStage::Create(kind, text.str(), &log);
			if (!compiled) Log::Write(LogLevel::Debug, FromUTF8(file + ": " + log));
		}
		// A missing or broken file is remembered as such: the pass then draws nothing, every time.
		return m_stages.emplace(file, std::move(compiled)).first->second.get();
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
		Pass& pass = m_passes[static_cast<size_t>(kind)];
		if (!pass.resolved)
		{
			const std::string samples = std::to_string(m_samples == 2 || m_samples == 4 ? m_samples : 1);
			pass.resolved = true;
			pass.vertex = stage(gpu::Stage::Vertex, kind == 2 ? "LightAccumulation" : "FullScreenTriangle");
			if (kind == 0 || kind == 1)
			{
				pass.pixel = stage(gpu::Stage::Pixel, "FullScreenTriangle" + samples + (kind == 0 ? "xMSAA" : "xMSAA_Linear"));
			}
			else if (kind == 3 || kind == 4)
			{
				pass.pixel = stage(gpu::Stage::Pixel, "DeferredFinalize");
			}
		}
		d.setVertexStage(pass.vertex);
		// Kinds 2 and 5 keep the pixel stage the 3D scene bound.
		if (kind != 2 && kind != 5) d.setPixelStage(pass.pixel);
		d.drawFullScreenTriangle();
	}

	ServicePtr<IKelvoFullScreenTriangle> KelvoEngine::CreateFullScreenTriangle()
	{
		return MakeService<CFullScreenTriangle>{};
	}
}
