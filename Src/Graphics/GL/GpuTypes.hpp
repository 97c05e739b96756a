// Plain types of the GPU layer: pixel formats (numbered as the engine's texture formats are), sizes, the two
// shader stages, and the packed pipeline-state words decoded into what OpenGL needs.
// Header-only apart from the decoders in GpuState.cpp; no GL header is included here, so engine services can name
// these types without seeing OpenGL.
#pragma once

#include <cstdint>

namespace kvo::gpu
{
	// The engine's texture format numbers.
	enum class PixelFormat : int32_t
	{
		Unknown = 0,
		RGBA32F = 2,
		RGBA16F = 10,
		D32FS8X24 = 20,
		RGB10A2 = 24,
		RGBA8 = 28,
		RGBA8_SRGB = 29,
		R32F = 41,
		D24S8 = 45,
		R8 = 61,
		A8 = 65,
	};

	inline bool IsDepthFormat(PixelFormat f) { return f == PixelFormat::D24S8 || f == PixelFormat::D32FS8X24; }
	// Formats whose stored values are sRGB-encoded; the engine raises their clear colours to the power 2.2.
	bool IsSrgbFormatNumber(int32_t format);

	struct GpuSize
	{
		int32_t width = 0;
		int32_t height = 0;
		bool operator==(const GpuSize&) const = default;
	};

	enum class Stage : int32_t { Vertex = 0, Pixel = 1 };

	// Blend word: byte 0 bits 0-2 enable, 3-7 colour source factor; byte 1 bits 0-4 colour destination factor,
	// 5-7 colour operation; byte 2 bits 0-2 alpha-to-coverage, 3-7 alpha source factor; byte 3 bits 0-4 alpha
	// destination factor, 5-7 alpha operation. Factors and operations hold GL enums after decoding.
	struct BlendState
	{
		bool enable = false;
		bool alphaToCoverage = false;
		uint32_t srcColor = 0, dstColor = 0, opColor = 0;
		uint32_t srcAlpha = 0, dstAlpha = 0, opAlpha = 0;
		// False for a factor or operation number outside the engine's tables; the state is then opaque.
		bool valid = true;
		static BlendState FromPacked(uint32_t word);
	};

	// Rasterizer word (8 bytes): byte 0 bits 0-1 fill (2 wireframe, 3 solid), bits 2-3 cull (1 none, 2 front,
	// 3 back), bits 4-7 front-counter-clockwise; bytes 4-7 the depth bias.
	struct RasterState
	{
		bool wireframe = false;
		bool cull = false;
		uint32_t cullFace = 0;   // GL_FRONT or GL_BACK
		uint32_t frontFace = 0;  // GL_CW or GL_CCW
		int32_t depthBias = 0;
		bool valid = true;
		static RasterState FromPacked(uint64_t word);
	};

	// Depth-stencil word (8 bytes): byte 0 test, byte 1 write, bytes 2-3 comparison; byte 4 bits 0-3 stencil
	// enable (bits 4-7 the batcher's stencil mode, not GL state); bytes 5-7 the front and back functions and
	// pass/fail operations. The depth-fail operation is always keep, the masks 0xFF.
	struct DepthStencilState
	{
		bool depthTest = false;
		bool depthWrite = false;
		uint32_t depthFunc = 0;
		bool stencil = false;
		uint32_t frontFunc = 0, frontPass = 0, frontFail = 0;
		uint32_t backFunc = 0, backPass = 0, backFail = 0;
		bool valid = true;
		static DepthStencilState FromPacked(uint64_t word);
	};

	// Sampler word (8 bytes; the engine uses nine presets): bits 0-3/4-7/8-11 address U/V/W (1 wrap, 2 mirror,
	// 3 clamp), bits 16-23 filter (0x00 point, 0x15 trilinear, 0x55 anisotropic), bits 24-31 max anisotropy.
	struct SamplerState
	{
		uint32_t addressU = 0, addressV = 0, addressW = 0;
		uint32_t minFilter = 0, magFilter = 0;
		float maxAnisotropy = 1.0f;
		bool valid = true;
		static SamplerState FromPacked(uint64_t word);
	};

	// The presets the engine names by index.
	namespace Preset
	{
		inline constexpr uint32_t Blend[6] = { 0x22082629, 0x22082628, 0x22082229, 0x22086229, 0x22082309, 0x22082349 };
		inline constexpr uint64_t Raster[6] = { 15, 11, 7, 14, 10, 6 };
		inline constexpr uint64_t DepthStencil[2] = { 0x1181180000070000ull, 0x1181180000070101ull };
		inline constexpr uint64_t Sampler[9] = { 0x10000111, 0x10150111, 0x10550111, 0x10000222, 0x10150222,
			0x10550222, 0x10000333, 0x10150333, 0x10550333 };
	}
}
