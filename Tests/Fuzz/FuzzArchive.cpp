// libFuzzer target: the asset archive directory and its entry readers, over a file holding the input.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include "Base/FileArchive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static const std::string path = "/tmp/kelvo-fuzz-archive-" + std::to_string(::getpid()) + ".kva";
	if (FILE* f = std::fopen(path.c_str(), "wb"))
	{
		std::fwrite(data, 1, size, f);
		std::fclose(f);
	}
	kvo::FileArchive archive(kvo::FromUTF8(path));
	for (const char16_t* name : { u"a", u"b.png", u"" })
	{
		kvo::ArchivedFileReader reader = archive.getReader(name);
		uint8_t buffer[64];
		reader.lookahead(buffer, 3, sizeof(buffer));
		reader.skip(5);
		while (reader.read(buffer, sizeof(buffer)) > 0) {}
	}
	return 0;
}
