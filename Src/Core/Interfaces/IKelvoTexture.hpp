// The texture service's interface: textures from images and raw memory in an ID-keyed manager ("Texture"), CPU
// updates of dynamic textures, glyph writing and binding to shader slots, with the formats and kinds it takes.
// Started by the graphics service on the window thread with the GPU device; every other operation on the
// application thread. Failed creations log their line and give ID 0 (the yellow null texture).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include "Base/Geometry.hpp"
#include "Base/KelvoHandle.hpp"

namespace kvo
{
	class Image;
	struct Float4;
	struct Half4;
	template <class Pixel> class PixelGrid;
	namespace gpu { class GpuDevice; class GpuTexture; }

	struct TextureTag;
	using TextureHandle = std::shared_ptr<const KelvoHandle<TextureTag>>;

	// The engine's texture format numbers.
	enum class TextureFormat : int32_t
	{
		Unknown = 0,
		R32G32B32A32_Float = 2,
		R16G16B16A16_Float = 10,
		R8G8B8A8_Unorm = 28,
		R8G8B8A8_Unorm_SRGB = 29,
		R32_Float = 41,
		A8_Unorm = 65,
	};

	// Bytes per pixel of a format; 0 for Unknown.
	uint32_t BytesPerPixel(TextureFormat format);

	// How a texture made from an image is stored: one level or a mip chain, plain or sRGB.
	enum class TextureKind : int32_t { Plain = 0, PlainSRGB = 1, Mipmapped = 2, MipmappedSRGB = 3 };

	class IKelvoTexture
	{
	public:
		virtual ~IKelvoTexture() = default;
		// Window thread, by the graphics service: makes the null texture.
		virtual bool init(gpu::GpuDevice* device) = 0;
		// One level from rows `pitch` bytes apart; pixels may be null (contents undefined) only with size 0.
		virtual uint32_t createFromMemory(int32_t width, int32_t height, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format) = 0;
		// The given images are the mip levels, level 0 first.
		virtual uint32_t createFromImageChain(const std::vector<Image>& images, TextureKind kind) = 0;
		// Mip levels (for the mipmapped kinds) made by halving the image again and again.
		virtual uint32_t createFromImage(const Image& image, TextureKind kind) = 0;
		// One level from a float picture: RGBA 32-bit floats, RGBA half floats, or one 32-bit float channel.
		virtual uint32_t createFromFloatImage(const PixelGrid<Float4>& image) = 0;
		virtual uint32_t createFromHalfImage(const PixelGrid<Half4>& image) = 0;
		virtual uint32_t createFromGrayscaleFloat(const PixelGrid<float>& image) = 0;
		virtual uint32_t createDynamic(int32_t width, int32_t height, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format) = 0;
		virtual void release(uint32_t id) = 0;
		virtual Size2 getSize(uint32_t id) const = 0;
		virtual bool hasMipMaps(uint32_t id) const = 0;
		virtual TextureFormat getFormat(uint32_t id) const = 0;
		// CPU updates of a dynamic texture; false for any other texture. `wait` = false never fails here: the GPU
		// layer has no busy state to refuse on.
		virtual bool fill(uint32_t id, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format, bool wait) = 0;
		virtual bool fillColor(uint32_t id, const void* pixel, uint32_t bytesPerPixel, bool wait) = 0;
		virtual bool fillRegion(uint32_t id, const void* pixels, uint64_t byteSize, uint32_t bytesPerPixel, uint32_t pitch, const Rect2& rect, bool wait) = 0;
		virtual bool fillRegionColor(uint32_t id, const void* pixel, uint32_t bytesPerPixel, const Rect2& rect, bool wait) = 0;
		// Writes a glyph bitmap (format 1: one bit per pixel; 4, 5, 6: levels 0..4, 0..16, 0..64) into an A8
		// dynamic texture.
		virtual bool mapFont(uint32_t id, const Rect2& rect, const uint8_t* bits, uint32_t sourcePitch, int32_t glyphFormat) = 0;
		// Writes a rendered glyph into an RGBA8 dynamic texture.
		virtual bool mapOutlineFont(uint32_t id, const Rect2& rect, const Image& image) = 0;
		// Pixel-stage slot n is unit n, vertex-stage slot n unit 16 + n, each with the sampler of its slot.
		virtual void setPS(uint32_t slot, uint32_t id) = 0;
		virtual void setVS(uint32_t slot, uint32_t id) = 0;
		virtual void unbindPS(uint32_t slot) = 0;
		virtual void unbindVS(uint32_t slot) = 0;
		// The GPU texture drawing uses (the null texture's for unknown IDs; null before init).
		virtual const gpu::GpuTexture* getGpuTexture(uint32_t id) const = 0;
	};
}
