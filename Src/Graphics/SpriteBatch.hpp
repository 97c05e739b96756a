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
#include <cstring>
#include <memory>
#include <span>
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
		// uv: left, top, right, bottom. Inline: the per-sprite path of text and images, one reservation, four
		// vertices, six indices and, when the texture changes, two commands.
		bool drawTexturedQuad(const SpriteTexture& texture, float left, float top, float right, float bottom, const float uv[4], Color c)
		{
			Reservation r;
			if (!reserve(4, 6, r)) return false;
			const float u0 = uv[0], v0 = uv[1], u1 = uv[2], v1 = uv[3];   // read once: the stores below could alias uv
			r.v[0] = SpriteVertex{ left, top, u0, v0, c };
			r.v[1] = SpriteVertex{ right, top, u1, v0, c };
			r.v[2] = SpriteVertex{ left, bottom, u0, v1, c };
			r.v[3] = SpriteVertex{ right, bottom, u1, v1, c };
			writeQuadIndices(r);
			commitTextured(texture, 6);
			return true;
		}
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
		std::span<const SpriteCommand> commands() const { return { m_commands.data(), m_commandCount }; }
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
		// Room for the draw's vertices and indices, checked once per draw: the fast path is the draw fitting the
		// arrays and the open segment as they are; otherwise makeRoom grows the arrays or opens a segment.
		bool reserve(uint32_t vertices, uint32_t indices, Reservation& r)
		{
			if (m_vertexCount + vertices > m_vertexLimit || m_indexCount + indices > m_indexLimit || vertices > kSegmentVertices) [[unlikely]]
			{
				if (!makeRoom(vertices, indices)) return false;
			}
			r.v = m_vertices.data() + m_vertexCount;
			r.i = m_indices.data() + m_indexCount;
			r.base = m_vertexCount - m_segmentFirstVertex;
			m_vertexCount += vertices;
			m_indexCount += indices;
			return true;
		}
		// A quad's two triangles over its vertices stored as rows (top pair, bottom pair).
		static constexpr uint16_t kQuad[6] = { 0, 1, 2, 2, 1, 3 };
		static void writeQuadIndices(const Reservation& r)
		{
			for (uint32_t i = 0; i < 6; ++i) r.i[i] = static_cast<uint16_t>(r.base + kQuad[i]);
		}
		// False when the draw is larger than a segment or passes the frame limit.
		[[gnu::noinline]] bool makeRoom(uint32_t vertices, uint32_t indices);
		void updateLimits();
		// Adds to the open draw when it is of the same kind (one compare), else records the shaders if they
		// change and a new draw.
		void commit(SpriteShaderKind kind, uint32_t indexCount)
		{
			if (m_openDraw == OpenDraw(kind))
			{
				m_commands[m_commandCount - 1].count += indexCount;
			}
			else
			{
				commitSlow(kind, indexCount);
			}
		}
		[[gnu::noinline]] void commitSlow(SpriteShaderKind kind, uint32_t indexCount);
		// The draw of a textured shape: texture 0 and the sprite or font shaders. A texture change of the same
		// shader kind writes its two commands (texture, draw) at once.
		void commitTextured(const SpriteTexture& texture, uint32_t indexCount)
		{
			const SpriteShaderKind kind = texture.alphaAtlas ? SpriteShaderKind::Font : SpriteShaderKind::Sprite;
			if (texture.id == m_textures[0])
			{
				commit(kind, indexCount);
				return;
			}
			m_textures[0] = texture.id;
			keepAlive(texture.keepAlive);
			if (kind != m_kind || m_commandCount + 2 > m_commandCapacity)
			{
				writeTexture(append(SpriteCommandType::Texture), 0, texture.id);
				commitSlow(kind, indexCount);
				return;
			}
			SpriteCommand* c = m_commands.data() + m_commandCount;
			writeTexture(c[0], 0, texture.id);
			Store(c[1], indexCount, 0, SpriteCommandType::Draw);
			m_commandCount += 2;
			m_openDraw = OpenDraw(kind);
		}
		void changeTexture(uint32_t slot, const SpriteTexture& texture)
		{
			m_textures[slot] = texture.id;
			writeTexture(append(SpriteCommandType::Texture), slot, texture.id);
			keepAlive(texture.keepAlive);
		}
		static void writeTexture(SpriteCommand& c, uint32_t slot, uint32_t id)
		{
			Store(c, slot, id, SpriteCommandType::Texture);
		}
		// A whole command whose payload is two 32-bit words (the rest zero), as two 16-byte stores rather than
		// zeroes and then fields.
		static void Store(SpriteCommand& c, uint32_t first, uint32_t second, SpriteCommandType type)
		{
			using Words = uint32_t __attribute__((vector_size(16)));
			const Words low = { first, second, 0, 0 }, high = { 0, 0, uint32_t(type), 0 };
			std::memcpy(static_cast<void*>(&c), &low, 16);
			std::memcpy(reinterpret_cast<char*>(&c) + 16, &high, 16);
		}
		// Textures taking turns (a sprite and its font, two sprites) are kept once, not at every change: a
		// reference already among the last two kept costs two pointer compares and no reference count.
		void keepAlive(const std::shared_ptr<const void>& keep)
		{
			const void* p = keep.get();
			if (p != nullptr && p != m_lastKept[0] && p != m_lastKept[1]) keepAliveSlow(keep);
		}
		[[gnu::noinline]] void keepAliveSlow(const std::shared_ptr<const void>& keep);
		// A zeroed command of the type at the end of the list; it closes the open draw.
		SpriteCommand& append(SpriteCommandType type)
		{
			if (m_commandCount == m_commandCapacity) growCommands();
			m_openDraw = 0;
			SpriteCommand& c = m_commands[m_commandCount++];
			Store(c, 0, 0, type);
			return c;
		}
		[[gnu::noinline]] void growCommands();
		// The open-draw word of a shader kind: nonzero, so that 0 can mean "the last command is not a draw".
		static uint32_t OpenDraw(SpriteShaderKind kind) { return uint32_t(kind) + 1; }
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
		// Commands live in m_commands[0, m_commandCount); the vector only grows, m_commandCapacity is its size.
		std::vector<SpriteCommand> m_commands;
		uint32_t m_commandCount = 0;
		uint32_t m_commandCapacity = 0;
		// OpenDraw(kind) while the last command is a draw of the current shaders, else 0.
		uint32_t m_openDraw = 0;
		std::vector<std::shared_ptr<const void>> m_keepAlive;
		// What the last two entries of m_keepAlive point to (null where there is none).
		const void* m_lastKept[2] = { nullptr, nullptr };

		Graphics2DState m_state;
		float m_scale = 1.0f;
		SpriteShaderKind m_kind = SpriteShaderKind::Shape;
		uint32_t m_textures[2] = { 0, 0 };
		SpriteTexture m_circle;
		SpriteTexture m_boxShadow;
		std::vector<Double2> m_scratch;
	};
}
