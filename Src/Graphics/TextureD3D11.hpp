// CTextureD3D11: the texture service on the GPU layer. Textures have immutable storage with a fixed level count;
// levels of mipmapped images are made by halving the image, never by the driver. A8 glyph atlases are R8 read as
// (0, 0, 0, R); sRGB textures are sampled through their RGBA8 view (the stored bytes). Dynamic textures keep a CPU
// shadow (pitch = width x bytes per pixel) and upload only the changed rectangle.
// Sizes are checked before any GL call (1 .. the device's largest texture on each side, byte sizes as 64-bit
// products, a pitch of at least one row); a refusal logs and gives ID 0.
// Threads: init on the window thread during graphics start-up; everything else on the application thread.
#pragma once

#include <chrono>
#include <memory>
#include <vector>
#include "Base/HandleManager.hpp"
#include "Core/Interfaces/IKelvoTexture.hpp"
#include "Graphics/GL/GpuDevice.hpp"

namespace kvo
{
	// Levels of a mip chain for a width and height: halve both (never below 1) while the height is above 1,
	// stopping once the width has reached 1 (512 x 512: 10, 8 x 2: 2).
	uint32_t MipCount(uint32_t width, uint32_t height);

	class CTextureD3D11 : public IKelvoTexture, private IHandleOwner
	{
	public:
		CTextureD3D11();
		~CTextureD3D11() override;

		bool init(gpu::GpuDevice* device) override;
		uint32_t createFromMemory(int32_t width, int32_t height, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format) override;
		uint32_t createFromImageChain(const std::vector<Image>& images, TextureKind kind) override;
		uint32_t createFromImage(const Image& image, TextureKind kind) override;
		uint32_t createFromFloatImage(const PixelGrid<Float4>& image) override;
		uint32_t createFromHalfImage(const PixelGrid<Half4>& image) override;
		uint32_t createFromGrayscaleFloat(const PixelGrid<float>& image) override;
		uint32_t createDynamic(int32_t width, int32_t height, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format) override;
		void release(uint32_t id) override;
		Size2 getSize(uint32_t id) const override;
		bool hasMipMaps(uint32_t id) const override;
		TextureFormat getFormat(uint32_t id) const override;
		bool fill(uint32_t id, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format, bool wait) override;
		bool fillColor(uint32_t id, const void* pixel, uint32_t bytesPerPixel, bool wait) override;
		bool fillRegion(uint32_t id, const void* pixels, uint64_t byteSize, uint32_t bytesPerPixel, uint32_t pitch, const Rect2& rect, bool wait) override;
		bool fillRegionColor(uint32_t id, const void* pixel, uint32_t bytesPerPixel, const Rect2& rect, bool wait) override;
		bool mapFont(uint32_t id, const Rect2& rect, const uint8_t* bits, uint32_t sourcePitch, int32_t glyphFormat) override;
		bool mapOutlineFont(uint32_t id, const Rect2& rect, const Image& image) override;
		void setPS(uint32_t slot, uint32_t id) override;
		void setVS(uint32_t slot, uint32_t id) override;
		void unbindPS(uint32_t slot) override;
		void unbindVS(uint32_t slot) override;
		const gpu::GpuTexture* getGpuTexture(uint32_t id) const override;

		// Entries in the manager (the null texture included) and the bytes held by dynamic textures' shadows.
		size_t count() const { return m_manager.size(); }
		uint64_t shadowBytes() const;

		// Released storage kept for a texture of the same format, size and levels: a fresh large texture costs its
		// first touch of new memory (about 170 ms at 4096 x 4096 on llvmpipe), a reused one only the upload.
		static constexpr uint64_t kPoolBytes = 256ull << 20;
		static constexpr std::chrono::seconds kPoolAge{ 5 };
		uint64_t pooledBytes() const { return m_pooledBytes; }

		struct TextureData
		{
			std::unique_ptr<gpu::GpuTexture> texture;
			std::vector<uint8_t> shadow;   // dynamic textures only
			int32_t width = 0;
			int32_t height = 0;
			TextureFormat format = TextureFormat::Unknown;
			bool isStatic = true;
			bool mipmapped = false;
		};

	private:
		void releaseHandle(uint32_t id) override { release(id); }
		std::unique_ptr<gpu::GpuTexture> acquire(const gpu::TextureDesc& desc, const std::vector<const void*>& levels);
		void recycle(std::unique_ptr<gpu::GpuTexture> texture);
		// Checks sizes and pitch before any GL call; logs nothing (callers log their lines).
		bool sizesValid(int32_t width, int32_t height, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format) const;
		uint32_t store(std::unique_ptr<TextureData> data);
		uint32_t createLevels(const std::vector<const Image*>& levels, TextureKind kind);
		TextureData* dynamicData(uint32_t id) const;
		void upload(TextureData& data, const Rect2& rect);

		gpu::GpuDevice* m_device = nullptr;
		struct Pooled
		{
			std::unique_ptr<gpu::GpuTexture> texture;
			std::chrono::steady_clock::time_point released;
		};
		std::vector<Pooled> m_pool;
		uint64_t m_pooledBytes = 0;
		HandleManager<TextureData> m_manager{ u"Texture" };
		HandleOwnerRegistration<TextureTag> m_registration{ this };
	};
}
