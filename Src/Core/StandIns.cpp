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
	// The class overrides nothing, so calls run the interface's own default bodies; a pure virtual
	// added there would make it abstract.
	ServicePtr<IKelvoObjectDetection> KelvoEngine::CreateObjectDetection() { return MakeService<CObjectDetection>{}; }
	ServicePtr<IKelvoMidi> KelvoEngine::CreateMidi() { return MakeService<CMidi>{}; }
	// Its init ignores the window handle it is given and returns true.
	ServicePtr<IKelvoIME> KelvoEngine::CreateIME() { return MakeService<CIME>{}; }
	ServicePtr<IKelvoRecorder> KelvoEngine::CreateRecorder() { return MakeService<CRecorder>{}; }
	// openCamera answers false and update is empty, so calling it per frame changes nothing.
	ServicePtr<IKelvoWebcam> KelvoEngine::CreateWebcam() { return MakeService<CWebcam>{}; }
	ServicePtr<IKelvoAR> KelvoEngine::CreateAR() { return MakeService<CAR>{}; }
}
