// kva-pack: writes an engine asset archive ("KVAF") from files.
//   kva-pack OUTPUT.kva [NAME=]FILE...
// Each file is stored under NAME, or under its file name when no NAME is given. Reserved fields are written as
// zeros; the data follows the directory in argument order. The archive is written beside the output under a
// temporary name and renamed over it once complete.
#include <cstdio>
#include <string>
#include <vector>
#include "Base/BinaryReader.hpp"
#include "Base/FileArchive.hpp"
#include "Base/LittleEndian.hpp"
#include "Base/ReplacingFileWriter.hpp"

using namespace kvo;

namespace
{
	void Put32(std::string& s, const uint32_t v)
	{
		uint8_t word[4];
		PutU32LE(word, v);
		s.append(reinterpret_cast<const char*>(word), sizeof word);
	}

	void Put64(std::string& s, const uint64_t v)
	{
		uint8_t word[8];
		PutU64LE(word, v);
		s.append(reinterpret_cast<const char*>(word), sizeof word);
	}

	struct Input
	{
		String name;
		std::string path;
		std::string data;
	};

	bool ReadWhole(const std::string& path, std::string& data)
	{
		BinaryReader reader(FromUTF8(path));
		if (!reader.isOpened())
		{
			return false;
		}
		data.resize(static_cast<size_t>(reader.size()));
		return reader.read(data.data(), reader.size()) == reader.size();
	}
}

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		std::fprintf(stderr, "usage: kva-pack OUTPUT.kva [NAME=]FILE...\n");
		return 2;
	}
	std::vector<Input> inputs;
	for (int i = 2; i < argc; ++i)
	{
		const std::string argument = argv[i];
		const size_t equals = argument.find('=');
		Input input;
		input.path = (equals == std::string::npos) ? argument : argument.substr(equals + 1);
		const std::string name = (equals == std::string::npos) ? argument.substr(argument.find_last_of('/') + 1) : argument.substr(0, equals);
		input.name = FromUTF8(name);
		if (input.name.empty() || input.name.size() > archive::kMaxNameLength)
		{
			std::fprintf(stderr, "kva-pack: unusable entry name for %s\n", input.path.c_str());
			return 1;
		}
		if (!ReadWhole(input.path, input.data))
		{
			std::fprintf(stderr, "kva-pack: cannot read %s\n", input.path.c_str());
			return 1;
		}
		inputs.push_back(std::move(input));
	}

	std::string directory(archive::kMagic, 4);
	Put32(directory, 0);
	Put32(directory, static_cast<uint32_t>(inputs.size()));
	directory += std::string(12, '\0');
	uint64_t offset = archive::kHeaderBytes;
	for (const Input& input : inputs) offset += archive::kEntryBytes + 2 * input.name.size();
	for (const Input& input : inputs)
	{
		Put32(directory, 0);
		Put32(directory, static_cast<uint32_t>(input.name.size()));
		Put64(directory, input.data.size());
		Put64(directory, offset);
		for (const char16_t c : input.name)
		{
			uint8_t unit[2];
			PutU16LE(unit, c);
			directory.append(reinterpret_cast<const char*>(unit), sizeof unit);
		}
		offset += input.data.size();
	}

	ReplacingFileWriter writer(FromUTF8(argv[1]));
	writer.write(directory.data(), static_cast<int64_t>(directory.size()));
	for (const Input& input : inputs)
	{
		writer.write(input.data.data(), static_cast<int64_t>(input.data.size()));
	}
	if (!writer.commit())
	{
		std::fprintf(stderr, "kva-pack: cannot write %s: %s\n", argv[1], ToUTF8(writer.error()).c_str());
		return 1;
	}
	return 0;
}
