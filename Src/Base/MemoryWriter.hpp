// Writer into a growable byte array; always open. handOver moves the array into a MemoryReader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include "Base/IReader.hpp"
#include "Base/MemoryReader.hpp"

namespace kvo
{
	class MemoryWriter : public IWriter
	{
	public:
		MemoryWriter();

		bool isOpened() const override { return true; }
		int64_t size() const override;
		int64_t getPos() const override;
		bool setPos(int64_t pos) override;
		int64_t write(const void* src, int64_t count) override;

		// Reserves capacity ahead of a known amount of output.
		void reserve(int64_t bytes);

		// Moves the bytes into a new reader (position 0); this writer is left empty at position 0.
		MemoryReader handOver();

		class CMemoryWriter;

	private:
		std::shared_ptr<CMemoryWriter> m_detail;
	};
}
