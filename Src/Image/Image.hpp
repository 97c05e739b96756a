// The engine's in-memory picture: width, height and a contiguous row-major array of 8-bit RGBA pixels.
// Sizes are 1..8192 on both axes, or 0 x 0 for the empty image; every operation handed an invalid size yields the
// empty image. Resampling goes through one isolated function (resizeTo) so its kernel can be swapped.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>
#include "Image/Color.hpp"
#include "Base/IReader.hpp"
#include "Base/MemoryReader.hpp"
#include "Base/String.hpp"

namespace kvo
{
	inline constexpr uint32_t kMaxImageSize = 8192;

	enum class Interpolation : int32_t
	{
		Nearest = 0,
		Linear = 1,
		Cubic = 2,
		Area = 3,
		Lanczos = 4,
		Auto = 5,	// Lanczos when enlarging or shrinking to no less than half on both axes, else Area
	};

	// File formats; also the result of content detection.
	enum class ImageFormat : int32_t
	{
		Unknown = 0,
		DDS = 1,
		PNG = 2,
		JPEG = 3,
		JPEG2000 = 4,
		BMP = 5,
		WebP = 6,
		GIF = 7,
		TIFF = 8,
		TGA = 9,
		PPM = 10,
	};

	// What the DDS encoder writes.
	enum class DDSFormat : int32_t
	{
		Uncompressed = 0,
		BC1 = 1,	// "DXT1"
		BC2 = 2,	// "DXT3"
		BC3 = 3,	// "DXT5"
	};

	// Pixel arrays of at least this many bytes are aligned to 2 MiB and offered to the kernel for huge pages: a
	// 4096 x 4096 picture is then 32 page faults instead of 16,384, which decoding large faces otherwise spends
	// about a fifth of its processor time on. Throws std::bad_alloc as operator new does.
	inline constexpr size_t kLargePixelBytes = size_t{ 4 } << 20;
	void* AllocateLargePixels(size_t bytes);
	void FreeLargePixels(void* pixels) noexcept;

	class Image
	{
	public:
		// Pixel storage: contiguous, and new elements are left uninitialised (no clearing cost for callers
		// that fill every pixel).
		template <class T>
		struct UninitialisedAllocator : std::allocator<T>
		{
			template <class U> struct rebind { using other = UninitialisedAllocator<U>; };
			using std::allocator<T>::allocator;
			template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
			template <class U, class... Args> void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
			T* allocate(size_t n)
			{
				return n * sizeof(T) >= kLargePixelBytes ? static_cast<T*>(AllocateLargePixels(n * sizeof(T)))
					: std::allocator<T>::allocate(n);
			}
			void deallocate(T* p, size_t n) noexcept
			{
				if (n * sizeof(T) >= kLargePixelBytes)
				{
					FreeLargePixels(p);
				}
				else
				{
					std::allocator<T>::deallocate(p, n);
				}
			}
		};
		using PixelArray = std::vector<Color, UninitialisedAllocator<Color>>;

		Image() = default;
		Image(uint32_t width, uint32_t height);
		Image(uint32_t width, uint32_t height, const Color& color);
		// Loads a file by content detection; the empty image on any failure.
		explicit Image(StringView path);
		// Decodes from a reader; format Unknown detects from the first bytes.
		Image(IReader& reader, ImageFormat format);

		Image(const Image&) = default;
		Image& operator=(const Image&) = default;
		Image(Image&& other) noexcept;
		Image& operator=(Image&& other) noexcept;
		void swap(Image& other) noexcept;

		static bool IsValidSize(uint64_t width, uint64_t height)
		{
			return width >= 1 && width <= kMaxImageSize && height >= 1 && height <= kMaxImageSize;
		}

		bool isEmpty() const { return m_pixels.empty(); }
		uint32_t width() const { return m_width; }
		uint32_t height() const { return m_height; }
		// Number of pixels.
		size_t num_pixels() const { return m_pixels.size(); }

		Color* data() { return m_pixels.data(); }
		const Color* data() const { return m_pixels.data(); }
		Color& operator()(uint32_t x, uint32_t y) { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
		const Color& operator()(uint32_t x, uint32_t y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
		Color* row(uint32_t y) { return m_pixels.data() + static_cast<size_t>(y) * m_width; }
		const Color* row(uint32_t y) const { return m_pixels.data() + static_cast<size_t>(y) * m_width; }

		void release();
		void resizeBuffer(uint32_t width, uint32_t height);
		void assign(uint32_t width, uint32_t height, const Color& color);

		Image& swapRB();
		Image& mirror();
		Image& rotate90();
		// Running out of memory throws std::bad_alloc, also when OpenCV is the one that ran out.
		Image& resize(int32_t width, int32_t height, Interpolation interpolation);
		void resizeTo(Image& destination, int32_t width, int32_t height, Interpolation interpolation) const;
		void fitTo(Image& destination, int32_t maxWidth, int32_t maxHeight, bool scaleUp, Interpolation interpolation) const;
		// Half the size (at least 1 x 1), bilinear in single precision; band by band: Image/Halving.hpp.
		Image halved() const;

		MemoryReader encodeDDS(DDSFormat format) const;
		MemoryReader encodePNG(int32_t filter) const;
		MemoryReader encodeJPEG(int32_t quality) const;
		bool save(StringView path, ImageFormat format = ImageFormat::Unknown) const;

		// The interpolation that Auto resolves to for a given source and (clamped) target size.
		static Interpolation ResolveAuto(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight);

	private:
		PixelArray m_pixels;
		uint32_t m_width = 0;
		uint32_t m_height = 0;
	};
}
