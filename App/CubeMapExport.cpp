// Cube-map export: header, six BC1 faces, written through a temporary file that replaces the target at the end.
// The streamed export's loading threads hand faces to the calling thread through one mutex-guarded table; the
// compression's own helpers live only inside one face's encoding.
#include "CubeMapExport.hpp"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>
#include "Base/MemoryReader.hpp"
#include "Base/ReplacingFileWriter.hpp"
#include "Image/BC.hpp"
#include "Image/DDSLayout.hpp"
#include "Image/Halving.hpp"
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

		// The same bytes as EncodeFacePlain without the full-size copy: each band of rows is made at the edge length
		// (resampled for enlarging faces, averaged for faces reduced by a power of two, taken where it is for a face
		// already at the edge length) and compressed at once, the bands spread over the threads. Other reductions
		// are averaged whole (the result is small) and then compressed band by band.
		// stop, when given, ends the work early between bands (the result is then false and out incomplete): an
		// abandoned export stops within one band's time, not one face's.
		bool EncodeFaceBanded(const Image& face, const uint32_t edge, uint8_t* out, const unsigned threads,
			const bc::BC1Quality quality, const std::atomic<bool>* stop)
		{
			const unsigned workers = WorkerCount(threads);
			constexpr size_t kBlockBytes = 8;
			enum class Rows { Direct, Averaged, Resampled };
			Rows rows = Rows::Direct;
			const Image* source = &face;
			Image reduced;
			const uint32_t factor = resample::FastAreaFactor(face.width(), face.height(), edge, edge);
			if (face.width() != edge || face.height() != edge)
			{
				if (Image::ResolveAuto(face.width(), face.height(), edge, edge) == Interpolation::Lanczos)
				{
					rows = Rows::Resampled;
				}
				else if (factor != 0)
				{
					rows = Rows::Averaged;
				}
				else
				{
					face.resizeTo(reduced, static_cast<int32_t>(edge), static_cast<int32_t>(edge), Interpolation::Area);
					if (reduced.width() != edge || reduced.height() != edge)
					{
						return false;
					}
					source = &reduced;
				}
			}

			// Threads take chunks of rows in increasing order; within a chunk a cursor walks down band by band and
			// keeps the horizontally filtered source rows that consecutive bands share.
			std::optional<resample::Lanczos4Plan> plan;
			if (rows == Rows::Resampled)
			{
				plan.emplace(face.width(), face.height(), edge, edge);
			}
			const uint32_t chunks = (edge + kChunkRows - 1) / kChunkRows;
			const unsigned chunkWorkers = std::min<unsigned>(workers, chunks);
			// Allocated here so that running out of memory is an exception of this thread, not of a worker.
			std::vector<std::unique_ptr<Color[]>> bandBuffers(chunkWorkers);
			for (auto& band : bandBuffers)
			{
				band = (rows == Rows::Direct) ? nullptr : AllocateArray<Color>(static_cast<size_t>(kBandRows) * edge);
			}
			std::atomic<uint32_t> nextChunk{ 0 };
			// A worker that fails (memory for its row cache) ends every worker's loop; the first failure is handed
			// to this thread once all have been joined.
			std::mutex failureMutex;
			std::exception_ptr failure;
			const auto work = [&](Color* band) noexcept {
				try
				{
					std::optional<resample::Lanczos4Cursor> cursor;
					if (plan)
					{
						cursor.emplace(*plan, face.data());
					}
					for (uint32_t c = nextChunk++; c < chunks; c = nextChunk++)
					{
						const uint32_t chunkEnd = std::min(edge, (c + 1) * kChunkRows);
						for (uint32_t y0 = c * kChunkRows; y0 < chunkEnd; y0 += kBandRows)
						{
							if (stop != nullptr && stop->load(std::memory_order_relaxed))
							{
								nextChunk = chunks;
								return;
							}
							const uint32_t y1 = std::min(chunkEnd, y0 + kBandRows);
							const Color* pixels = band;
							switch (rows)
							{
							case Rows::Direct:
								pixels = source->row(y0);
								break;
							case Rows::Averaged:
								resample::AreaReduce(face.row(y0 * factor), face.width(), (y1 - y0) * factor, factor, band);
								break;
							case Rows::Resampled:
								cursor->resampleRows(band, y0, y1);
								break;
							}
							uint8_t* blocks = out + static_cast<size_t>(y0 / 4) * (edge / 4) * kBlockBytes;
							bc::EncodeBC1Image(pixels, edge, y1 - y0, blocks, kBlockBytes, { bc::BC1Encoder::Auto, 1, quality });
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
			return stop == nullptr || !stop->load();
		}

		bool EncodeFaceFast(const Image& face, const uint32_t edge, uint8_t* out, const unsigned threads,
			const bc::BC1Quality quality)
		{
			return EncodeFaceBanded(face, edge, out, threads, quality, nullptr);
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
		// The faces between the loading threads and the writing thread. A face is taken for loading in cube-map
		// order and only while fewer than `limit` faces are loading, loaded or being compressed, so memory holds at
		// most `limit` pictures; the face the writer waits for is always the lowest one not yet written, which was
		// taken before any later face, so the writer never waits on a face that cannot be taken.
		class FaceTable
		{
		public:
			FaceTable(const FaceStream& stream, const unsigned limit) : m_stream(stream), m_limit(limit) {}

			// A loading thread: takes and loads faces until none is left or the export stops.
			void loadFaces() noexcept
			{
				while (loadNext(true)) {}
			}

			// Loads the next face if one may be taken; false when there is none or the export stops. wait: block
			// until a face may be taken.
			bool loadNext(const bool wait) noexcept
			{
				int face = -1;
				{
					std::unique_lock<std::mutex> lock(m_mutex);
					const auto mayTake = [&] { return m_stop || m_next == kCubeFaceCount || m_held < m_limit; };
					if (wait)
					{
						m_changed.wait(lock, mayTake);
					}
					if (m_stop || m_next == kCubeFaceCount || m_held >= m_limit)
					{
						return false;
					}
					face = m_next++;
					++m_held;
				}
				Image image;
				String reason;
				ExportStatus status = ExportStatus::FaceUnreadable;
				bool ok = false;
				try
				{
					ok = m_stream.load(face, image, reason, m_stop);
					if (ok && image.isEmpty())
					{
						ok = false;
						reason = u"holds no picture";
					}
				}
				catch (const std::bad_alloc&)
				{
					status = ExportStatus::OutOfMemory;
					reason.clear();
				}
				catch (const std::exception& error)
				{
					reason = FromUTF8(error.what());
				}
				catch (...)
				{
					reason = u"the loader failed";
				}
				bool first = false;
				{
					const std::lock_guard<std::mutex> lock(m_mutex);
					if (ok && !m_stop)
					{
						m_faces[face] = std::move(image);
						m_loaded[face] = true;
					}
					else
					{
						--m_held;
						if (!ok && !m_stop)
						{
							m_failure = { status, face, reason };
							m_stop = true;
							first = true;
						}
					}
				}
				m_changed.notify_all();
				image.release();
				if (first && status == ExportStatus::FaceUnreadable && m_stream.failed)
				{
					m_stream.failed(face, reason);
				}
				return !first;
			}

			// The writer: waits for face k and takes it out of the table; false when the export stops first.
			// Without loading threads (none could be started) the writer loads the faces itself.
			bool take(const int k, Image& out, const bool loadHere)
			{
				std::unique_lock<std::mutex> lock(m_mutex);
				while (!m_stop && !m_loaded[k])
				{
					if (loadHere)
					{
						lock.unlock();
						loadNext(false);
						lock.lock();
					}
					else
					{
						m_changed.wait(lock);
					}
				}
				if (m_stop)
				{
					return false;
				}
				out = std::move(m_faces[k]);
				m_loaded[k] = false;
				return true;
			}

			// The writer is done with one face.
			void release()
			{
				{
					const std::lock_guard<std::mutex> lock(m_mutex);
					--m_held;
				}
				m_changed.notify_all();
			}

			void stop()
			{
				{
					const std::lock_guard<std::mutex> lock(m_mutex);
					m_stop = true;
				}
				m_changed.notify_all();
			}

			const std::atomic<bool>& stopFlag() const { return m_stop; }

			// The loading failure that stopped the export, if one did (read after the loading threads ended).
			const ExportResult& failure() const { return m_failure; }

		private:
			const FaceStream& m_stream;
			const unsigned m_limit;
			std::mutex m_mutex;
			std::condition_variable m_changed;
			std::array<Image, kCubeFaceCount> m_faces;
			std::array<bool, kCubeFaceCount> m_loaded{};
			int m_next = 0;
			unsigned m_held = 0;
			// Written under the mutex; the loaders and the encoder also poll it without.
			std::atomic<bool> m_stop{ false };
			ExportResult m_failure;
		};

		// The loading threads of one export; stopped and joined however the export ends.
		class Loaders
		{
		public:
			Loaders(FaceTable& table, const unsigned count) : m_table(table)
			{
				try
				{
					m_threads.reserve(count);
					for (unsigned t = 0; t < count; ++t)
					{
						m_threads.emplace_back(&FaceTable::loadFaces, &table);
					}
				}
				catch (const std::exception&)
				{
					// Fewer threads (none could be started, or no memory for one): the faces still all get loaded.
				}
			}
			~Loaders()
			{
				m_table.stop();
				join();
			}
			void join()
			{
				for (auto& thread : m_threads)
				{
					if (thread.joinable())
					{
						thread.join();
					}
				}
			}
			bool any() const { return !m_threads.empty(); }

		private:
			FaceTable& m_table;
			std::vector<std::thread> m_threads;
		};

		// Runs body(first, end, worker) over bands of bandRows rows of 0..rows-1 on `workers` threads (the calling
		// thread is worker 0, the helpers 1, 2, ...); a failure on any thread is rethrown here once all have ended.
		template <class Body>
		void ForRowBands(const unsigned workers, const uint32_t rows, const uint32_t bandRows, const Body& body)
		{
			const uint32_t bands = (rows + bandRows - 1) / bandRows;
			std::atomic<uint32_t> next{ 0 };
			std::mutex failureMutex;
			std::exception_ptr failure;
			const auto work = [&](const unsigned worker) noexcept {
				try
				{
					for (uint32_t b = next++; b < bands; b = next++)
					{
						body(b * bandRows, std::min(rows, (b + 1) * bandRows), worker);
					}
				}
				catch (...)
				{
					next = bands;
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
				for (unsigned t = 1; t < std::min<unsigned>(workers, bands); ++t)
				{
					helpers.emplace_back(work, t);
				}
			}
			catch (const std::exception&)
			{
				// Fewer threads: the bands still all get done.
			}
			work(0);
			for (auto& helper : helpers)
			{
				helper.join();
			}
			if (failure)
			{
				std::rethrow_exception(failure);
			}
		}

		// A chain is made in chunks of the face's rows, one thread per chunk: the chunk's rows of every level below
		// are made from its own rows alone (a power-of-two level's row j is its upper level's rows 2j and 2j + 1),
		// band by band while each band is in cache, down to the last level where the chunk still has a row of
		// blocks (4 rows). The levels below that are small pictures, finished once all chunks are done. At least
		// eight chunks share the threads; 256 rows of 4096 leave a 32 x 32 picture for the rest.
		constexpr uint32_t kMaxChainChunkRows = 256;
		// Rows of a band at every level, fewer where a chunk's level has fewer (16 rows of 4096 pixels are 256 KiB).
		constexpr uint32_t kChainBandRows = 16;

		// What the chains of one export's faces share, made on the first face: each level's halving, where each
		// level's blocks start in a face's bytes, per thread a band buffer for each level made inside the chunks
		// (some 250 KiB for 4096, reused for every chunk and face: fresh memory costs a page fault per 4 KiB), and
		// the pictures of the levels below the chunks.
		struct ChainState
		{
			uint32_t edge = 0;
			uint32_t chunkRows = 0;
			uint32_t chunkLevels = 0;		// levels 0 .. chunkLevels - 1 are made inside the chunks
			std::vector<Halving> halvings;	// level L into level L + 1
			std::vector<uint64_t> offsets;	// of level L's blocks in a face's bytes
			std::vector<std::vector<std::unique_ptr<Color[]>>> bands;	// [thread][level], none for level 0
			std::vector<Image> small;		// levels chunkLevels, chunkLevels + 1, ... (the last is 1 x 1)

			uint32_t size(const uint32_t level) const { return edge >> level; }
			uint32_t bandRows(const uint32_t level) const { return std::min(kChainBandRows, chunkRows >> level); }

			ChainState(const uint32_t faceEdge, const unsigned workers)
				: edge(faceEdge), chunkRows(std::clamp(faceEdge / 8, std::min(faceEdge, 32u), kMaxChainChunkRows))
			{
				const uint32_t levels = MipLevelCount(edge);
				while ((chunkRows >> chunkLevels) >= 4)
				{
					++chunkLevels;
				}
				uint64_t offset = 0;
				for (uint32_t level = 0; level < levels; ++level)
				{
					offsets.push_back(offset);
					const uint64_t blocks = std::max(size(level) / 4, 1u);
					offset += blocks * blocks * 8;
					if (level + 1 < levels)
					{
						halvings.emplace_back(size(level), size(level));
					}
					if (level >= chunkLevels)
					{
						small.emplace_back(size(level), size(level));
					}
				}
				bands.resize(workers);
				for (auto& buffers : bands)
				{
					buffers.resize(chunkLevels);
					for (uint32_t level = 1; level < chunkLevels; ++level)
					{
						buffers[level] = AllocateArray<Color>(size_t(bandRows(level)) * size(level));
					}
				}
			}
		};

		// Rows y .. y + count - 1 of a level made inside the chunks (pixels at `rows`, count a multiple of 4): their
		// blocks, then their halving into the level below, into its band buffer (a full band of it goes the same
		// way at once) or, below the chunks' levels, into its small picture.
		void EncodeChainBand(ChainState& chain, const std::vector<std::unique_ptr<Color[]>>& buffers,
			const uint32_t level, const Color* rows, const uint32_t y, const uint32_t count, uint8_t* out,
			const bc::BC1Quality quality)
		{
			constexpr size_t kBlock = 8;
			const uint32_t size = chain.size(level);
			bc::EncodeBC1Image(rows, size, count, out + chain.offsets[level] + size_t(y / 4) * (size / 4) * kBlock,
				kBlock, { bc::BC1Encoder::Auto, 1, quality });
			const uint32_t below = level + 1;
			const Halving& halving = chain.halvings[level];
			const bool inChunk = below < chain.chunkLevels;
			const uint32_t belowBand = inChunk ? chain.bandRows(below) : 0;
			for (uint32_t j = y / 2; j < (y + count) / 2; ++j)
			{
				const Halving::SourceRows source = halving.sourceRows(j);
				assert(source.first >= y && source.second < y + count);
				Color* target = inChunk ? buffers[below].get() + size_t(j % belowBand) * halving.width()
					: chain.small.front().row(j);
				halving.row(rows + size_t(source.first - y) * size, rows + size_t(source.second - y) * size, source,
					target);
			}
			const uint32_t end = (y + count) / 2;
			if (inChunk && end % belowBand == 0)
			{
				EncodeChainBand(chain, buffers, below, buffers[below].get(), end - belowBand, belowBand, out, quality);
			}
		}

		// A face and its chain into out (CubeFaceChainBytes(edge) bytes): the top is the face resized as the plain
		// path resizes it (the same pixels the banded path compresses), each level the one above halved, made
		// chunk by chunk on the threads (ChainState); a face already at the edge length is used where it is.
		// Levels below 4 x 4 fill one block, their last row and column repeated. chain is made on the first face.
		bool EncodeFaceWithChain(const Image& face, const uint32_t edge, uint8_t* out, const unsigned threads,
			const bc::BC1Quality quality, std::unique_ptr<ChainState>& chain, const std::atomic<bool>* stop)
		{
			constexpr size_t kBlock = 8;
			const unsigned workers = WorkerCount(threads);
			if (!chain)
			{
				chain = std::make_unique<ChainState>(edge, workers);
			}
			const Image* top = &face;
			Image resized;
			if (face.width() != edge || face.height() != edge)
			{
				face.resizeTo(resized, static_cast<int32_t>(edge), static_cast<int32_t>(edge), Interpolation::Auto);
				if (resized.width() != edge || resized.height() != edge)
				{
					return false;
				}
				top = &resized;
			}
			if (stop != nullptr && stop->load())
			{
				return false;
			}
			const uint32_t band = chain->bandRows(0);
			ForRowBands(workers, edge, chain->chunkRows, [&](const uint32_t first, const uint32_t end, const unsigned worker) {
				for (uint32_t y = first; y < end; y += band)
				{
					if (stop != nullptr && stop->load(std::memory_order_relaxed))
					{
						return;
					}
					EncodeChainBand(*chain, chain->bands[worker], 0, top->row(y), y, band, out, quality);
				}
			});
			if (stop != nullptr && stop->load())
			{
				return false;
			}
			for (size_t i = 0; i < chain->small.size(); ++i)
			{
				const uint32_t level = chain->chunkLevels + static_cast<uint32_t>(i);
				const Image& picture = chain->small[i];
				uint8_t* blocks = out + chain->offsets[level];
				const uint32_t size = picture.width();
				if (size >= 4)
				{
					bc::EncodeBC1Image(picture.data(), size, size, blocks, kBlock, { bc::BC1Encoder::Auto, 1, quality });
				}
				else
				{
					Color tile[16];
					for (uint32_t y = 0; y < 4; ++y)
						for (uint32_t x = 0; x < 4; ++x) tile[y * 4 + x] = picture(std::min(x, size - 1), std::min(y, size - 1));
					bc::EncodeBC1Image(tile, 4, 4, blocks, kBlock, { bc::BC1Encoder::Auto, 1, quality });
				}
				if (i + 1 < chain->small.size())
				{
					chain->halvings[level].picture(picture, chain->small[i + 1]);
				}
			}
			return true;
		}

		ExportResult RunStreamed(const FaceStream& stream, const uint32_t edge, const StringView path)
		{
			if (!IsValidExportSize(edge))
			{
				return { ExportStatus::InvalidSize, -1, ToString(edge) };
			}
			const unsigned loaders = FaceLoaderCount(stream.loaders);
			FaceTable table(stream, loaders + 1);
			ExportResult result;
			try
			{
				ReplacingFileWriter file(path);
				if (!file.isOpened())
				{
					return { ExportStatus::CannotOpen, -1, file.error() };
				}
				const auto header = CubeMapHeader(edge, stream.mipmaps ? MipLevelCount(edge) : 1);
				if (file.write(header.data(), header.size()) != static_cast<int64_t>(header.size()))
				{
					file.commit();	// gives the system's reason and removes the temporary file
					return { ExportStatus::WriteFailed, -1, file.error() };
				}
				const uint64_t faceBytes = CubeFaceBytes(edge);
				const uint64_t chainBytes = stream.mipmaps ? CubeFaceChainBytes(edge) - faceBytes : 0;
				const std::unique_ptr<uint8_t[]> buffer = AllocateArray<uint8_t>(faceBytes + chainBytes);
				std::unique_ptr<ChainState> chain;
				{
					Loaders threads(table, loaders);
					for (int k = 0; k < kCubeFaceCount; ++k)
					{
						Image face;
						if (!table.take(k, face, !threads.any()))
						{
							break;
						}
						const bool encoded = stream.mipmaps
							? EncodeFaceWithChain(face, edge, buffer.get(), stream.threads, stream.quality, chain,
								&table.stopFlag())
							: EncodeFaceBanded(face, edge, buffer.get(), stream.threads, stream.quality, &table.stopFlag());
						face.release();
						table.release();
						if (!encoded)
						{
							if (table.stopFlag())
							{
								break;
							}
							result = { ExportStatus::WriteFailed, k, u"the face could not be compressed" };
							break;
						}
						const int64_t bytes = static_cast<int64_t>(faceBytes + chainBytes);
						if (file.write(buffer.get(), bytes) != bytes)
						{
							file.commit();	// gives the system's reason and removes the temporary file
							result = { ExportStatus::WriteFailed, k, file.error() };
							break;
						}
						if (stream.progress && !table.stopFlag())
						{
							stream.progress(k);
						}
					}
				}
				// The loading threads have ended: the table's failure, if any, is final.
				if (table.failure().face >= 0)
				{
					return table.failure();
				}
				if (!result.ok())
				{
					return result;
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
		case ExportStatus::FaceUnreadable: text = u"face " + ToString(face) + u" could not be loaded"; break;
		}
		if (!detail.empty())
		{
			text += u": " + detail;
		}
		return text;
	}

	std::array<uint8_t, dds::kHeaderBytes> CubeMapHeader(const uint32_t edge, const uint32_t mipLevels)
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
		if (mipLevels > 1)
		{
			header.set(dds::field::kFlags, dds::kFlagsRequired | dds::kFlagLinearSize | dds::kFlagMipMapCount);
			header.set(dds::field::kMipMapCount, mipLevels);
			header.set(dds::field::kCaps, dds::kCapsTexture | dds::kCapsComplex | dds::kCapsMipMap);
		}
		return header.bytes;
	}

	ExportResult ExportCubeMap(const CubeFaces& faces, const uint32_t edge, const StringView path,
		const ExportProgress& progress, const unsigned threads, const bc::BC1Quality quality)
	{
		return Run(faces, edge, path, EncodeFaceFast, progress, threads, quality);
	}

	ExportResult ExportCubeMapStreamed(const FaceStream& stream, const uint32_t edge, const StringView path)
	{
		return RunStreamed(stream, edge, path);
	}

	unsigned FaceLoaderCount(const unsigned loaders)
	{
		return std::min<unsigned>(kCubeFaceCount, WorkerCount(loaders));
	}

	ExportResult ExportCubeMapReference(const CubeFaces& faces, const uint32_t edge, const StringView path)
	{
		return Run(faces, edge, path, EncodeFacePlain, {}, 1, bc::BC1Quality::Exact);
	}
}
