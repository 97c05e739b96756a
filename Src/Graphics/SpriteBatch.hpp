// The 2D batch on the CPU: every shape becomes sprite vertices and 16-bit indices in growing arrays, state changes
// and draw ranges become 32-byte commands in call order, and the arrays are cut into segments of at most 32768
// vertices and 262144 indices so that 16-bit indices always reach. No GL here: the sprite service uploads and
// draws what this records, and tests read the arrays directly.
// Limits: 1048576 vertices per frame; a draw that would pass it, or that alone is larger than a segment, is dropped
// whole (false, nothing recorded). Textures are held alive by the batch until `reset`.
// Threads: the application thread only.
//   [SECTION] types
//   [SECTION] the batch
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	// [SECTION] types

	enum class SpriteCommandType : uint32_t
	{
		None = 0,
		UploadSegment = 1,
		Draw = 2,
		Transform = 3,
		ShaderParams = 4,
		Blend = 5,
		Rasterizer = 6,
		DepthStencil = 7,
		StencilReference = 8,
		Sampler = 9,
		Texture = 10,
		Shaders = 11,
	};

	// Shader pairs: 0 "Shape", 1 "Sprite", 2 vertex "Sprite" with pixel "Font" (A8 atlases).
	enum class SpriteShaderKind : uint32_t { Shape = 0, Sprite = 1, Font = 2 };

	// A 24-byte payload and its type: 32 bytes.
	struct SpriteCommand
	{
		union
		{
			uint32_t count;                  // Draw: index count
			float transform[6];              // Transform
			float params[4];                 // ShaderParams
			uint32_t blend;                  // Blend
			uint64_t word;                   // Rasterizer, DepthStencil
			uint8_t reference;               // StencilReference
			struct { uint32_t slot; uint32_t pad; uint64_t state; } sampler;   // Sampler
			struct { uint32_t slot; uint32_t id; } texture;                    // Texture
			SpriteShaderKind kind;           // Shaders
			uint8_t raw[24];
		};
		SpriteCommandType type;
		uint32_t reserved;
	};
	static_assert(sizeof(SpriteCommand) == 32);

	// Where a segment starts in the CPU arrays.
	struct SpriteSegment
	{
		uint32_t firstVertex = 0;
		uint32_t firstIndex = 0;
	};

	// A texture as the batch sees it: its ID, whether it is a glyph atlas (A8, drawn by the "Font" pixel stage),
	// and the reference that keeps it alive until the batch is reset.
	struct SpriteTexture
	{
		uint32_t id = 0;
		bool alphaAtlas = false;
		std::shared_ptr<const void> keepAlive;
	};

	// [SECTION] the batch

	class SpriteBatch
	{
	public:
		static constexpr uint32_t kStartVertices = 32768;
		static constexpr uint32_t kStartIndices = 131072;
		static constexpr uint32_t kFrameVertices = 1048576;
		static constexpr uint32_t kSegmentVertices = 32768;
		static constexpr uint32_t kSegmentIndices = 262144;
		// Circles, rounded rectangles and box shadows at most this many scaled pixels across come from textures.
		static constexpr float kTextureThreshold = 64.0f;

		SpriteBatch();

		// The engine textures (circle and box shadow); until set they are the null texture.
		void setEngineTextures(SpriteTexture circle, SpriteTexture boxShadow);

		// Empties the arrays and the keep-alive list and re-records the current state (see the command list).
		void reset();
		bool isEmpty() const { return m_vertexCount == 0; }

		// State; each setter records a command only when the value changes.
		void setTransform(const float m[6]);
		const float* getTransform() const { return m_state.transform; }
		float getScale() const { return m_scale; }
		void setShaderParams(const float p[4]);
		const float* getShaderParams() const { return m_state.shaderParams; }
		void setBlendState(uint32_t packed);
		uint32_t getBlendState() const { return m_state.blend; }
		void setRasterizerState(uint64_t packed);
		uint64_t getRasterizerState() const { return m_state.rasterizer; }
		void setDepthStencilState(uint64_t packed);
		uint64_t getDepthStencilState() const { return m_state.depthStencil; }
		void setStencilReference(uint8_t reference);
		uint8_t getStencilReference() const { return m_state.stencilReference; }
		void setSamplerState(uint32_t slot, uint64_t packed);
		uint64_t getSamplerState(uint32_t slot) const { return m_state.sampler[slot & 1]; }
		void setTexture(uint32_t slot, const SpriteTexture& texture)
		{
			slot &= 1;
			if (texture.id != m_textures[slot]) changeTexture(slot, texture);
		}
		Graphics2DState get2DState() const { return m_state; }
		void set2DState(const Graphics2DState& state);

		// Shapes. Each returns false when the draw was dropped (frame limit, larger than a segment, non-finite size).
		bool drawTriangleColors(Double2 p0, Double2 p1, Double2 p2, Color c0, Color c1, Color c2);
		bool drawTriangle(Double2 p0, Double2 p1, Double2 p2, Color c);
		bool drawLine(Float2 begin, Float2 end, float thickness, Color beginColor, Color endColor);
		// Colours clockwise from the top-left.
		bool drawRectColors(float left, float top, float right, float bottom, const Color colors[4]);
		bool drawRect(float left, float top, float right, float bottom, Color c);
		bool drawRectFrame(float left, float top, float right, float bottom, float thickness, Color c);
		bool drawCircle(Float2 centre, float radius, bool mayUseTexture, Color c);
		bool drawCircleFrame(Float2 centre, float innerRadius, float thickness, Color c);
		bool drawPie(Float2 centre, float radius, float startAngle, float angle, Color c);
		bool drawArc(Float2 centre, float innerRadius, float startAngle, float angle, float thickness, Color c);
		bool drawEllipse(Float2 centre, float rx, float ry, Color c);
		bool drawEllipseFrame(Float2 centre, float rx, float ry, float thickness, Color c);
		// Points clockwise from the top-left.
		bool drawQuadColors(const Float2 p[4], const Color colors[4]);
		bool drawQuad(const Float2 p[4], Color c);
		bool drawLineString(const Double2* points, size_t count, const Double2* offset, float thickness, Color c, bool closed);
		bool drawPolygon(const Float2* vertices, size_t vertexCount, const Float2* offset, const uint16_t* indices, size_t indexCount, Color c);
		bool drawPolygonD(const Double2* vertices, size_t vertexCount, const Double2* offset, const uint16_t* indices, size_t indexCount, Color c);
		// uv: left, top, right, bottom.
		bool drawTexturedQuad(const SpriteTexture& texture, float left, float top, float right, float bottom, const float uv[4], Color c);
		// Corners clockwise from the top-left.
		bool drawTexturedQuadCorners(const SpriteTexture& texture, const Float2 p[4], const float uv[4], Color c);
		bool drawTexturedMeshRange(const SpriteTexture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
			size_t indexCount, size_t firstIndex, size_t count, const Float2* offset, const Color* color);
		bool drawTexturedMesh(const SpriteTexture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
			size_t indexCount, const Float2* offset, const Color* color);
		bool drawRoundRect(double x, double y, double w, double h, double radius, Color c);
		// The outline of a rounded rectangle, clockwise from the top end of the top-right arc (also for frames).
		void roundRectOutline(double x, double y, double w, double h, double radius, std::vector<Double2>& out) const;
		bool drawBoxShadow(double left, double top, double right, double bottom, Double2 offset, double blur, double spread, Color c);

		// What the flush reads.
		const SpriteVertex* vertices() const { return m_vertices.data(); }
		const uint16_t* indices() const { return m_indices.data(); }
		uint32_t vertexCount() const { return m_vertexCount; }
		uint32_t indexCount() const { return m_indexCount; }
		// Segment starts; the first is (0, 0).
		const std::vector<SpriteSegment>& segments() const { return m_segments; }
		const std::vector<SpriteCommand>& commands() const { return m_commands; }
		size_t keepAliveCount() const { return m_keepAlive.size(); }
		// Bytes the CPU arrays and lists hold now.
		uint64_t memoryBytes() const;

		// Segment counts of the circular shapes for a scaled size.
		static uint32_t SegmentCount(double scaledSize);
		static uint32_t PieSegmentCount(double scaledSize, double angle);
		static uint32_t RoundCornerPoints(double scaledSize);

	private:
		struct Reservation
		{
			SpriteVertex* v = nullptr;
			uint16_t* i = nullptr;
			uint32_t base = 0;
		};
		// Fast path: the draw fits the arrays and the open segment as they are.
		bool reserve(uint32_t vertices, uint32_t indices, Reservation& r)
		{
			if (m_vertexCount + vertices <= m_vertexLimit && m_indexCount + indices <= m_indexLimit && vertices <= kSegmentVertices)
			{
				r.v = m_vertices.data() + m_vertexCount;
				r.i = m_indices.data() + m_indexCount;
				r.base = m_vertexCount - m_segmentFirstVertex;
				m_vertexCount += vertices;
				m_indexCount += indices;
				return true;
			}
			return reserveSlow(vertices, indices, r);
		}
		bool reserveSlow(uint32_t vertices, uint32_t indices, Reservation& r);
		void updateLimits();
		// Adds to the last draw when it is of the same kind, else records the shaders and a new draw.
		void commit(SpriteShaderKind kind, uint32_t indexCount)
		{
			if (kind != m_kind)
			{
				commitSlow(kind, indexCount);
			}
			else if (SpriteCommand& last = m_commands.back(); last.type == SpriteCommandType::Draw)
			{
				last.count += indexCount;
			}
			else
			{
				append(SpriteCommandType::Draw).count = indexCount;
			}
		}
		void commitSlow(SpriteShaderKind kind, uint32_t indexCount);
		void changeTexture(uint32_t slot, const SpriteTexture& texture)
		{
			m_textures[slot] = texture.id;
			SpriteCommand& c = append(SpriteCommandType::Texture);
			c.texture.slot = slot;
			c.texture.id = texture.id;
			if (texture.keepAlive) keepAlive(texture.keepAlive);
		}
		void keepAlive(const std::shared_ptr<const void>& keep);
		// A zeroed command of the type at the end of the list.
		SpriteCommand& append(SpriteCommandType type)
		{
			SpriteCommand& c = m_commands.emplace_back();
			c.type = type;
			return c;
		}
		void recordState();
		void selectShaders(SpriteShaderKind kind);
		bool fan(Float2 centre, double rx, double ry, uint32_t n, Color c);
		bool gridMesh(const SpriteTexture& texture, const double xs[4], const double ys[4], Color c);

		std::vector<SpriteVertex> m_vertices;
		std::vector<uint16_t> m_indices;
		uint32_t m_vertexCount = 0;
		uint32_t m_indexCount = 0;
		// What the fast path may reach without growing, closing the segment or passing the frame limit.
		uint32_t m_vertexLimit = 0;
		uint32_t m_indexLimit = 0;
		uint32_t m_segmentFirstVertex = 0;
		std::vector<SpriteSegment> m_segments;
		std::vector<SpriteCommand> m_commands;
		std::vector<std::shared_ptr<const void>> m_keepAlive;

		Graphics2DState m_state;
		float m_scale = 1.0f;
		SpriteShaderKind m_kind = SpriteShaderKind::Shape;
		uint32_t m_textures[2] = { 0, 0 };
		SpriteTexture m_circle;
		SpriteTexture m_boxShadow;
		std::vector<Double2> m_scratch;
	};
}
