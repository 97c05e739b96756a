// CSpriteD3D11T: the 2D sprite batcher service. Drawing records into a SpriteBatch (no GL); `flush`, called by the
// graphics service with the main colour target bound, uploads each segment into ring buffers (unsynchronised
// writes, invalidated on wrap-around) and replays the commands: 16-bit indexed draws with a base vertex, state,
// textures and shader pairs. The 2D clip matrix moves every vertex up by 1/256 pixel, so edges through pixel
// centres fill the upper row as the engine's rasterisation rule has it.
// Threads: init on the window thread during graphics start-up; everything else on the application thread.
#pragma once

#include <memory>
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Graphics/GL/GpuDevice.hpp"
#include "Graphics/SpriteBatch.hpp"
#include "Graphics/Texture.hpp"

namespace kvo
{
	// The clip matrix rows of the 2D constant buffer for a transform and a render size (bytes 0-31).
	void SpriteClipMatrix(const float transform[6], int32_t width, int32_t height, float rows[8]);

	class CSpriteD3D11T : public IKelvoSprite
	{
	public:
		static constexpr uint32_t kVertexBufferBytes = 655360;
		static constexpr uint32_t kIndexBufferBytes = 524288;

		explicit CSpriteD3D11T(String archive = u"engine/assets/engine_textures.kva");
		~CSpriteD3D11T() override;

		bool init(gpu::GpuDevice* device) override;
		bool isEmpty() const override { return m_batch.isEmpty(); }
		void flush() override;
		void setTransform(const float m[6]) override { m_batch.setTransform(m); }
		void getTransform(float m[6]) const override;
		float getScale() const override { return m_batch.getScale(); }
		void setShaderParams(const float p[4]) override { m_batch.setShaderParams(p); }
		void getShaderParams(float p[4]) const override;
		void setBlendState(uint32_t packed) override { m_batch.setBlendState(packed); }
		uint32_t getBlendState() const override { return m_batch.getBlendState(); }
		void setRasterizerState(uint64_t packed) override { m_batch.setRasterizerState(packed); }
		uint64_t getRasterizerState() const override { return m_batch.getRasterizerState(); }
		void setDepthStencilState(uint64_t packed) override { m_batch.setDepthStencilState(packed); }
		uint64_t getDepthStencilState() const override { return m_batch.getDepthStencilState(); }
		void setStencilReference(uint8_t reference) override { m_batch.setStencilReference(reference); }
		uint8_t getStencilReference() const override { return m_batch.getStencilReference(); }
		void setSamplerState(uint32_t slot, uint64_t packed) override { m_batch.setSamplerState(slot, packed); }
		uint64_t getSamplerState(uint32_t slot) const override { return m_batch.getSamplerState(slot); }

		bool drawTriangleColors(Double2 p0, Double2 p1, Double2 p2, Color c0, Color c1, Color c2) override { return m_batch.drawTriangleColors(p0, p1, p2, c0, c1, c2); }
		bool drawTriangle(Double2 p0, Double2 p1, Double2 p2, Color c) override { return m_batch.drawTriangle(p0, p1, p2, c); }
		bool drawLine(Float2 b, Float2 e, float t, Color cb, Color ce) override { return m_batch.drawLine(b, e, t, cb, ce); }
		bool drawRectColors(const float r[4], const Color colors[4]) override { return m_batch.drawRectColors(r[0], r[1], r[2], r[3], colors); }
		bool drawRect(const float r[4], Color c) override { return m_batch.drawRect(r[0], r[1], r[2], r[3], c); }
		bool drawRectFrame(const float r[4], float t, Color c) override { return m_batch.drawRectFrame(r[0], r[1], r[2], r[3], t, c); }
		bool drawCircle(Float2 centre, float radius, bool mayUseTexture, Color c) override { return m_batch.drawCircle(centre, radius, mayUseTexture, c); }
		bool drawCircleFrame(Float2 centre, float r, float t, Color c) override { return m_batch.drawCircleFrame(centre, r, t, c); }
		bool drawPie(Float2 centre, float r, float start, float angle, Color c) override { return m_batch.drawPie(centre, r, start, angle, c); }
		bool drawArc(Float2 centre, float r, float start, float angle, float t, Color c) override { return m_batch.drawArc(centre, r, start, angle, t, c); }
		bool drawEllipse(Float2 centre, float rx, float ry, Color c) override { return m_batch.drawEllipse(centre, rx, ry, c); }
		bool drawEllipseFrame(Float2 centre, float rx, float ry, float t, Color c) override { return m_batch.drawEllipseFrame(centre, rx, ry, t, c); }
		bool drawQuadColors(const Float2 p[4], const Color colors[4]) override { return m_batch.drawQuadColors(p, colors); }
		bool drawQuad(const Float2 p[4], Color c) override { return m_batch.drawQuad(p, c); }
		bool drawLineString(const Double2* p, size_t n, const Double2* offset, float t, Color c, bool closed) override { return m_batch.drawLineString(p, n, offset, t, c, closed); }
		bool drawPolygon(const Float2* v, size_t nv, const Float2* offset, const uint16_t* i, size_t ni, Color c) override { return m_batch.drawPolygon(v, nv, offset, i, ni, c); }
		bool drawPolygonD(const Double2* v, size_t nv, const Double2* offset, const uint16_t* i, size_t ni, Color c) override { return m_batch.drawPolygonD(v, nv, offset, i, ni, c); }
		bool drawTexturedQuad(const Texture& texture, float l, float t, float r, float b, const float uv[4], Color c) override;
		bool drawTexturedQuadCorners(const Texture& texture, const Float2 p[4], const float uv[4], Color c) override;
		bool drawTexturedMeshRange(const Texture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
			size_t indexCount, size_t firstIndex, size_t count, const Float2* offset, const Color* color) override;
		bool drawTexturedMesh(const Texture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
			size_t indexCount, const Float2* offset, const Color* color) override;
		bool drawRoundRect(double x, double y, double w, double h, double radius, Color c) override { return m_batch.drawRoundRect(x, y, w, h, radius, c); }
		bool drawBoxShadow(const double r[4], Double2 offset, double blur, double spread, Color c) override { return m_batch.drawBoxShadow(r[0], r[1], r[2], r[3], offset, blur, spread, c); }
		const Texture& getCircleTexture() const override { return m_circle; }
		const Texture& getBoxShadowTexture() const override { return m_boxShadow; }

		Graphics2DState get2DState() const override { return m_batch.get2DState(); }
		void set2DState(const Graphics2DState& state) override { m_batch.set2DState(state); }
		void setDefault2DState() override { m_batch.set2DState(Graphics2DState{}); }

		const SpriteBatch& batch() const { return m_batch; }
		// Draw calls of the last flush.
		uint32_t lastDrawCalls() const { return m_lastDrawCalls; }

	private:
		static SpriteTexture Ref(const Texture& texture);
		// The batch's view of a texture. The last two textures drawn are remembered with their references, so
		// drawing one of them again asks the texture service nothing and touches no reference count; a
		// remembered texture cannot be released, so its handle address cannot stand for another one meanwhile.
		const SpriteTexture& view(const Texture& texture)
		{
			const void* handle = texture.handle().get();
			if (handle == m_recent[0].handle) return m_recent[0].texture;
			if (handle == m_recent[1].handle) return m_recent[1].texture;
			return remember(texture);
		}
		const SpriteTexture& remember(const Texture& texture);
		bool loadTextures();
		void bindShaders(SpriteShaderKind kind, bool stencil);
		void writeConstants();

		String m_archive;
		gpu::GpuDevice* m_device = nullptr;
		SpriteBatch m_batch;
		Texture m_circle;
		Texture m_boxShadow;
		uint32_t m_layout = 0;
		std::unique_ptr<gpu::GpuBuffer> m_vertexBuffer;
		std::unique_ptr<gpu::GpuBuffer> m_indexBuffer;
		std::unique_ptr<gpu::GpuBuffer> m_constants;
		uint32_t m_vertexPos = 0;   // ring positions, in vertices and indices
		uint32_t m_indexPos = 0;
		float m_constantData[12] = {};
		int32_t m_width = 0;
		int32_t m_height = 0;
		uint32_t m_lastDrawCalls = 0;
		struct Recent
		{
			const void* handle = nullptr;
			SpriteTexture texture;
		};
		Recent m_recent[2];
		uint32_t m_recentNext = 0;   // the entry the next new texture replaces
	};
}
