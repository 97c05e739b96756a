// Reader over a byte array in memory. The only producer of filled readers is MemoryWriter::handOver, which moves
// its array in without copying. Copies share the array and the position.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include "Base/IReader.hpp"

namespace kvo
{
	class MemoryReader : public IReader
	{
	public:
		// The empty reader: no bytes, not opened.
		MemoryReader();
		// Takes over the array: opened, position 0.
		explicit MemoryReader(std::vector<uint8_t>&& bytes);

		bool isOpened() const override;
		int64_t size() const override;
		int64_t getPos() const override;
		bool setPos(int64_t pos) override;
		int64_t skip(int64_t offset) override;
		int64_t read(void* dst, int64_t count) override;
		bool supportsLookahead() const override { return true; }
		int64_t lookahead(void* dst, int64_t pos, int64_t count) const override;
		int64_t lookahead(void* dst, int64_t count) const override;

		// The bytes themselves, for callers that hand them on without copying.
		const uint8_t* data() const;

		class CMemoryReader;

	private:
		std::shared_ptr<CMemoryReader> m_detail;
	};
}
