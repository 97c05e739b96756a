// Decoding of the packed pipeline-state words into GL enums. The factor, operation, function and address numbers
// are the engine's own (the order they have always had); GL happens to list comparison functions in that order.
#include "GpuTypes.hpp"
#include <epoxy/gl.h>

namespace kvo::gpu
{
	namespace
	{
		// Unpacks engine state words into GL enums by shifting out bit fields and translating the
		// numbers through small tables or, for comparisons, an offset from GL_NEVER. Lookup and
		// Comparison clear the caller's valid flag on a bad number and never set it back, so one
		// bad field marks the whole state. Raster state tests its own two fields instead. No GL
		// call is made here: the decoders fill plain structs, and those for blend and sampler also
		// fall back to tamer settings when the word is invalid.
		constexpr GLenum kNone = ~0u;   // a number without meaning (GL_ZERO is 0, so 0 cannot mark it)
		// Blend factor numbers 1..19; 12 and 13 are unused.
		constexpr GLenum kBlendFactors[20] = { kNone, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
			GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
			GL_SRC_ALPHA_SATURATE, kNone, kNone, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_SRC1_COLOR,
			GL_ONE_MINUS_SRC1_COLOR, GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA };
		constexpr GLenum kBlendOps[6] = { kNone, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX };
		constexpr GLenum kStencilOps[9] = { kNone, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
			GL_DECR_WRAP };
		constexpr GLenum kAddress[4] = { kNone, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE };

		GLenum Lookup(const GLenum* table, uint32_t size, uint32_t n, bool& valid)
		{
			// The range test must come first, because a five-bit factor field can reach 31 while
			// its table ends at 19.
			if (n >= size || table[n] == kNone)
			{
				valid = false;
				// This 0 equals GL_ZERO, so only `valid` tells a failure from a real result.
				return 0;
			}
			return table[n];
		}

		GLenum Comparison(uint32_t n, bool& valid)
		{
			if (n < 1 || n > 8)
			{
				valid = false;
				return GL_ALWAYS;
			}
			// Relies on the eight GL enums being consecutive: 7 gives GL_NEVER + 6, which is
			// GL_GEQUAL.
			return GL_NEVER + (n - 1);
		}
	}

	bool IsSrgbFormatNumber(const int32_t format)
	{
		// R8G8B8A8, BC1, BC2, BC3, B8G8R8A8, B8G8R8X8 and BC7 in their sRGB forms.
		switch (format)
		{
		case 29: case 72: case 75: case 78: case 91: case 93: case 99: return true;
		default: return false;
		}
	}

	BlendState BlendState::FromPacked(const uint32_t word)
	{
		// For 0x22082629 the colour factors are 5 and 6, GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA,
		// the alpha factors 1 and 2, GL_ZERO and GL_ONE, and both operations 1, GL_FUNC_ADD.
		BlendState s;
		s.enable = (word & 7u) != 0;
		s.srcColor = Lookup(kBlendFactors, 20, (word >> 3) & 31u, s.valid);
		s.dstColor = Lookup(kBlendFactors, 20, (word >> 8) & 31u, s.valid);
		s.opColor = Lookup(kBlendOps, 6, (word >> 13) & 7u, s.valid);
		s.alphaToCoverage = ((word >> 16) & 7u) != 0;
		s.srcAlpha = Lookup(kBlendFactors, 20, (word >> 19) & 31u, s.valid);
		s.dstAlpha = Lookup(kBlendFactors, 20, (word >> 24) & 31u, s.valid);
		s.opAlpha = Lookup(kBlendOps, 6, (word >> 29) & 7u, s.valid);
		// Factors are checked even when the enable bits are 0, so a disabled word can still come
		// out invalid.
		if (!s.valid) s.enable = false;
		return s;
	}

	RasterState RasterState::FromPacked(const uint64_t word)
	{
		RasterState s;
		const uint32_t fill = word & 3u;
		const uint32_t cull = (word >> 2) & 3u;
		// An all-zero word is therefore invalid, though the remaining fields are still filled in.
		s.valid = (fill == 2 || fill == 3) && cull >= 1;
		s.wireframe = fill == 2;
		s.cull = cull >= 2;
		s.cullFace = cull == 2 ? GL_FRONT : GL_BACK;
		s.frontFace = ((word >> 4) & 15u) != 0 ? GL_CCW : GL_CW;
		// The upper half is read as signed: 0xFFFFFFFF gives -1.
		s.depthBias = static_cast<int32_t>(static_cast<uint32_t>(word >> 32));
		return s;
	}

	DepthStencilState DepthStencilState::FromPacked(const uint64_t word)
	{
		DepthStencilState s;
		const auto byte = [&](int i) { return static_cast<uint32_t>((word >> (8 * i)) & 0xFFu); };
		s.depthTest = byte(0) != 0;
		s.depthWrite = byte(1) != 0;
		s.depthFunc = Comparison(static_cast<uint32_t>((word >> 16) & 0xFFFFu), s.valid);
		s.stencil = (byte(4) & 15u) != 0;
		// Stencil numbers are checked even with stencil off, so depth-only words must carry real
		// ones, as the presets do with 8 (GL_ALWAYS) and 1 (GL_KEEP).
		s.frontFunc = Comparison(byte(5) & 15u, s.valid);
		s.frontPass = Lookup(kStencilOps, 9, byte(5) >> 4, s.valid);
		s.frontFail = Lookup(kStencilOps, 9, byte(6) & 15u, s.valid);
		s.backFunc = Comparison(byte(6) >> 4, s.valid);
		s.backPass = Lookup(kStencilOps, 9, byte(7) & 15u, s.valid);
		s.backFail = Lookup(kStencilOps, 9, byte(7) >> 4, s.valid);
		return s;
	}

	SamplerState SamplerState::FromPacked(const uint64_t word)
	{
		SamplerState s;
		s.addressU = Lookup(kAddress, 4, word & 15u, s.valid);
		s.addressV = Lookup(kAddress, 4, (word >> 4) & 15u, s.valid);
		s.addressW = Lookup(kAddress, 4, (word >> 8) & 15u, s.valid);
		const uint32_t filter = (word >> 16) & 0xFFu;
		if (filter == 0x00)
		{
			s.minFilter = GL_NEAREST_MIPMAP_NEAREST;
			s.magFilter = GL_NEAREST;
		}
		else if (filter == 0x15 || filter == 0x55)
		{
			s.minFilter = GL_LINEAR_MIPMAP_LINEAR;
			s.magFilter = GL_LINEAR;
			if (filter == 0x55)
			{
				const uint32_t aniso = (word >> 24) & 0xFFu;
				// 0 is raised to 1, meaning no anisotropy; 0x10550333 gives 16.
				s.maxAnisotropy = static_cast<float>(aniso < 1 ? 1 : aniso);
			}
		}
		else
		{
			s.valid = false;
			s.minFilter = GL_NEAREST_MIPMAP_NEAREST;
			s.magFilter = GL_NEAREST;
		}
		if (!s.valid)
		{
			// One bad axis or a bad filter clamps all three axes.
			s.addressU = s.addressV = s.addressW = GL_CLAMP_TO_EDGE;
		}
		return s;
	}
}
