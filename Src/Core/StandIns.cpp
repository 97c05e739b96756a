// The few stand-ins with a body.
#include "StandIns.hpp"
#include "Core/Interfaces/IKelvoShader.hpp"
#include "Core/KelvoEngine.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include <utility>

namespace kvo
{
	// The engine's factories of the stand-ins.
	ServicePtr<IKelvoRandom> KelvoEngine::CreateRandom() { return MakeService<CRandom>{}; }
	ServicePtr<IKelvoGDIPlus> KelvoEngine::CreateGDIPlus() { return MakeService<CGDIPlus>{}; }
	ServicePtr<IKelvoObjectDetection> KelvoEngine::CreateObjectDetection() { return MakeService<CObjectDetection>{}; }
	ServicePtr<IKelvoMidi> KelvoEngine::CreateMidi() { return MakeService<CMidi>{}; }
	ServicePtr<IKelvoIME> KelvoEngine::CreateIME() { return MakeService<CIME>{}; }
	ServicePtr<IKelvoRecorder> KelvoEngine::CreateRecorder() { return MakeService<CRecorder>{}; }
	ServicePtr<IKelvoWebcam> KelvoEngine::CreateWebcam() { return MakeService<CWebcam>{}; }
	ServicePtr<IKelvoAR> KelvoEngine::CreateAR() { return MakeService<CAR>{}; }
	ServicePtr<IKelvoMesh> KelvoEngine::CreateMesh() { return MakeService<CMeshD3D11>{}; }
	ServicePtr<IKelvoPrimitive> KelvoEngine::CreatePrimitive() { return MakeService<CPrimitive>{}; }
	ServicePtr<IKelvoModel> KelvoEngine::CreateModel() { return MakeService<CModel>{}; }
	void CSceneD3D11::beginLighting()
	{
		if (IKelvoShader* shaders = KelvoEngine::GetShader()) shaders->setPixelShader(u"LightAccumulation_NoFog");
	}

	void CSceneD3D11::renderAntiAliasing()
	{
		if (IKelvoShader* shaders = KelvoEngine::GetShader()) shaders->setPixelShader(u"FXAA_None");
	}

	ServicePtr<IKelvoScene> KelvoEngine::CreateScene() { return MakeService<CSceneD3D11>{}; }
}
