// The helpers the codecs share.
#include "Codec.hpp"

namespace kvo::codec
{
	bool ReadRest(IReader& reader, std::vector<uint8_t>& bytes)
	{
		const int64_t rest = reader.size() - reader.getPos();
		// Tested before the resize, so a refused size allocates nothing and leaves bytes as it
		// was.
		if (rest <= 0 || rest > kMaxStreamBytes)
		{
			return false;
		}
		bytes.resize(static_cast<size_t>(rest));
		return reader.read(bytes.data(), rest) == rest;
	}
}
