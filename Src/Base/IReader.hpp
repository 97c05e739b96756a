// Seekable byte source and sink: every byte-level input and output of the engine goes through these two
// interfaces, so codecs read files, archive entries and memory alike. Sizes and positions are 64-bit signed.
#pragma once

#include <cstdint>

namespace kvo
{
	class IReader
	{
	public:
		virtual ~IReader() = default;
		// True while a source is attached; closed readers report size 0 and read 0 bytes.
		virtual bool isOpened() const = 0;
		// Total size in bytes.
		virtual int64_t size() const = 0;
		// Current position.
		virtual int64_t getPos() const = 0;
		// Moves to 0 <= pos <= size(); anything else is refused (false) and the position stays.
		virtual bool setPos(int64_t pos) = 0;
		// Moves by offset without a bounds check; returns the new position.
		virtual int64_t skip(int64_t offset) = 0;
		// Copies up to count bytes to dst and advances by the number copied, which it returns.
		virtual int64_t read(void* dst, int64_t count) = 0;
		virtual bool supportsLookahead() const = 0;
		// Copies up to count bytes from pos without moving.
		virtual int64_t lookahead(void* dst, int64_t pos, int64_t count) const = 0;
		// Copies up to count bytes from the current position without moving.
		virtual int64_t lookahead(void* dst, int64_t count) const = 0;
	};

	class IWriter
	{
	public:
		virtual ~IWriter() = default;
		virtual bool isOpened() const = 0;
		virtual int64_t size() const = 0;
		virtual int64_t getPos() const = 0;
		// Moves to 0 <= pos <= size(); anything else is refused.
		virtual bool setPos(int64_t pos) = 0;
		// Writes count bytes at the position; returns the bytes written (less than count on failure).
		virtual int64_t write(const void* src, int64_t count) = 0;
	};
}
