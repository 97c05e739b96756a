// The GPU device: capabilities of the current GL 4.5 core context, the per-context set-up, a mirror of the bound
// pipeline state so that only changes reach GL, the state caches keyed by the packed words, and the draw calls.
// Conventions it establishes once per context: row 0 of every target is the top row and depth runs 0..1
// (glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE)); sRGB targets encode on write (GL_FRAMEBUFFER_SRGB on); texture
// slot n of the pixel stage is unit n and of the vertex stage unit 16 + n, each sampled with the sampler of its
// own slot; uniform slot s is binding s (vertex) or 14 + s (pixel).
// GL errors: a KHR_debug callback sends each to the log (level fail, "GL: " and the driver's text) and counts it.
// Threads: everything on the thread the context is current on; no call before that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "GpuContext.hpp"
#include "GpuResources.hpp"
#include "GpuTypes.hpp"

namespace kvo::gpu
{
	struct GpuCaps
	{
		std::string renderer;
		std::string version;
		int32_t maxTextureSize = 0;
		int32_t maxUniformBlockSize = 0;
		float maxAnisotropy = 1.0f;
		bool software = false;
	};

	class GpuDevice
	{
	public:
		// Reads the current context; nullptr when there is none or it is below 4.5. With the provider, objects
		// destroyed on a thread where the context is not current make it current there first (services are torn
		// down on another thread than the one that drew).
		static std::unique_ptr<GpuDevice> Create(GpuContextProvider* provider = nullptr);
		// Makes the live device's context current on the calling thread unless it already is (see Create). False
		// when that is impossible (the window it drew into is gone): objects then leave their GL names to the
		// context's own destruction.
		static bool PrepareThread();
		~GpuDevice();
		GpuDevice(const GpuDevice&) = delete;
		GpuDevice& operator=(const GpuDevice&) = delete;

		const GpuCaps& caps() const { return m_caps; }
		// Sample counts above 1 the driver lists for a format as a multisample texture.
		std::vector<int32_t> sampleCounts(PixelFormat format) const;
		// GL errors reported since creation.
		uint32_t errorCount() const { return m_errors; }

		// Pipeline state through the caches; an unknown word logs once and falls back to the first preset.
		void setBlendState(uint32_t packed);
		void setRasterizerState(uint64_t packed);
		void setDepthStencilState(uint64_t packed);
		void setStencilReference(uint8_t reference);
		void setSampler(Stage stage, uint32_t slot, uint64_t packed);
		void setTexture(Stage stage, uint32_t slot, const GpuTexture* texture, bool raw = false);
		void setUniformBuffer(Stage stage, uint32_t slot, const GpuBuffer* buffer);
		void setVertexStage(const GpuShaderStage* stage);
		void setPixelStage(const GpuShaderStage* stage);
		// The stages set last (whoever set them).
		const GpuShaderStage* vertexStage() const { return m_vs; }
		const GpuShaderStage* pixelStage() const { return m_ps; }
		// nullptr selects the empty layout.
		void setLayout(const GpuVertexLayout* layout);
		void setVertexBuffer(uint32_t slot, const GpuBuffer* buffer, uint32_t stride, uint32_t offset = 0);
		// Index buffer with 16- or 32-bit indices; stays in effect across layout changes.
		void setIndexBuffer(const GpuBuffer* buffer, bool bits32);
		// nullptr binds no framebuffer (drawing then does nothing).
		void setTarget(const GpuTarget* target);
		void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);

		// Draws nothing (and logs once) when a stage is missing or the two stages do not agree on the values they
		// pass (separable programs are not checked by GL).
		void drawIndexed(uint32_t count, uint32_t start, int32_t baseVertex);
		void drawIndexedInstanced(uint32_t count, uint32_t instances, uint32_t start, int32_t baseVertex);
		void draw(uint32_t vertices, uint32_t start);
		void drawFullScreenTriangle();

		// Clears a colour attachment or the depth and stencil of a target; masks and scissor do not apply.
		void clearColour(const GpuTarget& target, int32_t attachment, const float rgba[4]);
		void clearDepthStencil(const GpuTarget& target, float depth, uint8_t stencil);
		// Copies level 0 of one single-sample texture into another of the same format and size (no shader, no state);
		// false, copying nothing, otherwise.
		bool copyTexture(const GpuTexture& from, const GpuTexture& to);

		const std::vector<uint32_t>& boundUnits() const { return m_units; }
		// The context has become current on the calling thread (after a hand-over between threads), or has been
		// released there.
		void adoptThread();
		void leaveThread();
		// The calling thread released the context (whatever device it belonged to).
		static void ThreadReleased();
		// Forgets the mirror: the next state calls reach GL whatever they were (after raw GL use).
		void invalidate();

		// Called by the objects as they delete their GL names: GL unbinds a deleted object (or keeps using it
		// while a vertex array holds it), and a later object may get the same name, so the mirror drops it.
		enum class Object : int32_t { Buffer, Texture, Framebuffer, Layout, Program };
		static void Forget(Object kind, uint32_t name);

	private:
		GpuDevice() = default;
		bool readyToDraw();
		void applyIndexBuffer();
		uint32_t samplerObject(uint64_t packed);

		GpuCaps m_caps;
		GpuContextProvider* m_provider = nullptr;
		uint32_t m_errors = 0;
		uint32_t m_pipeline = 0;
		std::unique_ptr<GpuVertexLayout> m_emptyLayout;

		// Caches keyed by packed words.
		std::unordered_map<uint32_t, BlendState> m_blendCache;
		std::unordered_map<uint64_t, RasterState> m_rasterCache;
		std::unordered_map<uint64_t, DepthStencilState> m_depthCache;
		std::unordered_map<uint64_t, uint32_t> m_samplerCache;

		// Mirror of what GL has bound; kUnset forces the next call through.
		static constexpr uint64_t kUnset = ~0ull;
		uint64_t m_blend = kUnset;
		uint64_t m_raster = kUnset;
		uint64_t m_depthStencil = kUnset;
		DepthStencilState m_depthState;
		uint32_t m_stencilRef = 0;
		std::vector<uint32_t> m_units;         // texture per unit
		std::vector<uint64_t> m_samplers;      // packed sampler per unit
		const GpuShaderStage* m_vs = nullptr;
		const GpuShaderStage* m_ps = nullptr;
		uint32_t m_boundVs = ~0u;
		uint32_t m_boundPs = ~0u;
		const GpuShaderStage* m_checkedVs = nullptr;
		const GpuShaderStage* m_checkedPs = nullptr;
		bool m_stagesMatch = false;
		uint32_t m_layout = ~0u;
		struct VertexBinding
		{
			uint32_t buffer = 0;
			uint32_t stride = 0;
			uint32_t offset = 0;
		};
		std::vector<VertexBinding> m_vertexBuffers;
		uint32_t m_indexBuffer = 0;
		bool m_index32 = false;
		uint32_t m_framebuffer = ~0u;
		int32_t m_viewport[4] = { -1, -1, -1, -1 };

		friend void DebugMessage(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, const char*, const void*);
	};
}
