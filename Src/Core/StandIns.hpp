// Services that the engine object creates in their places but whose work belongs elsewhere: the window-side
// services (clipboard, drag-and-drop, dialogs, IME, input, cursor), graphics, text, GUI, 3D, effects and assets, and
// the services the program never uses (random numbers, object detection, MIDI, recording, camera, AR). Each is a
// stand-in that starts successfully and does nothing else; its interface (Core/Interfaces) holds only what start-up,
// the frame loop and the window procedure call. A stand-in is replaced by the real service as that lands: the class
// and its factory move to the service's own library, the interface's name and the engine's order stay (see
// docs/conventions.md).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoAR.hpp"
#include "Core/Interfaces/IKelvoAsset.hpp"
#include "Core/Interfaces/IKelvoClipboard.hpp"
#include "Core/Interfaces/IKelvoCursor.hpp"
#include "Core/Interfaces/IKelvoDialog.hpp"
#include "Core/Interfaces/IKelvoDragdrop.hpp"
#include "Core/Interfaces/IKelvoEffect.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/Interfaces/IKelvoFullScreenTriangle.hpp"
#include "Core/Interfaces/IKelvoGDIPlus.hpp"
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "Core/Interfaces/IKelvoGUI.hpp"
#include "Core/Interfaces/IKelvoIME.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/Interfaces/IKelvoMesh.hpp"
#include "Core/Interfaces/IKelvoMessageBox.hpp"
#include "Core/Interfaces/IKelvoMidi.hpp"
#include "Core/Interfaces/IKelvoModel.hpp"
#include "Core/Interfaces/IKelvoObjectDetection.hpp"
#include "Core/Interfaces/IKelvoPrimitive.hpp"
#include "Core/Interfaces/IKelvoRandom.hpp"
#include "Core/Interfaces/IKelvoRecorder.hpp"
#include "Core/Interfaces/IKelvoScene.hpp"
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

	// Stand-in until the dialogs land: shows the prepared box on the desktop.
	class CMessageBox : public IKelvoMessageBox
	{
	public:
		void prepare(const String& text, const String& caption, uint32_t style) override;
		int32_t run() override;
	private:
		String m_text;
		String m_caption;
		uint32_t m_style = 0;
	};

	// GIF and TIFF go through giflib and libtiff, which need no start.
	class CGDIPlus : public IKelvoGDIPlus { public: bool init() override { return true; } };

	class CObjectDetection : public IKelvoObjectDetection {};

	class CMidi : public IKelvoMidi {};

	class CClipboard : public IKelvoClipboard { public: bool init(NativeWindowHandle) override { return true; } };

	// Stand-in: keeps the drops until they are taken.
	class CDragdrop : public IKelvoDragdrop
	{
	public:
		struct Drop
		{
			std::vector<String> paths;
			int32_t x = 0;
			int32_t y = 0;
		};
		bool init(NativeWindowHandle) override { return true; }
		void onDrop(const std::vector<String>& paths, int32_t x, int32_t y) override;
		std::vector<Drop> takeDrops();
	private:
		std::mutex m_mutex;
		std::vector<Drop> m_drops;
	};

	// Stand-in: every dialog is cancelled.
	class CDialog : public IKelvoDialog
	{
	public:
		bool init(NativeWindowHandle) override { return true; }
		void runOpen() override {}
		void runSave() override {}
		void runColor() override {}
		void runFolder() override {}
		void runFont() override {}
	};

	class CIME : public IKelvoIME { public: bool init(NativeWindowHandle) override { return true; } };

	class CRecorder : public IKelvoRecorder {};

	class CInput : public IKelvoInput
	{
	public:
		bool init(NativeWindowHandle) override { return true; }
		// Takes the keys that went down since the last update as this frame's clicks.
		void update() override
		{
			for (size_t i = 0; i < m_down.size(); ++i) m_clicked[i] = m_down[i].exchange(false);
		}
		MouseTransform getTransform() const override { return m_transform; }
		void setTransform(const MouseTransform& transform) override { m_transform = transform; }
		// Stand-in: counts what the window procedure hands over.
		void onChar(char16_t unit) override { std::lock_guard lock(m_mutex); m_text.push_back(unit); }
		void onWheel(int32_t delta) override { m_wheel += delta; }
		void onWheelH(int32_t delta) override { m_wheelH += delta; }
		void onDeviceChange() override { ++m_deviceChanges; }
		void onKey(int32_t vk, bool down) override
		{
			if (down && vk >= 0 && vk < 256) m_down[static_cast<size_t>(vk)] = true;
		}
		bool keyClicked(int32_t vk) const override { return vk >= 0 && vk < 256 && m_clicked[static_cast<size_t>(vk)]; }
		String text() const { std::lock_guard lock(m_mutex); return m_text; }
		int32_t wheel() const { return m_wheel; }
		int32_t wheelH() const { return m_wheelH; }
		int32_t deviceChanges() const { return m_deviceChanges; }
	private:
		MouseTransform m_transform;
		mutable std::mutex m_mutex;
		String m_text;
		std::atomic<int32_t> m_wheel{ 0 };
		std::atomic<int32_t> m_wheelH{ 0 };
		std::atomic<int32_t> m_deviceChanges{ 0 };
		std::array<std::atomic<bool>, 256> m_down{};
		std::array<bool, 256> m_clicked{};
	};

	class CFont : public IKelvoFont { public: bool init(NativeWindowHandle) override { return true; } };

	class CGUI : public IKelvoGUI { public: bool init() override { return true; } void update() override {} void draw() override {} };

	class CCursor : public IKelvoCursor { public: bool init(NativeWindowHandle) override { return true; } void draw() override {} void onSetCursor() override {} };

	// The tool never opens a camera.
	class CWebcam : public IKelvoWebcam { public: void update() override {} bool openCamera() override { return false; } };

	class CAR : public IKelvoAR {};
	class CMeshD3D11 : public IKelvoMesh { public: bool init(gpu::GpuDevice*) override { return true; } };
	class CPrimitive : public IKelvoPrimitive { public: bool init(gpu::GpuDevice*) override { return true; } };
	class CModel : public IKelvoModel {};
	// The 3D scene until it lands: no work in either queue; the passes that hooks force still get the shaders the
	// scene would select (no fog, the plain anti-aliasing copy), so an empty 3D image composes to the background.
	class CSceneD3D11 : public IKelvoScene
	{
	public:
		bool init(gpu::GpuDevice*, const WindowState*) override { return true; }
		bool hasDeferredWork() const override { return false; }
		bool hasForwardWork() const override { return false; }
		void drawDeferred() override {}
		void beginLighting() override;
		void endLighting() override {}
		void drawForward() override {}
		void renderAntiAliasing() override;
		void resize(int32_t, int32_t) override {}
	};

	class CEffect : public IKelvoEffect { public: bool init() override { return true; } };

	class CAsset : public IKelvoAsset { public: void update() override {} };
}
