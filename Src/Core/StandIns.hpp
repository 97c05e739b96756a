// Services that the engine object creates in their places but whose work belongs elsewhere: the window-side
// services (clipboard, drag-and-drop, dialogs, IME, input, cursor) and graphics, and
// the services the program never uses (random numbers, object detection, MIDI, recording, camera, AR). Each is a
// stand-in that starts successfully and does nothing else; its interface (Core/Interfaces) holds only what start-up,
// the frame loop and the window procedure call. A stand-in is replaced by the real service as that lands: the class
// and its factory move to the service's own library, the interface's name and the engine's order stay (see
// docs/conventions.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoAR.hpp"
#include "Core/Interfaces/IKelvoClipboard.hpp"
#include "Core/Interfaces/IKelvoCursor.hpp"
#include "Core/Interfaces/IKelvoDialog.hpp"
#include "Core/Interfaces/IKelvoDragdrop.hpp"
#include "Core/Interfaces/IKelvoFullScreenTriangle.hpp"
#include "Core/Interfaces/IKelvoGDIPlus.hpp"
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "Core/Interfaces/IKelvoIME.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/Interfaces/IKelvoMessageBox.hpp"
#include "Core/Interfaces/IKelvoMidi.hpp"
#include "Core/Interfaces/IKelvoObjectDetection.hpp"
#include "Core/Interfaces/IKelvoRandom.hpp"
#include "Core/Interfaces/IKelvoRecorder.hpp"
#include "Core/Interfaces/IKelvoWebcam.hpp"

namespace kvo
{
	// Not used by the tool; a plain generator seeded from the system.
	class CRandom : public IKelvoRandom
	{
	public:
		CRandom() : m_engine(std::random_device{}()) {}
		uint32_t next() override { return static_cast<uint32_t>(m_engine()); }
	private:
		std::mt19937 m_engine;
	};

	// GIF and TIFF go through giflib and libtiff, which need no start.
	class CGDIPlus : public IKelvoGDIPlus { public: bool init() override { return true; } };

	class CObjectDetection : public IKelvoObjectDetection {};

	class CMidi : public IKelvoMidi {};

	class CIME : public IKelvoIME { public: bool init(NativeWindowHandle) override { return true; } };

	class CRecorder : public IKelvoRecorder {};


	// The tool never opens a camera.
	class CWebcam : public IKelvoWebcam { public: void update() override {} bool openCamera() override { return false; } };

	class CAR : public IKelvoAR {};

}
