/*
 * Encodes bytes as Base64 text: whole three-byte groups become four characters, and a shorter last
 * group is filled up with '='.
 */
#include "Base64.hpp"

namespace kvo
{
	std::string EncodeBase64(const uint8_t* data, const size_t size)
	{
		static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
		std::string out;
		// Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
		out.reserve((size + 2) / 3 * 4);
		size_t i = 0;
		for (; i + 3 <= size; i += 3)
		{
			const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
			out.push_back(kAlphabet[v >> 18]);
			out.push_back(kAlphabet[(v >> 12) & 63]);
			out.push_back(kAlphabet[(v >> 6) & 63]);
			out.push_back(kAlphabet[v & 63]);
		}
		if (i < size)
		{
			// A missing second byte counts as zero bits: the single byte 0x4D gives "TQ==".
			const uint32_t v = (uint32_t(data[i]) << 16) | ((i + 1 < size) ? uint32_t(data[i + 1]) << 8 : 0);
			out.push_back(kAlphabet[v >> 18]);
			out.push_back(kAlphabet[(v >> 12) & 63]);
			out.push_back((i + 1 < size) ? kAlphabet[(v >> 6) & 63] : '=');
			out.push_back('=');
		}
		return out;
	}
}
