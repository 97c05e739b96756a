// The 2D sprite batcher's interface: state (transform, shader parameters, the packed state words), the shapes, and
// the 2D state record the frame loop saves around engine-drawn overlays. Drawing only records; the graphics
// service flushes once per frame. init on the window thread; everything else on the application thread.
#pragma once

#include <cstdint>
#include <cstddef>
#include "Image/Color.hpp"

namespace kvo
{
	// The 2D state the frame loop saves and restores around engine-drawn overlays; the defaults are the 2D default
	// state (identity transform, parameters (1, 1, 0, 0), blend preset 0, rasterizer preset 2, depth-stencil
	// preset 0, sampler preset 1 on both slots, stencil reference 0).
	struct Graphics2DState
	{
		// 3 x 2 matrix m11, m12, m21, m22, m31, m32: x' = x m11 + y m21 + m31, y' = x m12 + y m22 + m32.
		float transform[6] = { 1, 0, 0, 1, 0, 0 };
		float shaderParams[4] = { 1, 1, 0, 0 };
		uint32_t blend = 0x22082629;
		uint64_t rasterizer = 7;
		uint64_t depthStencil = 0x1181180000070000ull;
		uint64_t sampler[2] = { 0x10150111, 0x10150111 };
		uint8_t stencilReference = 0;
	};

	// The sprite vertex of the input layout: position, texture coordinate, colour bytes r, g, b, a (20 bytes).
	struct SpriteVertex
	{
		float x, y;
		float u, v;
		Color color;
	};
	static_assert(sizeof(SpriteVertex) == 20);

	struct Float2
	{
		float x = 0, y = 0;
	};

	struct Double2
	{
		double x = 0, y = 0;
	};

	class Texture;
	namespace gpu { class GpuDevice; }

	class IKelvoSprite
	{
	public:
		virtual ~IKelvoSprite() = default;
		// Window thread, by the graphics service.
		virtual bool init(gpu::GpuDevice* device) = 0;
		// True when no vertex is queued.
		virtual bool isEmpty() const = 0;
		// Draws the queued batch into the bound target and empties it, keeping the state.
		virtual void flush() = 0;
		virtual void setTransform(const float m[6]) = 0;
		virtual void getTransform(float m[6]) const = 0;
		virtual float getScale() const = 0;
		virtual void setShaderParams(const float p[4]) = 0;
		virtual void getShaderParams(float p[4]) const = 0;
		virtual void setBlendState(uint32_t packed) = 0;
		virtual uint32_t getBlendState() const = 0;
		virtual void setRasterizerState(uint64_t packed) = 0;
		virtual uint64_t getRasterizerState() const = 0;
		virtual void setDepthStencilState(uint64_t packed) = 0;
		virtual uint64_t getDepthStencilState() const = 0;
		virtual void setStencilReference(uint8_t reference) = 0;
		virtual uint8_t getStencilReference() const = 0;
		virtual void setSamplerState(uint32_t slot, uint64_t packed) = 0;
		virtual uint64_t getSamplerState(uint32_t slot) const = 0;
		// Shapes: false when the draw was dropped (frame limit, larger than a segment, nothing to draw).
		virtual bool drawTriangleColors(Double2 p0, Double2 p1, Double2 p2, Color c0, Color c1, Color c2) = 0;
		virtual bool drawTriangle(Double2 p0, Double2 p1, Double2 p2, Color c) = 0;
		virtual bool drawLine(Float2 begin, Float2 end, float thickness, Color beginColor, Color endColor) = 0;
		// Rectangle left, top, right, bottom; colours clockwise from the top-left.
		virtual bool drawRectColors(const float rect[4], const Color colors[4]) = 0;
		virtual bool drawRect(const float rect[4], Color c) = 0;
		virtual bool drawRectFrame(const float innerRect[4], float thickness, Color c) = 0;
		virtual bool drawCircle(Float2 centre, float radius, bool mayUseTexture, Color c) = 0;
		virtual bool drawCircleFrame(Float2 centre, float innerRadius, float thickness, Color c) = 0;
		// Angles in radians, clockwise from 12 o'clock.
		virtual bool drawPie(Float2 centre, float radius, float startAngle, float angle, Color c) = 0;
		virtual bool drawArc(Float2 centre, float innerRadius, float startAngle, float angle, float thickness, Color c) = 0;
		virtual bool drawEllipse(Float2 centre, float rx, float ry, Color c) = 0;
		virtual bool drawEllipseFrame(Float2 centre, float rx, float ry, float thickness, Color c) = 0;
		// Points clockwise from the top-left.
		virtual bool drawQuadColors(const Float2 p[4], const Color colors[4]) = 0;
		virtual bool drawQuad(const Float2 p[4], Color c) = 0;
		virtual bool drawLineString(const Double2* points, size_t count, const Double2* offset, float thickness, Color c, bool closed) = 0;
		virtual bool drawPolygon(const Float2* vertices, size_t vertexCount, const Float2* offset, const uint16_t* indices, size_t indexCount, Color c) = 0;
		virtual bool drawPolygonD(const Double2* vertices, size_t vertexCount, const Double2* offset, const uint16_t* indices, size_t indexCount, Color c) = 0;
		// uv: left, top, right, bottom.
		virtual bool drawTexturedQuad(const Texture& texture, float left, float top, float right, float bottom, const float uv[4], Color c) = 0;
		virtual bool drawTexturedQuadCorners(const Texture& texture, const Float2 p[4], const float uv[4], Color c) = 0;
		virtual bool drawTexturedMeshRange(const Texture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
			size_t indexCount, size_t firstIndex, size_t count, const Float2* offset, const Color* color) = 0;
		virtual bool drawTexturedMesh(const Texture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
			size_t indexCount, const Float2* offset, const Color* color) = 0;
		// Rounded rectangles and box shadows of the GUI.
		virtual bool drawRoundRect(double x, double y, double w, double h, double radius, Color c) = 0;
		virtual bool drawBoxShadow(const double rect[4], Double2 offset, double blur, double spread, Color c) = 0;
		virtual const Texture& getCircleTexture() const = 0;
		virtual const Texture& getBoxShadowTexture() const = 0;

		virtual Graphics2DState get2DState() const = 0;
		virtual void set2DState(const Graphics2DState& state) = 0;
		virtual void setDefault2DState() = 0;
	};
}
