// The 2D batch on the CPU: reservation, command recording and every shape's vertices and indices.
// Application thread only.
//   [SECTION] reservation and commands
//   [SECTION] state
//   [SECTION] quads, triangles and lines
//   [SECTION] circular shapes
//   [SECTION] line strings and polygons
//   [SECTION] textured shapes
#include "Graphics/SpriteBatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kvo
{
	namespace
	{
		constexpr double kPi = std::numbers::pi;

		bool Finite(double v) { return std::isfinite(v); }

		// Narrows to float as the last step, so the shapes can do their geometry in double. The
		// texture coordinates default to 0 for untextured shapes.
		SpriteVertex V(double x, double y, Color c, float u = 0, float v = 0)
		{
			return SpriteVertex{ static_cast<float>(x), static_cast<float>(y), u, v, c };
		}
	}

	// reset comes last because it appends commands and reads the array sizes, so the arrays must
	// already have their starting size.
	SpriteBatch::SpriteBatch()
		: m_vertices(kStartVertices), m_indices(kStartIndices), m_commands(1024), m_commandCapacity(1024)
	{
		m_segments.reserve(64);
		m_keepAlive.reserve(256);
		reset();
	}

	void SpriteBatch::setEngineTextures(SpriteTexture circle, SpriteTexture boxShadow)
	{
		m_circle = std::move(circle);
		m_boxShadow = std::move(boxShadow);
	}

	// Counts capacity, not use, so the figure does not fall after reset. The objects kept alive
	// are not included, only the pointers to them.
	uint64_t SpriteBatch::memoryBytes() const
	{
		return m_vertices.capacity() * sizeof(SpriteVertex) + m_indices.capacity() * sizeof(uint16_t)
			+ m_commands.capacity() * sizeof(SpriteCommand) + m_segments.capacity() * sizeof(SpriteSegment)
			+ m_keepAlive.capacity() * sizeof(std::shared_ptr<const void>);
	}

	// [SECTION] reservation and commands

	void SpriteBatch::recordState()
	{
		// Writes the complete state at the head of the command list. The setters record changes
		// only, so without this a new frame would lack the values carried over from the last one.
		append(SpriteCommandType::None);
		std::memcpy(append(SpriteCommandType::Transform).transform, m_state.transform, sizeof m_state.transform);
		std::memcpy(append(SpriteCommandType::ShaderParams).params, m_state.shaderParams, sizeof m_state.shaderParams);
		append(SpriteCommandType::Blend).blend = m_state.blend;
		append(SpriteCommandType::Rasterizer).word = m_state.rasterizer;
		append(SpriteCommandType::DepthStencil).word = m_state.depthStencil;
		append(SpriteCommandType::StencilReference).reference = m_state.stencilReference;
		for (uint32_t slot = 0; slot < 2; ++slot)
		{
			SpriteCommand& c = append(SpriteCommandType::Sampler);
			c.sampler.slot = slot;
			c.sampler.state = m_state.sampler[slot];
		}
		append(SpriteCommandType::Shaders).kind = m_kind;
		for (uint32_t slot = 0; slot < 2; ++slot)
		{
			SpriteCommand& c = append(SpriteCommandType::Texture);
			c.texture.slot = slot;
			// Both texture slots start at ID 0, in step with the m_textures entries that reset
			// clears.
			c.texture.id = 0;
		}
		// Opens the first segment; makeRoom appends the same command for each later one, so these
		// commands stand in the order of m_segments.
		append(SpriteCommandType::UploadSegment);
	}

	// Starts a new frame. Counters, segments and kept references are emptied, but m_state, m_kind
	// and the grown arrays stay, so state set in one frame still holds in the next. The first
	// segment must exist before updateLimits reads it, and the counters must be zero before
	// recordState appends.
	void SpriteBatch::reset()
	{
		m_commandCount = 0;
		m_openDraw = 0;
		m_keepAlive.clear();
		m_keepAlive.push_back(nullptr);   // the null texture needs no keeping
		m_lastKept[0] = m_lastKept[1] = nullptr;
		m_textures[0] = m_textures[1] = 0;
		m_vertexCount = m_indexCount = 0;
		m_segments.clear();
		m_segments.push_back({});
		updateLimits();
		recordState();
	}

	// Sets the absolute vertex and index counts up to which the current segment can be filled. The
	// vertex limit is the smallest of array size, segment end and frame cap; indices have no frame
	// cap. It must run again whenever an array grows or a segment opens.
	void SpriteBatch::updateLimits()
	{
		const SpriteSegment& segment = m_segments.back();
		m_segmentFirstVertex = segment.firstVertex;
		m_vertexLimit = std::min({ uint32_t(m_vertices.size()), segment.firstVertex + kSegmentVertices, kFrameVertices });
		m_indexLimit = std::min(uint32_t(m_indices.size()), segment.firstIndex + kSegmentIndices);
	}

	// Makes space for v vertices and k indices that stay together in one segment. A request larger
	// than a segment, or one that would pass the frame's vertex cap, is refused before anything
	// has changed.
	bool SpriteBatch::makeRoom(const uint32_t v, const uint32_t k)
	{
		if (v > kSegmentVertices || k > kSegmentIndices || m_vertexCount + v > kFrameVertices)
		{
			return false;
		}
		if (m_vertexCount + v > m_vertices.size())
		{
			size_t size = m_vertices.size();
			while (size < m_vertexCount + v) size *= 2;
			// resize may move the array, so pointers taken into it earlier are no longer valid
			// afterwards. The same holds for the indices below.
			m_vertices.resize(size);
		}
		if (m_indexCount + k > m_indices.size())
		{
			size_t size = m_indices.size();
			while (size < m_indexCount + k) size *= 2;
			m_indices.resize(size);
		}
		const SpriteSegment& segment = m_segments.back();
		// A shape that does not fit in the rest of the segment starts a new one at the current
		// counts instead of being split, so a segment may end before it is full.
		if (m_vertexCount - segment.firstVertex + v > kSegmentVertices || m_indexCount - segment.firstIndex + k > kSegmentIndices)
		{
			// push_back may move the segments and leave the reference above dangling; updateLimits
			// therefore fetches the last segment anew.
			m_segments.push_back({ m_vertexCount, m_indexCount });
			append(SpriteCommandType::UploadSegment);
		}
		updateLimits();
		return true;
	}

	// Appends the command even when the kind is the current one; setDepthStencilState relies on
	// that to have the shaders chosen again.
	void SpriteBatch::selectShaders(const SpriteShaderKind kind)
	{
		m_kind = kind;
		append(SpriteCommandType::Shaders).kind = kind;
	}

	// Doubling moves the commands, so a reference to one must be filled in before another command
	// is appended.
	void SpriteBatch::growCommands()
	{
		m_commands.resize(m_commands.size() * 2);
		m_commandCapacity = uint32_t(m_commands.size());
	}

	// Reached when the last command is not a draw of this kind: the shaders change, or a state or texture
	// command closed the draw.
	void SpriteBatch::commitSlow(const SpriteShaderKind kind, const uint32_t indexCount)
	{
		// The shader command has to stand before the draw that uses it. When only a state or
		// texture change closed the draw, the shaders are still right and a new draw is enough.
		if (kind != m_kind)
		{
			selectShaders(kind);
		}
		append(SpriteCommandType::Draw).count = indexCount;
		m_openDraw = OpenDraw(kind);
	}

	// [SECTION] state

	void SpriteBatch::setTransform(const float m[6])
	{
		// Here as in the other setters, an unchanged value appends nothing, so it does not close
		// the open draw. The comparison is by bytes: 0 and -0 count as different, which costs one
		// extra command and no more.
		if (std::memcmp(m, m_state.transform, sizeof m_state.transform) == 0)
		{
			return;
		}
		std::memcpy(m_state.transform, m, sizeof m_state.transform);
		std::memcpy(append(SpriteCommandType::Transform).transform, m, sizeof m_state.transform);
		// Length of the transformed diagonal (1, 1) over the square root of two, as one average
		// scale for choosing segment counts. The identity gives 1, a uniform scale of 2 gives 2,
		// and 3 by 1 gives sqrt(10) / sqrt(2), about 2.24. The translation plays no part.
		m_scale = static_cast<float>(std::hypot(double(m[0]) + m[2], double(m[1]) + m[3]) / std::numbers::sqrt2);
	}

	void SpriteBatch::setShaderParams(const float p[4])
	{
		if (std::memcmp(p, m_state.shaderParams, sizeof m_state.shaderParams) == 0)
		{
			return;
		}
		std::memcpy(m_state.shaderParams, p, sizeof m_state.shaderParams);
		std::memcpy(append(SpriteCommandType::ShaderParams).params, p, sizeof m_state.shaderParams);
	}

	void SpriteBatch::setBlendState(const uint32_t packed)
	{
		if (packed != m_state.blend)
		{
			m_state.blend = packed;
			append(SpriteCommandType::Blend).blend = packed;
		}
	}

	void SpriteBatch::setRasterizerState(const uint64_t packed)
	{
		if (packed != m_state.rasterizer)
		{
			m_state.rasterizer = packed;
			append(SpriteCommandType::Rasterizer).word = packed;
		}
	}

	void SpriteBatch::setDepthStencilState(const uint64_t packed)
	{
		if (packed == m_state.depthStencil)
		{
			return;
		}
		// The mode sits in bits 36 to 39 of the packed word; 0x3000000000, for example, has mode
		// 3.
		const auto mode = [](uint64_t w) { return (w >> 36) & 0xF; };
		// Compared before m_state is overwritten, since the old mode is gone after that.
		const bool modeChanged = mode(packed) != mode(m_state.depthStencil);
		m_state.depthStencil = packed;
		append(SpriteCommandType::DepthStencil).word = packed;
		if (modeChanged)
		{
			selectShaders(m_kind);   // the stencil variants follow the mode
		}
	}

	void SpriteBatch::setStencilReference(const uint8_t reference)
	{
		if (reference != m_state.stencilReference)
		{
			m_state.stencilReference = reference;
			append(SpriteCommandType::StencilReference).reference = reference;
		}
	}

	void SpriteBatch::setSamplerState(uint32_t slot, const uint64_t packed)
	{
		// Keeps the slot inside the two-entry array: 2 becomes 0 and 3 becomes 1.
		slot &= 1;
		if (packed != m_state.sampler[slot])
		{
			m_state.sampler[slot] = packed;
			SpriteCommand& c = append(SpriteCommandType::Sampler);
			c.sampler.slot = slot;
			c.sampler.state = packed;
		}
	}

	// Holds a shared reference until the next reset, so what the recorded commands use outlives
	// the caller's own pointer. The two latest raw pointers are remembered beside it, the older
	// one shifted before the new one is stored.
	void SpriteBatch::keepAliveSlow(const std::shared_ptr<const void>& keep)
	{
		m_keepAlive.push_back(keep);
		m_lastKept[1] = m_lastKept[0];
		m_lastKept[0] = keep.get();
	}

	// Goes through the single setters, so only the fields that differ add commands and m_scale
	// follows the transform.
	void SpriteBatch::set2DState(const Graphics2DState& state)
	{
		setTransform(state.transform);
		setShaderParams(state.shaderParams);
		setBlendState(state.blend);
		setRasterizerState(state.rasterizer);
		setDepthStencilState(state.depthStencil);
		setSamplerState(0, state.sampler[0]);
		setSamplerState(1, state.sampler[1]);
		setStencilReference(state.stencilReference);
	}

	// [SECTION] quads, triangles and lines

	bool SpriteBatch::drawTriangleColors(Double2 p0, Double2 p1, Double2 p2, Color c0, Color c1, Color c2)
	{
		// The pattern of the shapes below: reserve space, write vertices, write indices raised by
		// r.base, then commit the index count under a shader kind. When the reservation fails,
		// nothing is drawn and the caller gets false.
		Reservation r;
		if (!reserve(3, 3, r)) return false;
		r.v[0] = V(p0.x, p0.y, c0);
		r.v[1] = V(p1.x, p1.y, c1);
		r.v[2] = V(p2.x, p2.y, c2);
		for (uint32_t i = 0; i < 3; ++i) r.i[i] = static_cast<uint16_t>(r.base + i);
		commit(SpriteShaderKind::Shape, 3);
		return true;
	}

	bool SpriteBatch::drawTriangle(Double2 p0, Double2 p1, Double2 p2, Color c)
	{
		return drawTriangleColors(p0, p1, p2, c, c, c);
	}

	bool SpriteBatch::drawQuadColors(const Float2 p[4], const Color colors[4])
	{
		Reservation r;
		if (!reserve(4, 6, r)) return false;
		// Vertices p0, p1, p3, p2 so that the quad's indices make two triangles.
		r.v[0] = V(p[0].x, p[0].y, colors[0]);
		r.v[1] = V(p[1].x, p[1].y, colors[1]);
		r.v[2] = V(p[3].x, p[3].y, colors[3]);
		r.v[3] = V(p[2].x, p[2].y, colors[2]);
		writeQuadIndices(r);
		commit(SpriteShaderKind::Shape, 6);
		return true;
	}

	bool SpriteBatch::drawQuad(const Float2 p[4], Color c)
	{
		const Color colors[4] = { c, c, c, c };
		return drawQuadColors(p, colors);
	}

	bool SpriteBatch::drawRectColors(float left, float top, float right, float bottom, const Color colors[4])
	{
		// Corners run clockwise from the top left, and the colours follow the same order: top
		// left, top right, bottom right, bottom left.
		const Float2 p[4] = { { left, top }, { right, top }, { right, bottom }, { left, bottom } };
		return drawQuadColors(p, colors);
	}

	bool SpriteBatch::drawRect(float left, float top, float right, float bottom, Color c)
	{
		Reservation r;
		if (!reserve(4, 6, r)) return false;
		// Written straight in the order writeQuadIndices expects, row by row, so the swap of the
		// last two corners in drawQuadColors is not needed.
		r.v[0] = SpriteVertex{ left, top, 0, 0, c };
		r.v[1] = SpriteVertex{ right, top, 0, 0, c };
		r.v[2] = SpriteVertex{ left, bottom, 0, 0, c };
		r.v[3] = SpriteVertex{ right, bottom, 0, 0, c };
		writeQuadIndices(r);
		commit(SpriteShaderKind::Shape, 6);
		return true;
	}

	// The rectangle given is the inner edge and the frame grows outwards by t: with left 10 and t
	// 2 the outer edge lies at 8.
	bool SpriteBatch::drawRectFrame(float left, float top, float right, float bottom, float t, Color c)
	{
		// Even vertices are outer corners, odd ones inner. Each group of six indices makes one
		// side from two triangles, in the order left, top, right, bottom; the sides share their
		// corner vertices, so they meet in a mitre without overlapping.
		static constexpr uint16_t kFrame[24] = { 0, 1, 2, 3, 2, 1, 0, 4, 1, 5, 1, 4, 5, 4, 7, 6, 7, 4, 3, 7, 2, 6, 2, 7 };
		Reservation r;
		if (!reserve(8, 24, r)) return false;
		r.v[0] = V(left - t, top - t, c);
		r.v[1] = V(left, top, c);
		r.v[2] = V(left - t, bottom + t, c);
		r.v[3] = V(left, bottom, c);
		r.v[4] = V(right + t, top - t, c);
		r.v[5] = V(right, top, c);
		r.v[6] = V(right + t, bottom + t, c);
		r.v[7] = V(right, bottom, c);
		for (uint32_t i = 0; i < 24; ++i) r.i[i] = static_cast<uint16_t>(r.base + kFrame[i]);
		commit(SpriteShaderKind::Shape, 24);
		return true;
	}

	// Draws the line as a rectangle that reaches half the thickness past both ends. From (0, 0) to
	// (10, 0) with thickness 2 the corners are (-1, -1), (-1, 1), (11, -1) and (11, 1).
	bool SpriteBatch::drawLine(Float2 begin, Float2 end, float thickness, Color beginColor, Color endColor)
	{
		const double dx = double(end.x) - begin.x, dy = double(end.y) - begin.y;
		const double length = std::hypot(dx, dy);
		// Coinciding ends have no direction and cover no pixel; non-finite ends have nowhere to go.
		if (!(length > 0) || !Finite(length) || !Finite(thickness))
		{
			return false;
		}
		const double ux = dx / length, uy = dy / length;
		const double s = thickness * 0.5;
		// The direction turned by a quarter; it has length 1 like the direction, so multiplying by
		// s gives half the thickness.
		const double nx = uy, ny = -ux;
		Reservation r;
		if (!reserve(4, 6, r)) return false;
		r.v[0] = V(begin.x - ux * s + nx * s, begin.y - uy * s + ny * s, beginColor);
		r.v[1] = V(begin.x - ux * s - nx * s, begin.y - uy * s - ny * s, beginColor);
		r.v[2] = V(end.x + ux * s + nx * s, end.y + uy * s + ny * s, endColor);
		r.v[3] = V(end.x + ux * s - nx * s, end.y + uy * s - ny * s, endColor);
		writeQuadIndices(r);
		commit(SpriteShaderKind::Shape, 6);
		return true;
	}

	// [SECTION] circular shapes

	uint32_t SpriteBatch::SegmentCount(const double x)
	{
		// x is a radius in scaled units. Small shapes use fixed steps, larger ones grow slowly:
		// 100 gives 40.5, cut to 40, and from about 1054 on the cap of 255 holds.
		if (!(x > 1)) return 4;   // also NaN
		if (x <= 6) return 7;
		if (x <= 8) return 11;
		return static_cast<uint32_t>(std::min(x * 0.225 + 18, 255.0));
	}

	uint32_t SpriteBatch::PieSegmentCount(const double x, const double angle)
	{
		// The share is measured against half a turn, so an angle of pi or more already gets the
		// full count. With x = 100 a quarter turn gets 40 * 0.5 = 20 points. The floor of 3 leaves
		// at least two triangles and keeps drawPie's division by n - 1 valid.
		const double share = std::min(std::fabs(angle) / kPi, 1.0);
		return std::max<uint32_t>(static_cast<uint32_t>(SegmentCount(x) * share), 3);
	}

	// Points on one quarter arc, both ends included; s = 22 gives 10.4, cut to 10. The minimum of
	// 3 keeps the division by n - 1 in roundRectOutline away from zero.
	uint32_t SpriteBatch::RoundCornerPoints(const double s)
	{
		if (!(s > 1)) return 3;
		if (s <= 6) return 5;
		if (s <= 12) return 8;
		return static_cast<uint32_t>(std::min(s * 0.2 + 6, 64.0));
	}

	// Builds an ellipse from a centre vertex and n rim vertices, with one triangle per rim step.
	// Subtracting the sine makes positive angles point up, as y grows downwards.
	bool SpriteBatch::fan(Float2 centre, double rx, double ry, uint32_t n, Color c)
	{
		Reservation r;
		if (!reserve(n + 1, n * 3, r)) return false;
		r.v[0] = V(centre.x, centre.y, c);
		for (uint32_t k = 0; k < n; ++k)
		{
			const double a = k * 2 * kPi / n;
			r.v[k + 1] = V(centre.x + std::cos(a) * rx, centre.y - std::sin(a) * ry, c);
			r.i[k * 3 + 0] = static_cast<uint16_t>(r.base + k + 1);
			r.i[k * 3 + 1] = static_cast<uint16_t>(r.base);
			// The modulo joins the last triangle to the first rim vertex: with n = 18 and k = 17
			// it gives (18 % 18) + 1 = 1.
			r.i[k * 3 + 2] = static_cast<uint16_t>(r.base + (k + 1) % n + 1);
		}
		commit(SpriteShaderKind::Shape, n * 3);
		return true;
	}

	// Same slope as SegmentCount but without its small steps, so even a tiny filled circle has 18
	// sides. A scaled radius of 20 gives 22.5, cut to 22.
	static uint32_t FanCount(const double scaled)
	{
		return static_cast<uint32_t>(std::min(scaled * 0.225 + 18, 255.0));
	}

	bool SpriteBatch::drawCircle(Float2 centre, float radius, bool mayUseTexture, Color c)
	{
		const double r = std::fabs(double(radius));
		if (!Finite(r) || !Finite(centre.x) || !Finite(centre.y)) return false;
		// The size after the transform decides: small circles become one quad with the circle
		// texture, larger ones a fan of triangles. The same circle can switch between the two when
		// the transform changes.
		if (mayUseTexture && m_scale * r <= kTextureThreshold)
		{
			const float uv[4] = { 0, 0, 1, 1 };
			return drawTexturedQuad(m_circle, static_cast<float>(centre.x - r), static_cast<float>(centre.y - r),
				static_cast<float>(centre.x + r), static_cast<float>(centre.y + r), uv, c);
		}
		return fan(centre, radius, radius, FanCount(m_scale * r), c);
	}

	bool SpriteBatch::drawEllipse(Float2 centre, float rx, float ry, Color c)
	{
		// The longer radius sets the number of sides, so a flat ellipse stays smooth along its
		// long axis.
		const double size = std::max(std::fabs(double(rx)), std::fabs(double(ry)));
		if (!Finite(size)) return false;
		return fan(centre, rx, ry, FanCount(m_scale * size), c);
	}

	// rx and ry are the inner radii and the outer ones are larger by t. Vertices lie in pairs,
	// inner then outer, and each pair is joined to the next by a quad.
	bool SpriteBatch::drawEllipseFrame(Float2 centre, float rx, float ry, float t, Color c)
	{
		const double size = std::max(std::fabs(double(rx) + t), std::fabs(double(ry) + t));
		if (!Finite(size)) return false;
		const uint32_t n = SegmentCount(m_scale * size);
		Reservation r;
		if (!reserve(2 * n, 6 * n, r)) return false;
		for (uint32_t k = 0; k < n; ++k)
		{
			const double a = (double(k) - 1) * 2 * kPi / n;
			const double ca = std::cos(a), sa = std::sin(a);
			r.v[2 * k] = V(centre.x + ca * rx, centre.y - sa * ry, c);
			r.v[2 * k + 1] = V(centre.x + ca * (double(rx) + t), centre.y - sa * (double(ry) + t), c);
			// Wrapping at 2 * n closes the ring: with n = 4 the last pair starts at 6, and an
			// offset of 2 from there becomes vertex 0.
			for (uint32_t i = 0; i < 6; ++i) r.i[6 * k + i] = static_cast<uint16_t>(r.base + (kQuad[i] + 2 * k) % (2 * n));
		}
		commit(SpriteShaderKind::Shape, 6 * n);
		return true;
	}

	bool SpriteBatch::drawCircleFrame(Float2 centre, float innerRadius, float t, Color c)
	{
		return drawEllipseFrame(centre, innerRadius, innerRadius, t, c);
	}

	// Angles start at the top and run clockwise for positive values. The strip has n pairs but
	// only n - 1 quads, because an arc's two ends are not joined.
	bool SpriteBatch::drawArc(Float2 centre, float innerRadius, float startAngle, float angle, float t, Color c)
	{
		// More than a full turn is cut to one, and this includes an infinite angle. NaN passes
		// through clamp and is caught by the test below.
		const double phi = std::clamp(double(angle), -2 * kPi, 2 * kPi);
		const double outer = double(innerRadius) + t;
		if (!Finite(outer) || !Finite(phi) || !Finite(startAngle) || phi == 0) return false;
		const uint32_t n = SegmentCount(m_scale * std::fabs(outer));
		Reservation r;
		if (!reserve(2 * n, 6 * (n - 1), r)) return false;
		for (uint32_t i = 0; i < n; ++i)
		{
			// Runs from the arc's end back to its start. With startAngle 0 and phi = pi / 2, the
			// first point has a = 0, at the right, and the last a = pi / 2, at the top. n is at
			// least 4, so the divisor is not zero.
			const double a = kPi / 2 - startAngle - phi + i * phi / (n - 1);
			const double ca = std::cos(a), sa = std::sin(a);
			r.v[2 * i] = V(centre.x + ca * innerRadius, centre.y - sa * innerRadius, c);
			r.v[2 * i + 1] = V(centre.x + ca * outer, centre.y - sa * outer, c);
		}
		for (uint32_t k = 0; k + 1 < n; ++k)
		{
			for (uint32_t i = 0; i < 6; ++i) r.i[6 * k + i] = static_cast<uint16_t>(r.base + kQuad[i] + 2 * k);
		}
		commit(SpriteShaderKind::Shape, 6 * (n - 1));
		return true;
	}

	// Same angles as drawArc, but a fan around the centre: n rim points give n - 1 triangles, and
	// the gap between last and first stays open.
	bool SpriteBatch::drawPie(Float2 centre, float radius, float startAngle, float angle, Color c)
	{
		const double phi = std::clamp(double(angle), -2 * kPi, 2 * kPi);
		if (!Finite(radius) || !Finite(phi) || !Finite(startAngle) || phi == 0) return false;
		const uint32_t n = PieSegmentCount(m_scale * std::fabs(double(radius)), phi);
		Reservation r;
		if (!reserve(n + 1, 3 * (n - 1), r)) return false;
		r.v[0] = V(centre.x, centre.y, c);
		for (uint32_t i = 0; i < n; ++i)
		{
			const double a = kPi / 2 - startAngle - phi + i * phi / (n - 1);
			r.v[i + 1] = V(centre.x + std::cos(a) * radius, centre.y - std::sin(a) * radius, c);
		}
		for (uint32_t k = 0; k + 1 < n; ++k)
		{
			r.i[3 * k + 0] = static_cast<uint16_t>(r.base);
			r.i[3 * k + 1] = static_cast<uint16_t>(r.base + k + 1);
			r.i[3 * k + 2] = static_cast<uint16_t>(r.base + k + 2);
		}
		commit(SpriteShaderKind::Shape, 3 * (n - 1));
		return true;
	}

	// [SECTION] line strings and polygons

	bool SpriteBatch::drawLineString(const Double2* points, size_t count, const Double2* offset, float thickness, Color c, bool closed)
	{
		if (points == nullptr || count < 2 || !Finite(thickness)) return false;
		// Compared with a squared distance, so at scale 1 points less than 0.1 apart merge, and at
		// scale 4 points less than 0.05 apart. Such neighbours would give segments with no
		// reliable direction.
		const double eps = 0.01 / m_scale;
		const auto close = [eps](const Double2& a, const Double2& b) {
			const double dx = a.x - b.x, dy = a.y - b.y;
			return !(dx * dx + dy * dy >= eps);   // NaN counts as close and drops the point
		};
		std::vector<Double2>& kept = m_scratch;
		kept.clear();
		// A first point that is not finite rejects the whole call, while later ones are just left
		// out. kept therefore has a last element for the loop to compare with.
		if (!Finite(points[0].x) || !Finite(points[0].y)) return false;
		kept.push_back(points[0]);
		for (size_t i = 1; i < count; ++i)
		{
			const bool prevFinite = Finite(points[i - 1].x) && Finite(points[i - 1].y);
			// A point must be away from its predecessor in the input and from the last one kept.
			// The first test is skipped after a predecessor that is not finite, since there is no
			// distance to it.
			if ((!prevFinite || !close(points[i], points[i - 1])) && Finite(points[i].x) && Finite(points[i].y) && !close(points[i], kept.back()))
			{
				kept.push_back(points[i]);
			}
		}
		// A closed line whose last point repeats the first would have a closing segment without
		// length, and dir would divide by zero.
		if (closed && kept.size() > 1 && close(kept.back(), kept.front()))
		{
			kept.pop_back();
		}
		const size_t m = kept.size();
		if (m < 2) return false;

		// Each point gets one or two (offset normal) pairs: two at a sharp fold, where a mitre would spike.
		struct Join { Double2 p; double ox, oy; };
		thread_local std::vector<Join> joins;
		joins.clear();
		const double h = thickness * 0.5;
		const auto dir = [](const Double2& a, const Double2& b) {
			const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
			return Double2{ dx / l, dy / l };
		};
		for (size_t i = 0; i < m; ++i)
		{
			const bool hasPrev = closed || i > 0;
			const bool hasNext = closed || i + 1 < m;
			const Double2& p = kept[i];
			// Neighbours wrap around, so in a closed line point 0 has point m - 1 before it. The
			// missing side of an open end stays zero and is not used.
			const Double2 d0 = hasPrev ? dir(kept[(i + m - 1) % m], p) : Double2{};
			const Double2 d1 = hasNext ? dir(p, kept[(i + 1) % m]) : Double2{};
			const Double2 n0{ d0.y, -d0.x }, n1{ d1.y, -d1.x };
			// An open end has one normal only and is cut off square at the point, without the
			// extra half thickness that drawLine adds.
			if (!hasPrev || !hasNext)
			{
				const Double2 n = hasPrev ? n0 : n1;
				joins.push_back({ p, n.x * h, n.y * h });
				continue;
			}
			// Straight on gives -1, a right angle 0 and a full reversal 1. The limit of 0.55 below
			// is an angle of about 57 degrees between the two arms; anything sharper is a fold.
			const double fold = -(d0.x * d1.x + d0.y * d1.y);   // cosine between the ways back and on
			Double2 mid{ n0.x + n1.x, n0.y + n1.y };
			const double ml = std::hypot(mid.x, mid.y);
			if (fold > 0.55 || !(ml > 1e-9))
			{
				joins.push_back({ p, n0.x * h, n0.y * h });
				// The second pair sits at the same point with the next segment's normal. The quad
				// between the two pairs fills the corner as a bevel.
				joins.push_back({ p, n1.x * h, n1.y * h });
				continue;
			}
			mid = { mid.x / ml, mid.y / ml };
			const double cosine = mid.x * n0.x + mid.y * n0.y;
			// Dividing by the cosine keeps both segments at full width. At a right angle with h =
			// 1 the cosine is 0.707, so the offset is 1.414 long, 1 along each axis. At the fold
			// limit the cosine is about 0.47, which holds the mitre to roughly 2.1 * h.
			joins.push_back({ p, mid.x * h / cosine, mid.y * h / cosine });
		}
		const size_t points2 = joins.size();
		// Counted in joins, not input points, so the bevel quads are included: three joins make
		// two quads when open and three when closed.
		const size_t segments = closed ? points2 : points2 - 1;
		// Tested in size_t before the casts below narrow the counts. A line string too long for a
		// segment is dropped whole.
		if (2 * points2 > kSegmentVertices) return false;
		Reservation r;
		if (!reserve(static_cast<uint32_t>(2 * points2), static_cast<uint32_t>(6 * segments), r)) return false;
		const double ox = offset ? offset->x : 0.0, oy = offset ? offset->y : 0.0;
		for (size_t i = 0; i < points2; ++i)
		{
			const Join& j = joins[i];
			r.v[2 * i] = V(j.p.x + ox + j.ox, j.p.y + oy + j.oy, c);
			r.v[2 * i + 1] = V(j.p.x + ox - j.ox, j.p.y + oy - j.oy, c);
		}
		for (size_t k = 0; k < segments; ++k)
		{
			// The modulo matters for the closing quad of a closed line only, where the last pair
			// connects back to the first.
			for (uint32_t i = 0; i < 6; ++i) r.i[6 * k + i] = static_cast<uint16_t>(r.base + (kQuad[i] + 2 * k) % (2 * points2));
		}
		commit(SpriteShaderKind::Shape, static_cast<uint32_t>(6 * segments));
		return true;
	}

	// An empty index list passes as true, so the callers test for a zero count themselves.
	template <class P>
	static bool IndicesInside(const uint16_t* indices, size_t indexCount, size_t vertexCount)
	{
		for (size_t i = 0; i < indexCount; ++i)
		{
			if (indices[i] >= vertexCount) return false;
		}
		return true;
	}

	bool SpriteBatch::drawPolygon(const Float2* vertices, size_t vertexCount, const Float2* offset, const uint16_t* indices, size_t indexCount, Color c)
	{
		// Indices past the vertices would read whatever the GPU buffer holds there: the polygon is dropped.
		if (vertexCount == 0 || indexCount == 0 || !IndicesInside<Float2>(indices, indexCount, vertexCount)) return false;
		// Sizes are limited while still size_t; the casts to 32 bits below then cannot cut off a
		// larger value.
		if (vertexCount > kSegmentVertices || indexCount > kSegmentIndices) return false;
		Reservation r;
		if (!reserve(static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(indexCount), r)) return false;
		const float ox = offset ? offset->x : 0.0f, oy = offset ? offset->y : 0.0f;
		for (size_t i = 0; i < vertexCount; ++i) r.v[i] = SpriteVertex{ vertices[i].x + ox, vertices[i].y + oy, 0, 0, c };
		for (size_t i = 0; i < indexCount; ++i) r.i[i] = static_cast<uint16_t>(r.base + indices[i]);
		commit(SpriteShaderKind::Shape, static_cast<uint32_t>(indexCount));
		return true;
	}

	bool SpriteBatch::drawPolygonD(const Double2* vertices, size_t vertexCount, const Double2* offset, const uint16_t* indices, size_t indexCount, Color c)
	{
		if (vertexCount == 0 || indexCount == 0 || !IndicesInside<Double2>(indices, indexCount, vertexCount)) return false;
		if (vertexCount > kSegmentVertices || indexCount > kSegmentIndices) return false;
		Reservation r;
		if (!reserve(static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(indexCount), r)) return false;
		const double ox = offset ? offset->x : 0.0, oy = offset ? offset->y : 0.0;
		// The offset is added in double, before V narrows. 16777217 with an offset of -16777216
		// gives 1 here, while in float the point would first round to 16777216 and give 0.
		for (size_t i = 0; i < vertexCount; ++i) r.v[i] = V(vertices[i].x + ox, vertices[i].y + oy, c);
		for (size_t i = 0; i < indexCount; ++i) r.i[i] = static_cast<uint16_t>(r.base + indices[i]);
		commit(SpriteShaderKind::Shape, static_cast<uint32_t>(indexCount));
		return true;
	}

	// Lists the outline clockwise from the upper end of the top right corner, one quarter arc per
	// corner. The straight sides arise between the arcs and get no points of their own. A radius
	// or size that is not positive leaves the list empty.
	void SpriteBatch::roundRectOutline(double x, double y, double w, double h, double radius, std::vector<Double2>& out) const
	{
		out.clear();
		// The radius is held to half of each side, so opposite arcs can touch but not cross.
		const double c = std::min({ w / 2, h / 2, radius });
		if (!(c > 0)) return;
		const uint32_t n = RoundCornerPoints(m_scale * c);
		// At the clamp the arcs meet and the straight part between them vanishes. A 100 by 40
		// rectangle with radius 30 gets c = 20: its left and right sides have no length, its top
		// and bottom do.
		const bool noTopBottom = c >= w / 2;
		const bool noSides = c >= h / 2;
		const Double2 centres[4] = { { x + w - c, y + c }, { x + w - c, y + h - c }, { x + c, y + h - c }, { x + c, y + c } };
		for (uint32_t arc = 0; arc < 4; ++arc)
		{
			// Screen angle from the arc's start, running clockwise on screen (decreasing a).
			const double a0 = kPi / 2 - arc * kPi / 2;
			// Skip a first point the previous arc already ended on.
			const bool skipFirst = (arc == 1 && noSides) || (arc == 2 && noTopBottom) || (arc == 3 && noSides);
			// The last arc's end is the first arc's start when the top side has no length.
			const bool skipLast = arc == 3 && noTopBottom;
			// Leaves out points that would coincide. When both kinds of side vanish, as in a
			// circle, n = 10 gives 10 + 9 + 9 + 8 = 36 points instead of 40.
			for (uint32_t i = skipFirst ? 1 : 0; i < (skipLast ? n - 1 : n); ++i)
			{
				const double a = a0 - i * (kPi / 2) / (n - 1);
				out.push_back({ centres[arc].x + std::cos(a) * c, centres[arc].y - std::sin(a) * c });
			}
		}
	}

	bool SpriteBatch::drawRoundRect(double x, double y, double w, double h, double radius, Color c)
	{
		if (!Finite(x) || !Finite(y) || !Finite(w) || !Finite(h) || !Finite(radius)) return false;
		// The radius as given is tested, before it is limited to half the size. Small corners come
		// from the circle texture, larger ones from real geometry.
		if (m_scale * radius <= kTextureThreshold)
		{
			// A radius of zero or less gives cs = 0: the corner cells lose their area and the
			// middle cell alone covers the rectangle.
			const double cs = std::max(0.0, std::min({ w / 2, h / 2, radius }));
			const double xs[4] = { x, x + cs, x + w - cs, x + w };
			const double ys[4] = { y, y + cs, y + h - cs, y + h };
			return gridMesh(m_circle, xs, ys, c);
		}
		std::vector<Double2> outline;
		roundRectOutline(x, y, w, h, radius, outline);
		if (outline.size() < 3) return false;
		thread_local std::vector<uint16_t> indices;
		indices.clear();
		// The outline is convex, so a fan from point 0 covers it: 36 points make 34 triangles.
		// With at most 64 points per corner the indices stay within 16 bits.
		for (size_t k = 1; k + 1 < outline.size(); ++k)
		{
			indices.insert(indices.end(), { 0, static_cast<uint16_t>(k), static_cast<uint16_t>(k + 1) });
		}
		return drawPolygonD(outline.data(), outline.size(), nullptr, indices.data(), indices.size(), c);
	}

	bool SpriteBatch::drawBoxShadow(double left, double top, double right, double bottom, Double2 offset, double blur, double spread, Color c)
	{
		if (!(blur >= 0) || !Finite(blur) || !Finite(spread)) return false;
		// Half the blur lies outside the spread box. A box from 0 to 100 with blur 10 and spread 2
		// grows by 7 to -7 and 107, and its corner cells, as wide as the blur, end at 3 and 97.
		const double grow = blur / 2 + spread;
		const double l = left + offset.x - grow, t = top + offset.y - grow;
		const double r = right + offset.x + grow, b = bottom + offset.y + grow;
		const double cs = std::max(0.0, std::min({ (r - l) / 2, (b - t) / 2, blur }));
		const double xs[4] = { l, l + cs, r - cs, r };
		const double ys[4] = { t, t + cs, b - cs, b };
		return gridMesh(m_boxShadow, xs, ys, c);
	}

	// [SECTION] textured shapes

	bool SpriteBatch::gridMesh(const SpriteTexture& texture, const double xs[4], const double ys[4], Color c)
	{
		// The repeated 0.5 splits the texture into four quarters for the corner cells. Cells
		// between them have no extent in the texture along that axis, so they stretch its middle
		// line, and the centre cell takes the middle point alone.
		static constexpr float kUV[4] = { 0, 0.5f, 0.5f, 1 };
		SpriteVertex v[16];
		for (uint32_t row = 0; row < 4; ++row)
		{
			for (uint32_t col = 0; col < 4; ++col)
			{
				v[row * 4 + col] = V(xs[col], ys[row], c, kUV[col], kUV[row]);
			}
		}
		uint16_t idx[54];
		for (uint32_t row = 0; row < 3; ++row)
		{
			for (uint32_t col = 0; col < 3; ++col)
			{
				static constexpr uint16_t kCell[6] = { 0, 1, 4, 4, 1, 5 };
				// Four vertices make a row, so a cell starts at col + row * 4. Row 1, column 2
				// adds 6 and gives 6, 7, 10, 10, 7, 11, stored from position 30.
				for (uint32_t i = 0; i < 6; ++i) idx[(row * 3 + col) * 6 + i] = static_cast<uint16_t>(kCell[i] + col + row * 4);
			}
		}
		return drawTexturedMesh(texture, v, 16, idx, 54, nullptr, nullptr);
	}

	bool SpriteBatch::drawTexturedQuadCorners(const SpriteTexture& texture, const Float2 p[4], const float uv[4], Color c)
	{
		Reservation r;
		if (!reserve(4, 6, r)) return false;
		// uv holds left, top, right, bottom. The corners come in order around the quad, so p[3]
		// and p[2] change places as in drawQuadColors.
		r.v[0] = SpriteVertex{ p[0].x, p[0].y, uv[0], uv[1], c };
		r.v[1] = SpriteVertex{ p[1].x, p[1].y, uv[2], uv[1], c };
		r.v[2] = SpriteVertex{ p[3].x, p[3].y, uv[0], uv[3], c };
		r.v[3] = SpriteVertex{ p[2].x, p[2].y, uv[2], uv[3], c };
		writeQuadIndices(r);
		commitTextured(texture, 6);
		return true;
	}

	bool SpriteBatch::drawTexturedMeshRange(const SpriteTexture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
		size_t indexCount, size_t firstIndex, size_t count, const Float2* offset, const Color* color)
	{
		if (vertexCount == 0 || firstIndex >= indexCount) return false;
		// The test above guarantees firstIndex < indexCount, so the subtraction cannot wrap. With
		// 12 indices, a start of 6 and a count of 100, six are drawn.
		count = std::min(count, indexCount - firstIndex);
		// Only the indices in the range are checked, as the others are not drawn. All vertices are
		// still copied, whatever part of them the range uses.
		if (count == 0 || !IndicesInside<SpriteVertex>(indices + firstIndex, count, vertexCount)) return false;
		if (vertexCount > kSegmentVertices || count > kSegmentIndices) return false;
		Reservation r;
		if (!reserve(static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(count), r)) return false;
		std::memcpy(r.v, vertices, vertexCount * sizeof(SpriteVertex));
		if (offset)
		{
			for (size_t i = 0; i < vertexCount; ++i) { r.v[i].x += offset->x; r.v[i].y += offset->y; }
		}
		if (color)
		{
			// Replaces the colours of the mesh; it does not multiply them.
			for (size_t i = 0; i < vertexCount; ++i) r.v[i].color = *color;
		}
		for (size_t i = 0; i < count; ++i) r.i[i] = static_cast<uint16_t>(r.base + indices[firstIndex + i]);
		// Texture ID 0 means no texture, so the mesh is drawn as a plain shape with its vertex
		// colours.
		if (texture.id != 0)
		{
			commitTextured(texture, static_cast<uint32_t>(count));
		}
		else
		{
			commit(SpriteShaderKind::Shape, static_cast<uint32_t>(count));
		}
		return true;
	}

	bool SpriteBatch::drawTexturedMesh(const SpriteTexture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
		size_t indexCount, const Float2* offset, const Color* color)
	{
		return drawTexturedMeshRange(texture, vertices, vertexCount, indices, indexCount, 0, indexCount, offset, color);
	}
}
