// CD3D11, the graphics service on the GPU layer: the device (a GL 4.5 core context, "hardware" on a GPU driver and
// WARP on a software renderer), the window's presentation, the engine's fixed set of render targets, the state
// caches, frame composition with its render hooks, screen modes and screenshots. It starts the other graphics
// managers in their order. Frame composition keeps the last 3D picture (main after anti-aliasing) with the key of
// what its passes read, and a frame with the same key takes that picture instead of running them (setFrameReuse).
// Threads: init on the window thread (the context is made there and released at the end); every other operation
// on the application thread, which makes the context current at its first call.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "D3D11Device.hpp"
#include "D3D11Rules.hpp"
#include "Graphics/GL/GpuPresenter.hpp"
#include "Platform/Module.hpp"

namespace kvo
{
	class CD3D11 : public IKelvoGraphics
	{
	public:
		CD3D11();
		~CD3D11() override;

		bool init(NativeWindowHandle window, const WindowState* state, bool windowed) override;
		bool present() override;
		void clear() override;
		bool drawOverlayBeneath() override;
		bool renderFrame() override;
		void setBackground(const ColorF& color) override;
		bool resizeBuffers(int32_t width, int32_t height) override;
		Resolution getRenderSize() const override;
		std::vector<Resolution> getFullscreenResolutions() override;
		bool changeScreenMode(bool fullscreen, int32_t width, int32_t height) override;
		void requestScreenshot(const std::optional<String>& path) override;
		bool hasScreenshot() const override { return m_screenshotReady; }
		Image takeScreenshot() override;
		void setBlendState(uint32_t packed) override;
		void setRasterizerState(uint64_t packed) override;
		void setDepthStencilState(uint64_t packed) override;
		void setStencilReference(uint8_t reference) override;
		void setVSSamplerState(uint32_t slot, uint64_t packed) override;
		void setPSSamplerState(uint32_t slot, uint64_t packed) override;
		void setInputLayout(uint32_t layout) override;
		void setSceneResolution(int32_t percent) override;
		int32_t getSceneResolution() const override { return m_scenePercent; }
		gpu::GpuDevice* getContext() override;
		void setRenderHook(std::function<void(int32_t)> hook, int32_t stage, int32_t value) override;
		void setFrameReuse(bool on) override;
		// Frames that took the last frame's 3D picture instead of running the passes.
		uint64_t reusedFrames() const { return m_reusedFrames; }

		// What the service holds, for the other graphics managers and for tests.
		const d3d11::DeviceRecord& record() const { return m_record; }
		d3d11::Multisample multisample() const { return m_multisample; }
		// The target set: textures and the framebuffers that bind them together. Null before init and after a
		// failed resize.
		struct Targets
		{
			std::shared_ptr<gpu::GpuTexture> back, main, mainDepth, sceneColour, albedo, sceneDepth, normal, light, sceneDepthBuffer;
			// The last 3D picture (main after anti-aliasing) kept for a frame that reuses it; made on first use.
			std::shared_ptr<gpu::GpuTexture> lastScene;
			// Back buffer; main colour alone and with the main depth buffer; scene colour with the scene depth
			// buffer; the geometry pass (albedo, scene depth, normal, scene depth buffer), and its albedo alone over the
			// depth buffer (a frame whose light is uniform reads neither depth nor normal); light accumulation; main
			// colour over the scene depth buffer (the anti-aliasing split; null when main has several samples).
			std::unique_ptr<gpu::GpuTarget> backTarget, mainTarget, mainWithDepth, sceneColourTarget, geometry, geometryAlbedo,
				lightTarget, mainOverSceneDepth;
			gpu::GpuSize lightSize;
		};
		const Targets* targets() const { return m_targets.get(); }
		// Bytes the target set holds on the GPU.
		uint64_t targetBytes() const;

	private:
		const std::vector<d3d11::DisplayMode>& modes();
		bool createDevice();
		bool attempt(int32_t adapter, bool software);
		bool createSwapChain(bool windowed);
		bool createTargets(int32_t width, int32_t height);
		void releaseTargets();
		bool startManagers();
		void ensureCurrent();
		void bindInputs(const gpu::GpuTexture* slot0, const gpu::GpuTexture* slot1, bool raw0 = false);
		void runHook(int32_t stage);
		bool printScreenPressed() const;
		void capture();

		plat::Module m_d3d11;
		plat::Module m_dxgi;
		d3d11::CreateDeviceFunction m_createDevice = nullptr;
		d3d11::DeviceRecord m_record;
		uint32_t m_windowId = 0;
		const WindowState* m_windowState = nullptr;
		bool m_warpRequested = false;
		d3d11::Multisample m_multisample;
		std::unique_ptr<gpu::GpuPresenter> m_presenter;
		std::vector<d3d11::DisplayMode> m_modes;
		bool m_saveScreenshot = false;
		String m_startDirectory;

		std::unique_ptr<Targets> m_targets;
		int32_t m_width = 0;
		int32_t m_height = 0;
		ColorF m_background{ 11 / 255.0, 22 / 255.0, 33 / 255.0, 1.0 };
		int32_t m_scenePercent = 100;
		uint32_t m_inputLayout = 0;

		struct Hook
		{
			std::function<void(int32_t)> callback;
			int32_t value = 0;
		};
		std::array<Hook, 4> m_hooks;

		// Frame reuse: this frame's key, the key of the picture in lastScene (valid only while that picture is the
		// last 3D frame drawn), and whether an overlay went beneath the scene this frame.
		bool m_frameReuse = true;
		std::vector<uint8_t> m_frameKey;
		std::vector<uint8_t> m_lastFrameKey;
		bool m_lastFrameKeyValid = false;
		bool m_overlayDrawn = false;
		uint64_t m_reusedFrames = 0;

		std::optional<std::optional<String>> m_screenshotRequest;
		bool m_screenshotReady = false;
		Image m_screenshot;

		std::thread::id m_currentThread;
	};
}
