// Writer to a file on disk. Copies share one open file; the file closes with the last copy. No buffering of its
// own: every write reaches the file at once.
#pragma once

#include <memory>
#include "Base/IReader.hpp"
#include "Base/String.hpp"

namespace kvo
{
	class BinaryWriter : public IWriter
	{
	public:
		// Open modes.
		static constexpr int kCreate = 0;	// create or truncate
		static constexpr int kAppend = 1;	// create if missing, then write at the end

		BinaryWriter();
		BinaryWriter(StringView path, int mode);

		// Creates missing parent folders, then opens; logs and returns false on failure.
		bool open(StringView path, int mode);
		void close();
		const String& path() const;

		bool isOpened() const override;
		int64_t size() const override;
		int64_t getPos() const override;
		bool setPos(int64_t pos) override;
		int64_t write(const void* src, int64_t count) override;

		class CBinaryWriter;

	private:
		std::shared_ptr<CBinaryWriter> m_detail;
	};
}
