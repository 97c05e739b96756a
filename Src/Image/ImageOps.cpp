// Image pixel operations: channel swap, mirror, quarter turn, resampling through OpenCV, fitting, halving for mip
// levels, and the in-memory DDS encoding. Resampling is confined to resizeTo, the one place that knows OpenCV.
#include "Image/Image.hpp"

#include <algorithm>
#include <cassert>
#include <new>
#include <opencv2/imgproc.hpp>
#include "Base/CpuFeatures.hpp"
#include "Image/ColorLanes.hpp"
#include "Image/Halve/HalveKernels.hpp"
#include "Image/Halving.hpp"
#include "Image/DDS.hpp"
#include "Image/Resample.hpp"
#include "Base/MemoryWriter.hpp"

namespace kvo
{
	// Changes pixels in place where the size stays the same, and otherwise builds a second image
	// and swaps it in or returns it. resize and fitTo both end in resizeTo, which picks between
	// the project's own area reduction and OpenCV. Halving works out once which source columns and
	// weights each output pixel needs, then blends two source rows into each output row with a
	// kernel chosen for the processor. halved drives it over a whole picture.
	Image& Image::swapRB()
	{
		for (Color& pixel : m_pixels)
		{
			std::swap(pixel.r, pixel.b);
		}
		return *this;
	}

	Image& Image::mirror()
	{
		for (uint32_t y = 0; y < m_height; ++y)
		{
			std::reverse(row(y), row(y) + m_width);
		}
		return *this;
	}

	// Turns the picture clockwise: the top row becomes the right-hand column. In a picture 3 wide
	// and 2 high, pixel (0, 0) goes to (1, 0) and (0, 1) goes to (0, 0).
	Image& Image::rotate90()
	{
		if (isEmpty())
		{
			return *this;
		}
		const uint32_t oldWidth = m_width;
		const uint32_t oldHeight = m_height;
		Image rotated(oldHeight, oldWidth);
		// Square tiles keep both the reads and the column-wise writes in cache on large images.
		constexpr uint32_t kTile = 64;
		for (uint32_t y0 = 0; y0 < oldHeight; y0 += kTile)
		{
			// The last tile may be partial: a height of 100 gives rows 0 to 63 and 64 to 99.
			const uint32_t y1 = std::min(y0 + kTile, oldHeight);
			for (uint32_t x0 = 0; x0 < oldWidth; x0 += kTile)
			{
				const uint32_t x1 = std::min(x0 + kTile, oldWidth);
				for (uint32_t y = y0; y < y1; ++y)
				{
					const Color* source = row(y);
					for (uint32_t x = x0; x < x1; ++x)
					{
						rotated(oldHeight - 1 - y, x) = source[x];
					}
				}
			}
		}
		swap(rotated);
		return *this;
	}

	Interpolation Image::ResolveAuto(const uint32_t srcWidth, const uint32_t srcHeight, const uint32_t dstWidth,
		const uint32_t dstHeight)
	{
		const bool enlarging = dstWidth >= srcWidth && dstHeight >= srcHeight;
		// The halves are rounded down, so 101 to 50 still counts as half. Both axes must pass: 200
		// x 100 to 100 x 50 takes Lanczos, while 100 x 40 takes Area because 40 is below 50.
		const bool atLeastHalf = dstWidth >= srcWidth / 2 && dstHeight >= srcHeight / 2;
		return enlarging || atLeastHalf ? Interpolation::Lanczos : Interpolation::Area;
	}

	Image& Image::resize(const int32_t width, const int32_t height, const Interpolation interpolation)
	{
		if (!isEmpty())
		{
			// Source and destination may be the same image, because resizeTo reads from this one
			// until its final swap.
			resizeTo(*this, width, height, interpolation);
		}
		return *this;
	}

	void Image::resizeTo(Image& destination, const int32_t width, const int32_t height,
		const Interpolation interpolation) const
	{
		if (isEmpty())
		{
			destination.release();
			return;
		}
		// Out-of-range requests are clamped, not refused: 0 or a negative size becomes 1, and
		// 10000 becomes 8192.
		const uint32_t targetWidth = static_cast<uint32_t>(std::clamp<int32_t>(width, 1, kMaxImageSize));
		const uint32_t targetHeight = static_cast<uint32_t>(std::clamp<int32_t>(height, 1, kMaxImageSize));
		if (targetWidth == m_width && targetHeight == m_height)
		{
			if (&destination != this)
			{
				destination = *this;
			}
			return;
		}
		const Interpolation resolved = interpolation == Interpolation::Auto
			? ResolveAuto(m_width, m_height, targetWidth, targetHeight) : interpolation;

		// The result gets its own image, so the source stays readable when it is also the
		// destination, and an exception while resampling leaves the destination as it was.
		Image target(targetWidth, targetHeight);
		if (resolved == Interpolation::Area)
		{
			// A factor of 0 means the short cut doesn't apply, and OpenCV does the area reduction
			// below.
			if (const uint32_t factor = resample::FastAreaFactor(m_width, m_height, targetWidth, targetHeight))
			{
				resample::AreaReduce(data(), m_width, m_height, factor, target.data());
				destination.swap(target);
				return;
			}
		}
		// The matrices wrap the pixel arrays; OpenCV must write into target's array, not reallocate its own.
		const cv::Mat source(static_cast<int>(m_height), static_cast<int>(m_width), CV_8UC4,
			const_cast<Color*>(data()), static_cast<size_t>(m_width) * 4);
		cv::Mat result(static_cast<int>(targetHeight), static_cast<int>(targetWidth), CV_8UC4, target.data(),
			static_cast<size_t>(targetWidth) * 4);
		try
		{
			// The cast works because Nearest to Lanczos have the same values as OpenCV's INTER_
			// flags, 0 to 4. Auto must be resolved before this point. The target size is explicit,
			// so the two zero scale factors are worked out from it.
			cv::resize(source, result, cv::Size(static_cast<int>(targetWidth), static_cast<int>(targetHeight)), 0, 0,
				static_cast<int>(resolved));
		}
		catch (const cv::Exception&)
		{
			// The sizes and types are valid by construction, so what fails is OpenCV's own scratch memory.
			throw std::bad_alloc();
		}
		// OpenCV keeps a matrix that already has the right size and type. Had it allocated
		// another, target would be swapped in with its pixels never written.
		assert(result.data == reinterpret_cast<uint8_t*>(target.data()));
		destination.swap(target);
	}

	// Keeps the proportions by using the smaller of the two scales for both axes. 400 x 200 into
	// 100 x 100 has scales 0.25 and 0.5, so the height becomes 200 * 0.25 = 50 and the result is
	// 100 x 50.
	void Image::fitTo(Image& destination, const int32_t maxWidth, const int32_t maxHeight, const bool scaleUp,
		const Interpolation interpolation) const
	{
		if (isEmpty())
		{
			destination.release();
			return;
		}
		// Without scaleUp the box is first cut to the source's size, so neither scale can exceed
		// 1.
		int32_t w = scaleUp ? maxWidth : std::min(static_cast<int32_t>(m_width), maxWidth);
		int32_t h = scaleUp ? maxHeight : std::min(static_cast<int32_t>(m_height), maxHeight);
		const double rx = static_cast<double>(w) / m_width;
		const double ry = static_cast<double>(h) / m_height;
		if (ry > rx)
		{
			// The product is truncated and can reach 0 for thin pictures: 1000 x 2 at scale 0.1
			// gives 0.2, which is raised to 1.
			h = std::max(static_cast<int32_t>(m_height * rx), 1);
		}
		else
		{
			w = std::max(static_cast<int32_t>(m_width * ry), 1);
		}
		resizeTo(destination, w, h, interpolation);
	}

	namespace halve::detail
	{
		// The four channels of a pixel go through the same operations in the same order as four lanes of a vector.
		void RowPortable(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights,
			const float ty, uint8_t* out, const uint32_t first, const uint32_t end)
		{
			const auto* a = reinterpret_cast<const Color*>(row0);
			const auto* b = reinterpret_cast<const Color*>(row1);
			for (uint32_t i = first; i < end; ++i)
			{
				// Columns are stored in pairs, the left at 2 * i and the right at 2 * i + 1, as
				// Halving's constructor lays them out.
				const uint32_t x0 = columns[2 * i], x1 = columns[2 * i + 1];
				const float tx = weights[i];
				const Float4 p00 = ColorLanes(a + x0), p10 = ColorLanes(a + x1), p01 = ColorLanes(b + x0), p11 = ColorLanes(b + x1);
				// Blends across each row by tx, then between the rows by ty. Regrouping the terms
				// could change the float rounding and so the stored bytes.
				const Float4 value = ty * (tx * p11 + (1.0f - tx) * p01) + (1.0f - ty) * (tx * p10 + (1.0f - tx) * p00);
				StoreTruncated(reinterpret_cast<Color*>(out) + i, value);
			}
		}
	}

	// Both source sizes must be at least 1, since size - 1 would wrap around at 0. Output pixels
	// are spread so that the first and last fall on the source's first and last.
	Halving::Halving(const uint32_t sourceWidth, const uint32_t sourceHeight)
		: m_sourceHeight(sourceHeight), m_width(std::max(sourceWidth / 2, 1u)), m_height(std::max(sourceHeight / 2, 1u))
	{
		// Single precision throughout, so that mip levels come out the same on every build (Halve/HalveKernels.hpp).
		const float sx = static_cast<float>(sourceWidth - 1) / static_cast<float>(std::max(m_width - 1, 1u));
		// The divisor is at least 1, which avoids dividing by zero when the output is a single
		// row.
		m_sy = static_cast<float>(sourceHeight - 1) / static_cast<float>(std::max(m_height - 1, 1u));
		// The columns each output pixel reads and its weight, the same for every row.
		m_columns.resize(2 * size_t(m_width));
		m_weights.resize(m_width);
		// For a source width of 6 the output is 3 wide and the step is 5 / 2 = 2.5. Pixel 1 falls
		// at 2.5, so it reads columns 2 and 3 with weight 0.5; pixel 2 falls at 5 and reads column
		// 5 twice with weight 0.
		for (uint32_t i = 0; i < m_width; ++i)
		{
			const float fx = static_cast<float>(i) * sx;
			const uint32_t x0 = std::min(static_cast<uint32_t>(fx), sourceWidth - 1);
			m_columns[2 * i] = x0;
			m_columns[2 * i + 1] = std::min(x0 + 1, sourceWidth - 1);
			m_weights[i] = fx - static_cast<float>(x0);
		}
	}

	// The vertical counterpart of the column table: a source height of 6 puts output row 1 at 2.5,
	// giving rows 2 and 3 with weight 0.5. The weight belongs to the second row.
	Halving::SourceRows Halving::sourceRows(const uint32_t row) const
	{
		const float fy = static_cast<float>(row) * m_sy;
		const uint32_t y0 = std::min(static_cast<uint32_t>(fy), m_sourceHeight - 1);
		return { y0, std::min(y0 + 1, m_sourceHeight - 1), fy - static_cast<float>(y0) };
	}

	void Halving::row(const Color* first, const Color* second, const SourceRows& rows, Color* out) const
	{
		// Chosen on the first call and kept for the life of the process, widest vectors first.
		static const halve::detail::RowFn halveRow = cpu::HasAVX512() ? halve::detail::RowAVX512
			: cpu::HasAVX2() ? halve::detail::RowAVX2 : halve::detail::RowPortable;
		halveRow(reinterpret_cast<const uint8_t*>(first), reinterpret_cast<const uint8_t*>(second), m_columns.data(),
			m_weights.data(), rows.weight, reinterpret_cast<uint8_t*>(out), 0, m_width);
	}

	// The source must have the size given to the constructor, and result must already be width() x
	// height(), as nothing is resized here.
	void Halving::picture(const Image& source, Image& result) const
	{
		for (uint32_t j = 0; j < m_height; ++j)
		{
			const SourceRows rows = sourceRows(j);
			row(source.row(rows.first), source.row(rows.second), rows, result.row(j));
		}
	}

	Image Image::halved() const
	{
		// An empty image has to stop here, because Halving can't take a size of 0.
		if (isEmpty())
		{
			return {};
		}
		const Halving halving(m_width, m_height);
		Image result(halving.width(), halving.height());
		halving.picture(*this, result);
		return result;
	}

	MemoryReader Image::encodeDDS(const DDSFormat format) const
	{
		if (isEmpty())
		{
			return MemoryReader();
		}
		MemoryWriter writer;
		const int64_t pixels = static_cast<int64_t>(num_pixels());
		// Uncompressed takes 4 bytes a pixel. BC1 packs 4 x 4 pixels into 8 bytes, half a byte
		// each, and BC2 and BC3 into 16, one byte each. A 256 x 256 BC1 picture reserves 128 +
		// 32768 = 32896 bytes.
		writer.reserve(128 + (format == DDSFormat::Uncompressed ? pixels * 4 : format == DDSFormat::BC1 ? pixels / 2 : pixels));
		if (!ddsIO::Encode(*this, writer, format))
		{
			return MemoryReader();
		}
		return writer.handOver();
	}
}
