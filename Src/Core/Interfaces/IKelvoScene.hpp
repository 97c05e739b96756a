// The 3D scene service's interface and the types it takes: the camera and its matrices (row vectors, left-handed,
// reversed depth: 1 at the near plane, towards 0 at infinity, no far plane), lights, fog and the anti-aliasing
// modes. Draws are recorded into two command lists (deferred and forward) during the frame and rendered once by
// frame composition, which calls the passes in the order geometry, lighting, composition, forward, anti-aliasing,
// each with its targets bound. Started by the graphics service on the window thread; everything else on the
// application thread.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>
#include "Core/Interfaces/IKelvoMesh.hpp"
#include "Core/Interfaces/IKelvoTexture.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	struct WindowState;

	struct Double3
	{
		double x = 0, y = 0, z = 0;
	};

	// A row-vector matrix (v * M) of 32-bit floats: m[row][column].
	struct Float4x4
	{
		float m[4][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
		static Float4x4 Identity() { return {}; }
		static Float4x4 Translation(float x, float y, float z)
		{
			Float4x4 t;
			t.m[3][0] = x;
			t.m[3][1] = y;
			t.m[3][2] = z;
			return t;
		}
	};

	// One particle of `drawParticles`: where the mesh goes and its colour.
	struct Particle
	{
		Float4x4 world;
		ColorF color{ 1, 1, 1, 1 };
	};

	struct Camera
	{
		Double3 pos{ 0, 4, -16 };
		Double3 lookat{ 0, 1, 0 };
		Double3 up{ 0, 1, 0 };
		double fov = 45;          // vertical, degrees
		double nearClip = 0.1;
	};

	// The camera with the matrices made from it for a render size. `valid` is false for a camera that has no
	// view (position on the look-at point, up along the view, a field of view outside (0, 180), a near clip of 0
	// or below, values that are not finite, or a render size of 0): the matrices are then the identity and the
	// passes draw nothing.
	struct CameraRecord
	{
		Camera camera;
		int32_t width = 0;
		int32_t height = 0;
		Float4x4 view, inverseView, uprightView, projection, viewProjection, inverseViewProjection;
		bool valid = false;
	};

	namespace LightType
	{
		inline constexpr int32_t Off = 0;
		inline constexpr int32_t Directional = 1;
		inline constexpr int32_t Point = 2;
	}

	struct Light
	{
		ColorF color{ 1, 1, 1, 1 };
		Double3 attenuation{ 1, 0, 0 };
		Double3 direction{ 0, -1, 0 };
		Double3 position{ 0, 0, 0 };
		int32_t type = LightType::Off;
	};

	// 0 "NoFog", 1 "LinearFog" (start, end), 2 "ExponentialFog" (density), 3 "SquaredExponentialFog" (density),
	// 4 "HeightFog" (density, base height, falloff); any other kind counts as no fog.
	struct FogParameters
	{
		ColorF color{ 0, 0, 0, 1 };
		double parameters[4] = { 0, 0, 0, 0 };
		int32_t type = 0;
	};

	// 0 "FXAA_None" (a plain copy), 1 "FXAA_Q20", 2 "FXAA_Q25", 3 "FXAA_Q39".
	namespace AntiAliasing
	{
		inline constexpr int32_t None = 0;
		inline constexpr int32_t Q20 = 1;
		inline constexpr int32_t Q25 = 2;
		inline constexpr int32_t Q39 = 3;
	}

	// Renderer selector of the state operations: 1 the forward renderer, anything else the deferred one.
	inline constexpr int32_t kForwardRenderer = 1;
	inline constexpr int32_t kDeferredRenderer = 0;

	// One value's bytes appended to a frame key (see IKelvoScene::appendFrameKey). Whole numbers, floating-point
	// values and matrices only: a struct's padding bytes are undefined, so structs go field by field.
	template <class T>
	void AppendToFrameKey(std::vector<uint8_t>& key, const T& value)
	{
		static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T> || std::is_same_v<T, Float4x4>);
		const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
		key.insert(key.end(), bytes, bytes + sizeof(T));
	}

	class IKelvoScene
	{
	public:
		virtual ~IKelvoScene() = default;
		virtual bool init(gpu::GpuDevice* device, const WindowState* state) = 0;
		// Whether the deferred and the forward lists hold any draw this frame.
		virtual bool hasDeferredWork() const = 0;
		virtual bool hasForwardWork() const = 0;
		// The passes, called by frame composition with their targets bound: the geometry pass into albedo, depth
		// and normal; before the full-screen light pass; before the full-screen composition; the forward pass into
		// the scene colour target; before the anti-aliasing copy into the main target.
		virtual void renderGeometry() = 0;
		virtual void renderLighting() = 0;
		// True when light accumulation would write one value to every pixel (no light on, no fog: the ambient colour
		// with visibility 1), and that value; frame composition then fills the light target with it instead.
		virtual bool uniformLight(float value[4]) const { (void)value; return false; }
		virtual void renderComposition() = 0;
		virtual void renderForward() = 0;
		virtual void renderAntiAliasing() = 0;
		// Appends to `key` everything this frame's passes would read from the scene: both recorded lists, the
		// content stamps of the meshes and textures they draw, the camera, lights, ambient, fog and anti-aliasing.
		// Equal keys in two frames mean the passes would draw the same picture. Allocates nothing once `key` has grown.
		virtual void appendFrameKey(std::vector<uint8_t>& key) const = 0;
		// Drops the recorded frame as the passes do once they have drawn it (frame composition reuses the last
		// frame's picture instead).
		virtual void discardFrame() = 0;
		// The camera for a render size; both renderers recompute their matrices, and the mouse ray follows.
		virtual void setCamera(const Camera& camera, int32_t width, int32_t height) = 0;
		virtual const CameraRecord& getCamera() const = 0;
		// The ray from the camera through a point of the render target (pixels): origin and unit direction. False
		// (nothing written) while the camera is not valid.
		virtual bool rayThrough(double x, double y, double origin[3], double direction[3]) const = 0;
		// The projection follows a new render size.
		virtual void resize(int32_t width, int32_t height) = 0;

		// Pipeline states recorded into a renderer's list (blend: forward only).
		virtual void setBlendState(uint32_t packed) = 0;
		virtual uint32_t getBlendState() const = 0;
		virtual void setRasterizerState(uint64_t packed, int32_t renderer) = 0;
		virtual uint64_t getRasterizerState(int32_t renderer) const = 0;
		virtual void setDepthStencilState(uint64_t packed, int32_t renderer) = 0;
		virtual uint64_t getDepthStencilState(int32_t renderer) const = 0;
		virtual void setStencilReference(uint8_t reference, int32_t renderer) = 0;
		virtual uint8_t getStencilReference(int32_t renderer) const = 0;
		// Slots 0..2; others are ignored (and read as 0).
		virtual void setSamplerState(uint32_t slot, uint64_t packed, int32_t renderer) = 0;
		virtual uint64_t getSamplerState(uint32_t slot, int32_t renderer) const = 0;

		// A draw of `count` indices from `start` (shortened at the mesh's end; nothing from or beyond it), with a
		// texture or none (a null handle), a world matrix and a colour. The mesh and texture stay alive until the
		// frame is rendered.
		virtual void drawSubset(const MeshHandle& mesh, uint32_t start, uint32_t count, const TextureHandle& texture,
			const Float4x4& world, const ColorF& color) = 0;
		virtual void drawForward(const MeshHandle& mesh, uint32_t start, uint32_t count, const TextureHandle& texture,
			const Float4x4& world, const ColorF& color) = 0;
		// Particles: the whole mesh once per particle, with the particle's world matrix and colour, textured and unlit
		// (the draw colour as it is, alpha kept), in the forward renderer; runs of up to 1024 are drawn instanced. With a
		// null handle nothing is recorded (an empty texture draws as the null texture does).
		virtual void drawParticles(const MeshHandle& mesh, const std::vector<Particle>& particles, const TextureHandle& texture) = 0;

		virtual void setFog(const FogParameters& fog) = 0;
		virtual FogParameters getFog() const = 0;
		virtual void setForwardFog(const FogParameters& fog) = 0;
		virtual FogParameters getForwardFog() const = 0;
		virtual void setAmbientLight(const ColorF& color) = 0;
		virtual ColorF getAmbientLight() const = 0;
		virtual void setForwardAmbient(const ColorF& color) = 0;
		virtual ColorF getForwardAmbient() const = 0;
		// Slots 0..127; other indices are ignored and read as an off light.
		virtual void setLight(int32_t index, const Light& light) = 0;
		virtual Light getLight(int32_t index) const = 0;
		virtual void setForwardLight(const Light& light) = 0;
		virtual Light getForwardLight() const = 0;
		// Modes 0..3; others are ignored.
		virtual void setAntiAliasing(int32_t mode) = 0;
		virtual int32_t getAntiAliasing() const = 0;
	};
}
