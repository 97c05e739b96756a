// The graphics service's interface: the device and presentation on the main window, the engine's render targets
// and frame composition, screen modes, screenshots and the pipeline-state caches. Started on the window thread;
// every other call comes from the application thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include "Base/String.hpp"
#include "Core/NativeWindowHandle.hpp"
#include "Image/Color.hpp"
#include "Image/Image.hpp"

namespace kvo
{
	namespace gpu { class GpuDevice; }
	struct WindowState;

	struct Resolution
	{
		int32_t width = 0;
		int32_t height = 0;
	};

	class IKelvoGraphics
	{
	public:
		virtual ~IKelvoGraphics() = default;
		// Creates the device, the window's presentation, the targets and the caches, then the graphics managers.
		virtual bool init(NativeWindowHandle window, const WindowState* state, bool windowed) = 0;
		// Shows the frame (paced to the display), then serves the screenshot request; false ends the program.
		virtual bool present() = 0;
		// Clears every target for the next frame.
		virtual void clear() = 0;
		// Draws the queued 2D batch now and moves it beneath the 3D layer.
		virtual bool drawOverlayBeneath() = 0;
		// Composes the queued 3D scene and 2D batch into the back buffer.
		virtual bool renderFrame() = 0;
		virtual void setBackground(const ColorF& color) = 0;
		// The targets follow a new client size; the same size does nothing.
		virtual bool resizeBuffers(int32_t width, int32_t height) = 0;
		virtual Resolution getRenderSize() const = 0;
		// The full-screen resolutions of the output.
		virtual std::vector<Resolution> getFullscreenResolutions() = 0;
		// Switches between windowed and full screen at a resolution the list holds.
		virtual bool changeScreenMode(bool fullscreen, int32_t width, int32_t height) = 0;
		// Capture at the next present: no path only captures, an empty path saves under Screenshot/ with the
		// time as name, any other path saves there.
		virtual void requestScreenshot(const std::optional<String>& path) = 0;
		// A capture was made at the last present.
		virtual bool hasScreenshot() const = 0;
		// The captured image; clears the ready flag.
		virtual Image takeScreenshot() = 0;
		// Pipeline state through the caches, by packed word.
		virtual void setBlendState(uint32_t packed) = 0;
		virtual void setRasterizerState(uint64_t packed) = 0;
		virtual void setDepthStencilState(uint64_t packed) = 0;
		// Re-binds the depth-stencil state with this reference.
		virtual void setStencilReference(uint8_t reference) = 0;
		// Slots 0..3.
		virtual void setVSSamplerState(uint32_t slot, uint64_t packed) = 0;
		virtual void setPSSamplerState(uint32_t slot, uint64_t packed) = 0;
		// Forwarded to the input-layout service.
		virtual void setInputLayout(uint32_t layout) = 0;
		// The 3D scene's resolution in percent (1..100).
		virtual void setSceneResolution(int32_t percent) = 0;
		virtual int32_t getSceneResolution() const = 0;
		// The device context (the GPU device; the context is made current on the calling thread).
		virtual gpu::GpuDevice* getContext() = 0;
		// A callback run at stage 0..3 of frame composition with `value`; any hook makes both 3D passes run.
		virtual void setRenderHook(std::function<void(int32_t)> hook, int32_t stage, int32_t value) = 0;
		// On by default: a frame whose 3D passes would read exactly what the last frame's read (the scene's frame
		// key, the sizes, the scene resolution and the background; no hook and no overlay beneath in either) takes
		// the last frame's anti-aliased picture instead of running them. Off: every frame runs its passes.
		virtual void setFrameReuse(bool on) = 0;
	};
}
