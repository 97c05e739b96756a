// Little-endian words in byte arrays: the one way file headers, block formats and archives read and write their
// 16-, 32- and 64-bit fields, whatever the byte order of the machine. No alignment needed; the caller checks bounds.
// Pure functions, any thread.
#pragma once

#include <cstdint>

namespace kvo
{
	inline uint16_t GetU16LE(const uint8_t* p)
	{
		return static_cast<uint16_t>(p[0] | (p[1] << 8));
	}

	inline uint32_t GetU32LE(const uint8_t* p)
	{
		return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
	}

	inline uint64_t GetU64LE(const uint8_t* p)
	{
		return uint64_t(GetU32LE(p)) | (uint64_t(GetU32LE(p + 4)) << 32);
	}

	// The low 16 bits of v.
	inline void PutU16LE(uint8_t* p, const uint32_t v)
	{
		p[0] = static_cast<uint8_t>(v);
		p[1] = static_cast<uint8_t>(v >> 8);
	}

	inline void PutU32LE(uint8_t* p, const uint32_t v)
	{
		p[0] = static_cast<uint8_t>(v);
		p[1] = static_cast<uint8_t>(v >> 8);
		p[2] = static_cast<uint8_t>(v >> 16);
		p[3] = static_cast<uint8_t>(v >> 24);
	}

	inline void PutU64LE(uint8_t* p, const uint64_t v)
	{
		PutU32LE(p, static_cast<uint32_t>(v));
		PutU32LE(p + 4, static_cast<uint32_t>(v >> 32));
	}
}
