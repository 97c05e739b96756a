// CSceneD3D11: the 3D scene service. Two renderers share the camera: the deferred one (ordinary draws: geometry
// into albedo, view depth and normal, up to 128 lights with ambient and fog in one full-screen pass, composed into
// the scene colour target) and the forward one (explicit forward draws, lit per vertex, depth-tested against the
// deferred geometry). Draws are recorded into SceneCommandLists during the frame and replayed by the passes that
// frame composition calls; the anti-aliasing copy (FXAA or a plain copy) follows.
// Threads: init on the window thread during graphics start-up; everything else on the application thread.
#pragma once

#include <array>
#include <memory>
#include "Core/Interfaces/IKelvoScene.hpp"
#include "Graphics/GL/ConstantBuffer.hpp"
#include "SceneCommands.hpp"
#include "SceneMath.hpp"

namespace kvo
{
	namespace gpu { class GpuDevice; }

	class CSceneD3D11 : public IKelvoScene
	{
	public:
		CSceneD3D11();
		~CSceneD3D11() override;

		bool init(gpu::GpuDevice* device, const WindowState* state) override;
		bool hasDeferredWork() const override { return m_deferred.hasWork(); }
		bool hasForwardWork() const override { return m_forward.hasWork(); }
		void renderGeometry() override;
		void renderLighting() override;
		bool uniformLight(float value[4]) const override;
		void renderComposition() override;
		void renderForward() override;
		void renderAntiAliasing() override;
		void appendFrameKey(std::vector<uint8_t>& key) const override;
		void discardFrame() override;
		void setCamera(const Camera& camera, int32_t width, int32_t height) override;
		const CameraRecord& getCamera() const override { return m_camera; }
		bool rayThrough(double x, double y, double origin[3], double direction[3]) const override;
		void resize(int32_t width, int32_t height) override;

		void setBlendState(uint32_t packed) override { m_forward.setBlendState(packed); }
		uint32_t getBlendState() const override { return m_forward.blendState(); }
		void setRasterizerState(uint64_t packed, int32_t renderer) override { list(renderer).setRasterizerState(packed); }
		uint64_t getRasterizerState(int32_t renderer) const override { return list(renderer).rasterizerState(); }
		void setDepthStencilState(uint64_t packed, int32_t renderer) override { list(renderer).setDepthStencilState(packed); }
		uint64_t getDepthStencilState(int32_t renderer) const override { return list(renderer).depthStencilState(); }
		void setStencilReference(uint8_t reference, int32_t renderer) override { list(renderer).setStencilReference(reference); }
		uint8_t getStencilReference(int32_t renderer) const override { return list(renderer).stencilReference(); }
		void setSamplerState(uint32_t slot, uint64_t packed, int32_t renderer) override { list(renderer).setSamplerState(slot, packed); }
		uint64_t getSamplerState(uint32_t slot, int32_t renderer) const override { return list(renderer).samplerState(slot); }

		void drawSubset(const MeshHandle& mesh, uint32_t start, uint32_t count, const TextureHandle& texture,
			const Float4x4& world, const ColorF& color) override;
		void drawForward(const MeshHandle& mesh, uint32_t start, uint32_t count, const TextureHandle& texture,
			const Float4x4& world, const ColorF& color) override;
		void drawParticles(const MeshHandle& mesh, const std::vector<Particle>& particles, const TextureHandle& texture) override;

		void setFog(const FogParameters& fog) override { m_fog = fog; }
		FogParameters getFog() const override { return m_fog; }
		void setForwardFog(const FogParameters& fog) override { m_forward.setFog(fog); }
		FogParameters getForwardFog() const override { return m_forward.fog(); }
		void setAmbientLight(const ColorF& color) override { m_ambient = color; }
		ColorF getAmbientLight() const override { return m_ambient; }
		void setForwardAmbient(const ColorF& color) override { m_forward.setAmbient(color); }
		ColorF getForwardAmbient() const override { return m_forward.ambient(); }
		void setLight(int32_t index, const Light& light) override;
		Light getLight(int32_t index) const override;
		void setForwardLight(const Light& light) override { m_forward.setLight(light); }
		Light getForwardLight() const override { return m_forward.light(); }
		void setAntiAliasing(int32_t mode) override;
		int32_t getAntiAliasing() const override { return m_antiAliasing; }

		// For tests and benchmarks.
		const SceneCommandList& deferredList() const { return m_deferred; }
		const SceneCommandList& forwardList() const { return m_forward; }

	private:
		SceneCommandList& list(int32_t renderer) { return renderer == kForwardRenderer ? m_forward : m_deferred; }
		const SceneCommandList& list(int32_t renderer) const { return renderer == kForwardRenderer ? m_forward : m_deferred; }
		void record(SceneCommandList& list, const MeshHandle& mesh, uint32_t start, uint32_t count, const TextureHandle& texture,
			const Float4x4& world, const ColorF& color);
		// Replays one list; `forward` selects the forward rules. Returns the number of draw calls made.
		uint32_t replay(SceneCommandList& list, bool forward);
		void bindVariant(uint32_t variant, int32_t lightKind, int32_t fogKind, bool forward);

		gpu::GpuDevice* m_device = nullptr;
		int32_t m_width = 0;
		int32_t m_height = 0;
		uint32_t m_deferredLayout = 0;
		uint32_t m_forwardLayout = 0;
		CameraRecord m_camera;
		SceneCommandList m_deferred{ false };
		SceneCommandList m_forward{ true };
		std::array<Light, kMaxLights> m_lights{};
		ColorF m_ambient{ 0.1, 0.1, 0.1, 1.0 };
		FogParameters m_fog;
		int32_t m_antiAliasing = AntiAliasing::Q20;

		ConstantBufferBase m_viewProjection{ 64 };
		ConstantBufferBase m_draw{ 80 };
		ConstantBufferBase m_forwardLight{ kForwardLightSize };
		ConstantBufferBase m_instanceWorlds{ 65536 };
		ConstantBufferBase m_instanceColours{ 16384 };
		ConstantBufferBase m_cameraPosition{ 16 };
		ConstantBufferBase m_forwardFog{ 48 };
		ConstantBufferBase m_lightView{ 80 };
		ConstantBufferBase m_lightBuffer{ kLightBufferSize };
		ConstantBufferBase m_finalize{ 32 };
		ConstantBufferBase m_antiAliasingFrame{ 16 };

		std::array<uint8_t, kForwardLightSize> m_forwardLightBytes{};
		std::array<uint8_t, kLightBufferSize> m_lightBytes{};
		std::array<uint8_t, 48> m_forwardFogBytes{};
	};
}
