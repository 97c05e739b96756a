// GL internal format, transfer format and type, and bytes per pixel of each PixelFormat. Private to the GPU layer.
#pragma once

#include <epoxy/gl.h>
#include "GpuTypes.hpp"

namespace kvo::gpu
{
	struct GlFormat
	{
		GLenum internal = 0;
		GLenum format = 0;
		GLenum type = 0;
		int32_t bytes = 0;
	};

	inline GlFormat ToGl(const PixelFormat f)
	{
		switch (f)
		{
		case PixelFormat::RGBA32F: return { GL_RGBA32F, GL_RGBA, GL_FLOAT, 16 };
		case PixelFormat::RGBA16F: return { GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8 };
		case PixelFormat::D32FS8X24: return { GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8 };
		case PixelFormat::RGB10A2: return { GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4 };
		case PixelFormat::RGBA8: return { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4 };
		case PixelFormat::RGBA8_SRGB: return { GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4 };
		case PixelFormat::R32F: return { GL_R32F, GL_RED, GL_FLOAT, 4 };
		case PixelFormat::D24S8: return { GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4 };
		case PixelFormat::R8: return { GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1 };
		case PixelFormat::A8: return { GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1 };
		default: return {};
		}
	}
}
