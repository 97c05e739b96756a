// Whole-image BC1 encoding: picks the vectorised variant the CPU runs and spreads tile rows over threads.
// Every variant writes the same bytes, so neither the choice nor the thread count changes the output.
#include "BC.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>
#include "BC1Kernels.hpp"
#include "CpuFeatures.hpp"

namespace kvo::bc
{
	namespace
	{
		// Below this many tiles per thread, starting a thread costs more than it saves (a 256 x 256 image).
		constexpr uint32_t kMinTilesPerThread = 4096;

		void EncodeRowsReference(const Color* pixels, const uint32_t width, const uint32_t tileRow0,
			const uint32_t tileRow1, uint8_t* out, const size_t blockStride)
		{
			const uint32_t tilesPerRow = width / 4;
			for (uint32_t ty = tileRow0; ty < tileRow1; ++ty)
			{
				for (uint32_t tx = 0; tx < tilesPerRow; ++tx)
				{
					EncodeBC1BlockReference(pixels + (static_cast<size_t>(ty) * 4 * width + 4 * tx), width,
						out + (static_cast<size_t>(ty) * tilesPerRow + tx) * blockStride);
				}
			}
		}

		using RowsFunction = void (*)(const Color*, uint32_t, uint32_t, uint32_t, uint8_t*, size_t);

		RowsFunction RowsFor(const BC1Encoder encoder)
		{
			switch (encoder)
			{
			case BC1Encoder::AVX2:
				return detail::EncodeBC1RowsAVX2;
			case BC1Encoder::SSE41:
				return detail::EncodeBC1RowsSSE41;
			default:
				return EncodeRowsReference;
			}
		}
	}

	bool IsAvailable(const BC1Encoder encoder)
	{
		switch (encoder)
		{
		case BC1Encoder::AVX2:
			return cpu::HasAVX2();
		case BC1Encoder::SSE41:
			return cpu::HasSSE41();
		default:
			return true;
		}
	}

	BC1Encoder ResolveEncoder(const BC1Encoder encoder)
	{
		if (encoder != BC1Encoder::Auto && IsAvailable(encoder))
		{
			return encoder;
		}
		static const BC1Encoder best = cpu::HasAVX2() ? BC1Encoder::AVX2
			: cpu::HasSSE41() ? BC1Encoder::SSE41 : BC1Encoder::Reference;
		return best;
	}

	void EncodeBC1Image(const Color* pixels, const uint32_t width, const uint32_t height, uint8_t* out,
		const size_t blockStride, const BC1Options& options)
	{
		const uint32_t tileRows = height / 4;
		const uint32_t tilesPerRow = width / 4;
		if (tileRows == 0 || tilesPerRow == 0)
		{
			return;
		}
		const RowsFunction rows = RowsFor(ResolveEncoder(options.encoder));

		uint32_t threads = options.threads;
		if (threads == 0)
		{
			const uint64_t tiles = static_cast<uint64_t>(tileRows) * tilesPerRow;
			threads = static_cast<uint32_t>(std::clamp<uint64_t>(tiles / kMinTilesPerThread, 1,
				std::max(1u, std::thread::hardware_concurrency())));
		}
		threads = std::min(threads, tileRows);

		// Contiguous bands of tile rows; this thread takes the last band.
		std::vector<std::thread> workers;
		workers.reserve(threads - 1);
		for (uint32_t i = 0; i + 1 < threads; ++i)
		{
			const uint32_t row0 = static_cast<uint32_t>(static_cast<uint64_t>(tileRows) * i / threads);
			const uint32_t row1 = static_cast<uint32_t>(static_cast<uint64_t>(tileRows) * (i + 1) / threads);
			try
			{
				workers.emplace_back(rows, pixels, width, row0, row1, out, blockStride);
			}
			catch (const std::system_error&)
			{
				// No thread to be had: the band is done here instead, with the same bytes.
				rows(pixels, width, row0, row1, out, blockStride);
			}
		}
		rows(pixels, width, static_cast<uint32_t>(static_cast<uint64_t>(tileRows) * (threads - 1) / threads),
			tileRows, out, blockStride);
		for (auto& worker : workers)
		{
			worker.join();
		}
	}
}
