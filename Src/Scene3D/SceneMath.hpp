// The 3D scene's arithmetic without a GPU: camera matrices (left-handed, row vectors, reversed infinite depth),
// the ray through a pixel, and the byte layouts of the light buffer and the forward light buffer (std140, so the
// shaders read exactly these offsets). Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include "Core/Interfaces/IKelvoScene.hpp"

namespace kvo
{
	// The matrices of a camera for a render size. Projection: the left-handed perspective with the near and far
	// planes exchanged (near 1e24, far nearClip) and element (2, 2) negated, so a point at view depth z gets depth
	// about nearClip / z: 1 on the near plane, towards 0 at infinity.
	CameraRecord MakeCameraRecord(const Camera& camera, int32_t width, int32_t height);

	// A general 4 x 4 inverse; the identity for a singular matrix.
	Float4x4 Inverse(const Float4x4& m);
	Float4x4 Multiply(const Float4x4& a, const Float4x4& b);

	// The ray from the camera position through pixel (x, y) of the render target on the near plane.
	bool RayThrough(const CameraRecord& camera, double x, double y, double origin[3], double direction[3]);

	constexpr uint32_t kLightBufferSize = 6224;
	constexpr uint32_t kMaxLights = 128;

	// Light accumulation's pixel buffer: 128 entries of 48 bytes (directional lights first, then point lights,
	// each group in slot order; off lights left out), ambient at 6144, camera position at 6160, the directional
	// count at 6172 and the lit count at 6176, fog colour at 6192 and fog parameters at 6208. Colours in linear
	// light; directions normalised.
	void BuildLightBuffer(const std::array<Light, kMaxLights>& lights, const ColorF& ambient, const Double3& camera,
		const FogParameters& fog, uint8_t out[kLightBufferSize]);

	constexpr uint32_t kForwardLightSize = 96;
	// The forward light into its 96 bytes (ambient at 80 kept as it is): directional direction at 0 and colour
	// at 16, point position at 32, attenuation at 48 and colour at 64. An off light writes nothing.
	void WriteForwardLight(const Light& light, uint8_t out[kForwardLightSize]);
	void WriteForwardAmbient(const float linear[3], uint8_t out[kForwardLightSize]);

	// The fog kind's index into the shader names: 0..4, anything else 0 ("NoFog").
	int32_t FogKind(int32_t type);
}
