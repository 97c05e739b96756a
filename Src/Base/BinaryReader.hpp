// Reader over a file on disk. Copies share one open file and one position; the file closes with the last copy.
#pragma once

#include <memory>
#include "Base/IReader.hpp"
#include "Base/String.hpp"

namespace kvo
{
	class BinaryReader : public IReader
	{
	public:
		BinaryReader();
		explicit BinaryReader(StringView path);

		// Opens the file for reading (closing an open one first); logs and returns false on failure.
		bool open(StringView path);
		void close();
		// Full path of the open file; empty when closed.
		const String& path() const;

		bool isOpened() const override;
		int64_t size() const override;
		int64_t getPos() const override;
		bool setPos(int64_t pos) override;
		int64_t skip(int64_t offset) override;
		int64_t read(void* dst, int64_t count) override;
		bool supportsLookahead() const override { return true; }
		int64_t lookahead(void* dst, int64_t pos, int64_t count) const override;
		int64_t lookahead(void* dst, int64_t count) const override;

		class CBinaryReader;

	private:
		std::shared_ptr<CBinaryReader> m_detail;
	};
}
