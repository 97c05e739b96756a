// The few stand-ins with a body.
#include "StandIns.hpp"
#include "Core/KelvoEngine.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include <utility>

namespace kvo
{
	std::vector<Resolution> CD3D11::getFullscreenResolutions()
	{
		std::vector<Resolution> list;
		std::vector<plat::DisplayMode> modes;
		plat::WindowThreadCalls::run([&] { modes = plat::Desktop::Get().displayModes(); });
		for (const auto& mode : modes)
		{
			// Rates are whole hertz here; 59 and 61 stand for 59.94 and 60.x.
			if (mode.refreshHz < 58 || mode.refreshHz > 62) continue;
			bool seen = false;
			for (const auto& r : list) seen = seen || (r.width == mode.width && r.height == mode.height);
			if (!seen) list.push_back({ mode.width, mode.height });
		}
		return list;
	}

	bool CD3D11::changeScreenMode(const bool fullscreen, const int32_t width, const int32_t height)
	{
		return plat::Desktop::Get().window().setFullscreen(fullscreen, { width, height });
	}

	bool CD3D11::present()
	{
		// 60 Hz: the next frame is due one period after the previous one, or now when we fell behind.
		constexpr int64_t kPeriodNs = 1000000000 / 60;
		const int64_t now = plat::Clock::counter();
		if (m_nextFrame > now)
		{
			plat::Clock::sleepMs(static_cast<uint32_t>((m_nextFrame - now) / 1000000));
		}
		m_nextFrame = (m_nextFrame > now ? m_nextFrame : now) + kPeriodNs;
		return true;
	}

	// The engine's factories of the stand-ins.
	ServicePtr<IKelvoRandom> KelvoEngine::CreateRandom() { return MakeService<CRandom>{}; }
	ServicePtr<IKelvoGDIPlus> KelvoEngine::CreateGDIPlus() { return MakeService<CGDIPlus>{}; }
	ServicePtr<IKelvoObjectDetection> KelvoEngine::CreateObjectDetection() { return MakeService<CObjectDetection>{}; }
	ServicePtr<IKelvoMidi> KelvoEngine::CreateMidi() { return MakeService<CMidi>{}; }
	ServicePtr<IKelvoClipboard> KelvoEngine::CreateClipboard() { return MakeService<CClipboard>{}; }
	ServicePtr<IKelvoDialog> KelvoEngine::CreateDialog() { return MakeService<CDialog>{}; }
	ServicePtr<IKelvoIME> KelvoEngine::CreateIME() { return MakeService<CIME>{}; }
	ServicePtr<IKelvoRecorder> KelvoEngine::CreateRecorder() { return MakeService<CRecorder>{}; }
	ServicePtr<IKelvoGraphics> KelvoEngine::CreateGraphics() { return MakeService<CD3D11>{}; }
	ServicePtr<IKelvoShader> KelvoEngine::CreateShader() { return MakeService<CShaderD3D11>{}; }
	ServicePtr<IKelvoInputLayout> KelvoEngine::CreateInputLayout() { return MakeService<CInputLayoutD3D11>{}; }
	ServicePtr<IKelvoTexture> KelvoEngine::CreateTexture() { return MakeService<CTextureD3D11>{}; }
	ServicePtr<IKelvoSprite> KelvoEngine::CreateSprite() { return MakeService<CSpriteD3D11T>{}; }
	ServicePtr<IKelvoFullScreenTriangle> KelvoEngine::CreateFullScreenTriangle() { return MakeService<CFullScreenTriangle>{}; }
	ServicePtr<IKelvoFont> KelvoEngine::CreateFont() { return MakeService<CFont>{}; }
	ServicePtr<IKelvoGUI> KelvoEngine::CreateGUI() { return MakeService<CGUI>{}; }
	ServicePtr<IKelvoWebcam> KelvoEngine::CreateWebcam() { return MakeService<CWebcam>{}; }
	ServicePtr<IKelvoAR> KelvoEngine::CreateAR() { return MakeService<CAR>{}; }
	ServicePtr<IKelvoMesh> KelvoEngine::CreateMesh() { return MakeService<CMeshD3D11>{}; }
	ServicePtr<IKelvoPrimitive> KelvoEngine::CreatePrimitive() { return MakeService<CPrimitive>{}; }
	ServicePtr<IKelvoModel> KelvoEngine::CreateModel() { return MakeService<CModel>{}; }
	ServicePtr<IKelvoScene> KelvoEngine::CreateScene() { return MakeService<CSceneD3D11>{}; }
	ServicePtr<IKelvoEffect> KelvoEngine::CreateEffect() { return MakeService<CEffect>{}; }
	ServicePtr<IKelvoAsset> KelvoEngine::CreateAsset() { return MakeService<CAsset>{}; }
}
