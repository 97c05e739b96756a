// Services that the engine object creates in their places but whose work belongs elsewhere: the window-side
// services (clipboard, drag-and-drop, dialogs, IME, input, cursor), graphics, text, GUI, 3D, effects and assets, and
// the services the program never uses (random numbers, object detection, MIDI, recording, camera, AR). Each is a
// stand-in that starts successfully and does nothing else; its interface holds only what start-up and the frame
// loop call. A stand-in is replaced by the real service as that lands, keeping the interface's name and the
// engine's order.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>
#include "Base/String.hpp"

namespace kvo
{
	using NativeWindowHandle = uintptr_t;
	struct WindowState;

	// The 2D render state words the frame loop saves around the GUI (blend, rasterizer, depth-stencil, sampler).
	struct Graphics2DState
	{
		uint32_t blend = 0;
		uint32_t rasterizer = 0;
		uint32_t depthStencil = 0;
		uint32_t sampler = 0;
	};

	// Mouse transform: screen = window pixel position mapped by this 2x3 matrix (row-major, identity by default).
	struct MouseTransform
	{
		double m[6] = { 1, 0, 0, 0, 1, 0 };
	};

	class IKelvoRandom { public: virtual ~IKelvoRandom() = default; virtual uint32_t next() = 0; };
	// Not used by the tool; a plain generator seeded from the system.
	class CRandom : public IKelvoRandom
	{
	public:
		CRandom() : m_engine(std::random_device{}()) {}
		uint32_t next() override { return static_cast<uint32_t>(m_engine()); }
	private:
		std::mt19937 m_engine;
	};

	class IKelvoMessageBox
	{
	public:
		virtual ~IKelvoMessageBox() = default;
		// Application thread: stores the box that the next MessageBox request shows.
		virtual void prepare(const String& text, const String& caption, uint32_t style) = 0;
		// Window thread (notifier): shows the prepared box; the answer.
		virtual int32_t run() = 0;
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

	class IKelvoGDIPlus { public: virtual ~IKelvoGDIPlus() = default; virtual bool init() = 0; };
	// GIF and TIFF go through giflib and libtiff, which need no start.
	class CGDIPlus : public IKelvoGDIPlus { public: bool init() override { return true; } };

	class IKelvoObjectDetection { public: virtual ~IKelvoObjectDetection() = default; };
	class CObjectDetection : public IKelvoObjectDetection {};

	class IKelvoMidi { public: virtual ~IKelvoMidi() = default; };
	class CMidi : public IKelvoMidi {};

	class IKelvoClipboard { public: virtual ~IKelvoClipboard() = default; virtual bool init(NativeWindowHandle window) = 0; };
	class CClipboard : public IKelvoClipboard { public: bool init(NativeWindowHandle) override { return true; } };

	class IKelvoDragdrop
	{
	public:
		virtual ~IKelvoDragdrop() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Window procedure: files dropped on the window at a client point.
		virtual void onDrop(const std::vector<String>& paths, int32_t x, int32_t y) = 0;
	};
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

	class IKelvoDialog
	{
	public:
		virtual ~IKelvoDialog() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Window thread (notifier): each runs its dialog and leaves the outcome in the service.
		virtual void runOpen() = 0;
		virtual void runSave() = 0;
		virtual void runColor() = 0;
		virtual void runFolder() = 0;
		virtual void runFont() = 0;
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

	class IKelvoIME { public: virtual ~IKelvoIME() = default; virtual bool init(NativeWindowHandle window) = 0; };
	class CIME : public IKelvoIME { public: bool init(NativeWindowHandle) override { return true; } };

	class IKelvoRecorder { public: virtual ~IKelvoRecorder() = default; };
	class CRecorder : public IKelvoRecorder {};

	class IKelvoInput
	{
	public:
		virtual ~IKelvoInput() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Application thread: samples keyboard, mouse and wheel for the coming frame.
		virtual void update() = 0;
		virtual MouseTransform getTransform() const = 0;
		virtual void setTransform(const MouseTransform& transform) = 0;
		// Window procedure: one character unit typed; a wheel notch (+1 toward the user / to the right); a
		// device arrived or left.
		virtual void onChar(char16_t unit) = 0;
		virtual void onWheel(int32_t delta) = 0;
		virtual void onWheelH(int32_t delta) = 0;
		virtual void onDeviceChange() = 0;
	};
	class CInput : public IKelvoInput
	{
	public:
		bool init(NativeWindowHandle) override { return true; }
		void update() override {}
		MouseTransform getTransform() const override { return m_transform; }
		void setTransform(const MouseTransform& transform) override { m_transform = transform; }
		// Stand-in: counts what the window procedure hands over.
		void onChar(char16_t unit) override { std::lock_guard lock(m_mutex); m_text.push_back(unit); }
		void onWheel(int32_t delta) override { m_wheel += delta; }
		void onWheelH(int32_t delta) override { m_wheelH += delta; }
		void onDeviceChange() override { ++m_deviceChanges; }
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
	};

	struct Resolution
	{
		int32_t width = 0;
		int32_t height = 0;
	};

	class IKelvoGraphics
	{
	public:
		virtual ~IKelvoGraphics() = default;
		virtual bool init(NativeWindowHandle window, const WindowState* state, bool windowed) = 0;
		// The back buffer follows a new client size.
		virtual bool resizeBuffers(int32_t width, int32_t height) = 0;
		// The full-screen resolutions of the output.
		virtual std::vector<Resolution> getFullscreenResolutions() = 0;
		// Switches the output between windowed and full screen at a resolution the list holds.
		virtual bool changeScreenMode(bool fullscreen, int32_t width, int32_t height) = 0;
		// Composes the queued 3D scene and 2D batch into the back buffer.
		virtual bool renderFrame() = 0;
		// Shows the frame, waiting for one vertical blank.
		virtual bool present() = 0;
		// Clears the render targets for the next frame.
		virtual void clear() = 0;
	};
	// Stand-in without a GPU: presenting holds the frame to 60 Hz, the pace a vertical blank would give, so the
	// application thread never spins a core.
	class CD3D11 : public IKelvoGraphics
	{
	public:
		bool init(NativeWindowHandle, const WindowState*, bool) override { return true; }
		bool resizeBuffers(int32_t, int32_t) override { return true; }
		// The desktop's modes near 60 Hz (a display that reports no rate has none).
		std::vector<Resolution> getFullscreenResolutions() override;
		bool changeScreenMode(bool fullscreen, int32_t width, int32_t height) override;
		bool renderFrame() override { return true; }
		bool present() override;
		void clear() override {}
	private:
		int64_t m_nextFrame = 0;
	};

	class IKelvoShader { public: virtual ~IKelvoShader() = default; };
	class CShaderD3D11 : public IKelvoShader {};
	class IKelvoInputLayout { public: virtual ~IKelvoInputLayout() = default; };
	class CInputLayoutD3D11 : public IKelvoInputLayout {};
	class IKelvoTexture { public: virtual ~IKelvoTexture() = default; };
	class CTextureD3D11 : public IKelvoTexture {};

	class IKelvoSprite
	{
	public:
		virtual ~IKelvoSprite() = default;
		virtual Graphics2DState get2DState() const = 0;
		virtual void set2DState(const Graphics2DState& state) = 0;
		virtual void setDefault2DState() = 0;
	};
	class CSpriteD3D11T : public IKelvoSprite
	{
	public:
		Graphics2DState get2DState() const override { return m_state; }
		void set2DState(const Graphics2DState& state) override { m_state = state; }
		void setDefault2DState() override { m_state = Graphics2DState{}; }
	private:
		Graphics2DState m_state;
	};

	class IKelvoFullScreenTriangle { public: virtual ~IKelvoFullScreenTriangle() = default; };
	class CFullScreenTriangle : public IKelvoFullScreenTriangle {};

	class IKelvoFont { public: virtual ~IKelvoFont() = default; virtual bool init(NativeWindowHandle window) = 0; };
	class CFont : public IKelvoFont { public: bool init(NativeWindowHandle) override { return true; } };

	class IKelvoGUI
	{
	public:
		virtual ~IKelvoGUI() = default;
		virtual bool init() = 0;
		virtual void update() = 0;
		virtual void draw() = 0;
	};
	class CGUI : public IKelvoGUI { public: bool init() override { return true; } void update() override {} void draw() override {} };

	class IKelvoCursor
	{
	public:
		virtual ~IKelvoCursor() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Draws the cursor when the engine draws one itself.
		virtual void draw() = 0;
		// Window procedure: the pointer entered the client area; the engine's cursor applies again.
		virtual void onSetCursor() = 0;
	};
	class CCursor : public IKelvoCursor { public: bool init(NativeWindowHandle) override { return true; } void draw() override {} void onSetCursor() override {} };

	class IKelvoWebcam
	{
	public:
		virtual ~IKelvoWebcam() = default;
		// Per frame: serves the camera-permission window when one is open.
		virtual void update() = 0;
		// Window thread (notifier): opens the camera.
		virtual bool openCamera() = 0;
	};
	// The tool never opens a camera.
	class CWebcam : public IKelvoWebcam { public: void update() override {} bool openCamera() override { return false; } };

	class IKelvoAR { public: virtual ~IKelvoAR() = default; };
	class CAR : public IKelvoAR {};
	class IKelvoMesh { public: virtual ~IKelvoMesh() = default; };
	class CMeshD3D11 : public IKelvoMesh {};
	class IKelvoPrimitive { public: virtual ~IKelvoPrimitive() = default; };
	class CPrimitive : public IKelvoPrimitive {};
	class IKelvoModel { public: virtual ~IKelvoModel() = default; };
	class CModel : public IKelvoModel {};
	class IKelvoScene { public: virtual ~IKelvoScene() = default; };
	class CSceneD3D11 : public IKelvoScene {};

	class IKelvoEffect { public: virtual ~IKelvoEffect() = default; virtual bool init() = 0; };
	class CEffect : public IKelvoEffect { public: bool init() override { return true; } };

	class IKelvoAsset
	{
	public:
		virtual ~IKelvoAsset() = default;
		// Per frame: every registered asset's step.
		virtual void update() = 0;
	};
	class CAsset : public IKelvoAsset { public: void update() override {} };
}
