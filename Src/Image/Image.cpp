// Image construction, moves and the size rules; the ColorF to Color conversion.
#include "Image.hpp"
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kvo
{
	namespace
	{
		// Keeps an image's pixel array and its two dimensions in step through sizing, moving,
		// swapping and emptying. The sized constructors go through resizeBuffer and assign, which
		// turn an invalid size into the empty image by way of release. The vector's allocator
		// calls AllocateLargePixels and FreeLargePixels as a pair once an array reaches
		// kLargePixelBytes. ToByte clamps and rounds each channel for the Color conversion.
		uint8_t ToByte(const double channel)
		{
			if (channel > 1.0)
			{
				return 255;
			}
			// Negative values and NaN both give 0.
			if (!(channel >= 0.0))
			{
				return 0;
			}
			// The cast truncates, so the added 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
			return static_cast<uint8_t>(channel * 255.0 + 0.5);
		}
	}

	namespace
	{
		constexpr size_t kHugePage = size_t{ 2 } << 20;
	}

	void* AllocateLargePixels(const size_t bytes)
	{
		void* const pixels = ::operator new(bytes, std::align_val_t{ kHugePage });
#if defined(__linux__)
		// Only advice: a kernel without transparent huge pages (or with them off) keeps small pages.
		::madvise(pixels, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
		return pixels;
	}

	// The alignment must be the one given to operator new; a mismatched delete is undefined
	// behaviour.
	void FreeLargePixels(void* const pixels) noexcept
	{
		::operator delete(pixels, std::align_val_t{ kHugePage });
	}

	Color::Color(const ColorF& color)
		: r(ToByte(color.r)), g(ToByte(color.g)), b(ToByte(color.b)), a(ToByte(color.a))
	{
	}

	Image::Image(const uint32_t width, const uint32_t height)
	{
		resizeBuffer(width, height);
	}

	Image::Image(const uint32_t width, const uint32_t height, const Color& color)
	{
		assign(width, height, color);
	}

	Image::Image(Image&& other) noexcept
		: m_pixels(std::move(other.m_pixels)), m_width(other.m_width), m_height(other.m_height)
	{
		// Moving the vector leaves the dimensions behind, so they are cleared here.
		other.release();
	}

	Image& Image::operator=(Image&& other) noexcept
	{
		if (this != &other)
		{
			m_pixels = std::move(other.m_pixels);
			m_width = other.m_width;
			m_height = other.m_height;
			other.release();
		}
		return *this;
	}

	void Image::swap(Image& other) noexcept
	{
		m_pixels.swap(other.m_pixels);
		std::swap(m_width, other.m_width);
		std::swap(m_height, other.m_height);
	}

	void Image::release()
	{
		// Swapping with a temporary frees the memory, where clear() would keep the capacity.
		PixelArray().swap(m_pixels);
		m_width = m_height = 0;
	}

	void Image::resizeBuffer(const uint32_t width, const uint32_t height)
	{
		if (!IsValidSize(width, height))
		{
			release();
			return;
		}
		if (width == m_width && height == m_height)
		{
			return;
		}
		// Resized before the dimensions change, so a std::bad_alloc leaves the old size still
		// describing the array.
		m_pixels.resize(static_cast<size_t>(width) * height);
		m_width = width;
		m_height = height;
	}

	void Image::assign(const uint32_t width, const uint32_t height, const Color& color)
	{
		if (!IsValidSize(width, height))
		{
			release();
			return;
		}
		if (width == m_width && height == m_height)
		{
			return;
		}
		m_pixels.assign(static_cast<size_t>(width) * height, color);
		m_width = width;
		m_height = height;
	}
}
