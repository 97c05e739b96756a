// Whole-image BC1 encoding: picks the vectorised variant the CPU runs (or the high-quality encoder) and spreads tile
// rows over threads. Every variant writes the same bytes, so neither the choice nor the thread count changes the output.
#include "Image/BC.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#include "Base/CpuFeatures.hpp"
#include "Image/BC1/BC1Kernels.hpp"

namespace kvo::bc
{
	namespace
	{
		// Below this many tiles per thread, starting a thread costs more than it saves (a 256 x 256 image).
		constexpr uint32_t kMinTilesPerThread = 4096;
		// The high-quality encoder is some twenty times slower per tile: a 64 x 64 image pays for a thread.
		constexpr uint32_t kMinTilesPerThreadHighQuality = 256;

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

		// Helper threads kept between calls: starting threads per image costs a noticeable part of a 1024 x 1024
		// encode. One job at a time; a caller that finds the pool busy works alone.
		class WorkerPool
		{
		public:
			static WorkerPool& Instance()
			{
				static WorkerPool pool;
				return pool;
			}

			// Runs work on the calling thread and on up to helpers pool threads; returns when every run has ended.
			void run(const uint32_t helpers, const std::function<void()>& work)
			{
				std::unique_lock<std::mutex> busy(m_runMutex, std::try_to_lock);
				if (!busy.owns_lock())
				{
					work();
					return;
				}
				{
					std::lock_guard<std::mutex> lock(m_mutex);
					grow(helpers);
					m_work = &work;
					m_wanted = std::min<uint32_t>(helpers, static_cast<uint32_t>(m_threads.size()));
					m_joined = 0;
					m_finished = 0;
					++m_generation;
				}
				m_wake.notify_all();
				work();
				std::unique_lock<std::mutex> lock(m_mutex);
				// Helpers that have not picked the job up by now are not needed any more.
				m_wanted = m_joined;
				m_done.wait(lock, [&] { return m_finished == m_joined; });
				m_work = nullptr;
			}

			~WorkerPool()
			{
				{
					std::lock_guard<std::mutex> lock(m_mutex);
					m_stop = true;
				}
				m_wake.notify_all();
				for (auto& thread : m_threads)
				{
					thread.join();
				}
			}

		private:
			// Called with m_mutex held.
			void grow(const uint32_t helpers)
			{
				while (m_threads.size() < helpers)
				{
					try
					{
						m_threads.emplace_back([this] { loop(); });
					}
					catch (const std::system_error&)
					{
						return;	// fewer helpers; the work is shared among those there are
					}
					catch (const std::bad_alloc&)
					{
						return;
					}
				}
			}

			void loop()
			{
				uint64_t seen = 0;
				std::unique_lock<std::mutex> lock(m_mutex);
				for (;;)
				{
					m_wake.wait(lock, [&] { return m_stop || (m_generation != seen && m_joined < m_wanted); });
					if (m_stop)
					{
						return;
					}
					seen = m_generation;
					++m_joined;
					const std::function<void()>* work = m_work;
					lock.unlock();
					(*work)();
					lock.lock();
					++m_finished;
					m_done.notify_all();
				}
			}

			std::mutex m_runMutex;
			std::mutex m_mutex;
			std::condition_variable m_wake;
			std::condition_variable m_done;
			std::vector<std::thread> m_threads;
			const std::function<void()>* m_work = nullptr;
			uint64_t m_generation = 0;
			uint32_t m_wanted = 0;
			uint32_t m_joined = 0;
			uint32_t m_finished = 0;
			bool m_stop = false;
		};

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
		const bool high = options.quality == BC1Quality::High;
		const RowsFunction rows = !high ? RowsFor(ResolveEncoder(options.encoder))
			: options.encoder == BC1Encoder::Reference ? detail::EncodeBC1RowsHighQualityBaseline
			: options.encoder == BC1Encoder::AVX2 ? detail::EncodeBC1RowsHighQualityAVX2
			: detail::EncodeBC1RowsHighQuality;

		uint32_t threads = options.threads;
		if (threads == 0)
		{
			const uint64_t tiles = static_cast<uint64_t>(tileRows) * tilesPerRow;
			const uint32_t perThread = high ? kMinTilesPerThreadHighQuality : kMinTilesPerThread;
			threads = static_cast<uint32_t>(std::clamp<uint64_t>(tiles / perThread, 1,
				std::max(1u, std::thread::hardware_concurrency())));
		}
		threads = std::min(threads, tileRows);

		// Chunks of tile rows handed out through one counter: a thread slowed down by other processes simply takes
		// fewer chunks. Each chunk's bytes do not depend on who encodes it.
		const uint32_t chunk = std::max(1u, tileRows / (threads * 8));
		std::atomic<uint32_t> nextRow{ 0 };
		const auto work = [&] {
			for (;;)
			{
				const uint32_t row0 = nextRow.fetch_add(chunk, std::memory_order_relaxed);
				if (row0 >= tileRows)
				{
					return;
				}
				rows(pixels, width, row0, std::min(row0 + chunk, tileRows), out, blockStride);
			}
		};
		if (threads == 1)
		{
			work();
			return;
		}
		WorkerPool::Instance().run(threads - 1, work);
	}
}
