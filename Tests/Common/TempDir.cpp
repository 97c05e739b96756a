/*
 * Makes a uniquely named folder with mkdtemp, deletes its tree on destruction, and reads and
 * writes whole files in binary mode.
 */
#include "Common/TempDir.hpp"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kvo::test
{
	TempDir::TempDir()
	{
		// mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
		std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
		if (::mkdtemp(pattern.data()) == nullptr)
		{
			throw std::runtime_error("mkdtemp failed");
		}
		m_path = pattern;
	}

	TempDir::~TempDir()
	{
		// The error code keeps remove_all from throwing out of the destructor.
		std::error_code ec;
		std::filesystem::remove_all(m_path, ec);
	}

	std::string ReadFileBytes(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::ostringstream out;
		out << in.rdbuf();
		return out.str();
	}

	void WriteFileBytes(const std::string& path, const std::string& bytes)
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	}
}
