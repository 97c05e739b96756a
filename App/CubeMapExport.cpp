// Cube-map export: header, six BC1 faces, written through a temporary file that replaces the target at the end.
#include "CubeMapExport.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#include "Base/MemoryReader.hpp"
#include "Base/ReplacingFileWriter.hpp"
#include "Image/BC.hpp"
#include "Image/DDSLayout.hpp"
#include "Image/Resample.hpp"

namespace app
{
	using namespace kvo;

	namespace
	{
		// Large buffers come from the non-throwing allocator, turned into std::bad_alloc here: an allocator that
		// answers "no memory" with a null pointer (AddressSanitizer's allocator-may-return-null mode) then gives the
		// same clean failure as one that throws. The contents start undefined; every byte is written before use.
		template <class T>
		std::unique_ptr<T[]> AllocateArray(const size_t count)
		{
			T* p = new (std::nothrow) T[count];
			if (p == nullptr)
			{
				throw std::bad_alloc();
			}
			return std::unique_ptr<T[]>(p);
		}

		// Produces the BC1 blocks of one face at the edge length into out (CubeFaceBytes(edge) bytes).
		using FaceEncoder = bool (*)(const Image& face, uint32_t edge, uint8_t* out, unsigned threads,
			bc::BC1Quality quality);

		// Always the exact encoder: the reference is the editor's way.
		bool EncodeFacePlain(const Image& face, const uint32_t edge, uint8_t* out, unsigned, bc::BC1Quality)
		{
			const uint64_t faceBytes = CubeFaceBytes(edge);
			Image copy = face;
			copy.resize(static_cast<int32_t>(edge), static_cast<int32_t>(edge), Interpolation::Auto);
			MemoryReader encoded = copy.encodeDDS(DDSFormat::BC1);
			copy.release();
			if (encoded.size() != static_cast<int64_t>(dds::kHeaderBytes + faceBytes))
			{
				return false;
			}
			encoded.skip(dds::kHeaderBytes);
			return encoded.read(out, static_cast<int64_t>(faceBytes)) == static_cast<int64_t>(faceBytes);
		}

		unsigned WorkerCount(const unsigned threads)
		{
			const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
			return (threads == 0) ? cores : threads;
		}

		// Rows of one band: resampled and compressed by one thread while they are in cache (16 rows of a
		// 4096-pixel face are 256 KiB).
		constexpr uint32_t kBandRows = 16;
		// Rows a thread takes at a time: large enough that re-filtering the source rows at chunk edges costs little,
		// small enough that two threads finish together.
		constexpr uint32_t kChunkRows = 256;

		// The same bytes as EncodeFacePlain without the full-size copy: enlarging faces are resampled band by band
		// and each band is compressed at once, the bands spread over the threads; faces that are reduced strongly
		// are averaged whole (the result is small) and then compressed; a face already at the edge length is
		// compressed as it is.
		bool EncodeFaceBanded(const Image& face, const uint32_t edge, uint8_t* out, const unsigned threads,
			const bc::BC1Quality quality)
		{
			const unsigned workers = WorkerCount(threads);
			constexpr size_t kBlockBytes = 8;
			if (face.width() == edge && face.height() == edge)
			{
				bc::EncodeBC1Image(face.data(), edge, edge, out, kBlockBytes, { bc::BC1Encoder::Auto, workers, quality });
				return true;
			}
			if (Image::ResolveAuto(face.width(), face.height(), edge, edge) != Interpolation::Lanczos)
			{
				Image reduced;
				face.resizeTo(reduced, static_cast<int32_t>(edge), static_cast<int32_t>(edge), Interpolation::Area);
				if (reduced.width() != edge || reduced.height() != edge)
				{
					return false;
				}
				bc::EncodeBC1Image(reduced.data(), edge, edge, out, kBlockBytes, { bc::BC1Encoder::Auto, workers, quality });
				return true;
			}

			// Threads take chunks of rows in increasing order; within a chunk a cursor walks down band by band and
			// keeps the horizontally filtered source rows that consecutive bands share.
			const resample::Lanczos4Plan plan(face.width(), face.height(), edge, edge);
			const uint32_t chunks = (edge + kChunkRows - 1) / kChunkRows;
			const unsigned chunkWorkers = std::min<unsigned>(workers, chunks);
			// Allocated here so that running out of memory is an exception of this thread, not of a worker.
			std::vector<std::unique_ptr<Color[]>> bandBuffers(chunkWorkers);
			for (auto& band : bandBuffers)
			{
				band = AllocateArray<Color>(static_cast<size_t>(kBandRows) * edge);
			}
			std::atomic<uint32_t> nextChunk{ 0 };
			// A worker that fails (memory for its row cache) ends every worker's loop; the first failure is handed
			// to this thread once all have been joined.
			std::mutex failureMutex;
			std::exception_ptr failure;
			const auto work = [&](Color* band) noexcept {
				try
				{
					resample::Lanczos4Cursor cursor(plan, face.data());
					for (uint32_t c = nextChunk++; c < chunks; c = nextChunk++)
					{
						const uint32_t chunkEnd = std::min(edge, (c + 1) * kChunkRows);
						for (uint32_t y0 = c * kChunkRows; y0 < chunkEnd; y0 += kBandRows)
						{
							const uint32_t y1 = std::min(chunkEnd, y0 + kBandRows);
							cursor.resampleRows(band, y0, y1);
							uint8_t* blocks = out + static_cast<size_t>(y0 / 4) * (edge / 4) * kBlockBytes;
							bc::EncodeBC1Image(band, edge, y1 - y0, blocks, kBlockBytes, { bc::BC1Encoder::Auto, 1, quality });
						}
					}
				}
				catch (...)
				{
					nextChunk = chunks;
					const std::lock_guard<std::mutex> lock(failureMutex);
					if (!failure)
					{
						failure = std::current_exception();
					}
				}
			};
			std::vector<std::thread> helpers;
			try
			{
				helpers.reserve(chunkWorkers);
				for (unsigned t = 1; t < chunkWorkers; ++t)
				{
					helpers.emplace_back(work, bandBuffers[t].get());
				}
			}
			catch (const std::exception&)
			{
				// Fewer threads (none could be started, or no memory for one): the chunks still all get done.
			}
			work(bandBuffers[0].get());
			for (auto& helper : helpers)
			{
				helper.join();
			}
			if (failure)
			{
				std::rethrow_exception(failure);
			}
			return true;
		}

		ExportResult Run(const CubeFaces& faces, const uint32_t edge, const StringView path, const FaceEncoder encode,
			const ExportProgress& progress, const unsigned threads, const bc::BC1Quality quality)
		{
			if (!IsValidExportSize(edge))
			{
				return { ExportStatus::InvalidSize, -1, ToString(edge) };
			}
			for (int k = 0; k < kCubeFaceCount; ++k)
			{
				if (faces[k] == nullptr || faces[k]->isEmpty())
				{
					return { ExportStatus::EmptyFace, k, {} };
				}
			}
			try
			{
				ReplacingFileWriter file(path);
				if (!file.isOpened())
				{
					return { ExportStatus::CannotOpen, -1, file.error() };
				}
				const auto header = CubeMapHeader(edge);
				if (file.write(header.data(), header.size()) != static_cast<int64_t>(header.size()))
				{
					file.commit();	// gives the system's reason and removes the temporary file
					return { ExportStatus::WriteFailed, -1, file.error() };
				}
				const uint64_t faceBytes = CubeFaceBytes(edge);
				const std::unique_ptr<uint8_t[]> buffer = AllocateArray<uint8_t>(faceBytes);
				for (int k = 0; k < kCubeFaceCount; ++k)
				{
					if (!encode(*faces[k], edge, buffer.get(), threads, quality))
					{
						return { ExportStatus::WriteFailed, k, u"the face could not be compressed" };
					}
					if (file.write(buffer.get(), static_cast<int64_t>(faceBytes)) != static_cast<int64_t>(faceBytes))
					{
						file.commit();	// gives the system's reason and removes the temporary file
						return { ExportStatus::WriteFailed, k, file.error() };
					}
					if (progress)
					{
						progress(k);
					}
				}
				if (!file.commit())
				{
					return { ExportStatus::WriteFailed, -1, file.error() };
				}
				return {};
			}
			catch (const std::bad_alloc&)
			{
				return { ExportStatus::OutOfMemory, -1, {} };
			}
			catch (const std::system_error& error)
			{
				return { ExportStatus::WriteFailed, -1, FromUTF8(error.what()) };
			}
		}
	}

	String ExportResult::message() const
	{
		String text;
		switch (status)
		{
		case ExportStatus::Written: return u"written";
		case ExportStatus::InvalidSize: text = u"invalid output size (a power of two from 32 to 4096 is needed)"; break;
		case ExportStatus::EmptyFace: text = u"face " + ToString(face) + u" holds no picture"; break;
		case ExportStatus::CannotOpen: text = u"cannot create the output file"; break;
		case ExportStatus::WriteFailed: text = u"writing failed"; break;
		case ExportStatus::OutOfMemory: text = u"out of memory"; break;
		}
		if (!detail.empty())
		{
			text += u": " + detail;
		}
		return text;
	}

	std::array<uint8_t, dds::kHeaderBytes> CubeMapHeader(const uint32_t edge)
	{
		dds::Header header;
		header.set(dds::field::kMagic, dds::kMagic);
		header.set(dds::field::kHeaderSize, dds::kHeaderSize);
		header.set(dds::field::kFlags, dds::kFlagsRequired | dds::kFlagLinearSize);
		header.set(dds::field::kHeight, edge);
		header.set(dds::field::kWidth, edge);
		header.set(dds::field::kPitchOrLinearSize, static_cast<uint32_t>(CubeFaceBytes(edge)));
		header.set(dds::field::kPixelFormatSize, dds::kPixelFormatSize);
		header.set(dds::field::kPixelFormatFlags, dds::kPixelFormatFourCC);
		header.set(dds::field::kFourCC, dds::kDXT1);
		header.set(dds::field::kCaps, dds::kCapsTexture | dds::kCapsComplex);
		header.set(dds::field::kCaps2, dds::kCaps2CubeMap | dds::kCaps2AllFaces);
		return header.bytes;
	}

	ExportResult ExportCubeMap(const CubeFaces& faces, const uint32_t edge, const StringView path,
		const ExportProgress& progress, const unsigned threads, const bc::BC1Quality quality)
	{
		return Run(faces, edge, path, EncodeFaceBanded, progress, threads, quality);
	}

	ExportResult ExportCubeMapReference(const CubeFaces& faces, const uint32_t edge, const StringView path)
	{
		return Run(faces, edge, path, EncodeFacePlain, {}, 1, bc::BC1Quality::Exact);
	}
}
