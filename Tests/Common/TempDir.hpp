// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <string>
#include "Base/String.hpp"

namespace kvo::test
{
	class TempDir
	{
	public:
		TempDir();
		~TempDir();
		TempDir(const TempDir&) = delete;
		TempDir& operator=(const TempDir&) = delete;

		// Absolute UTF-8 path of the folder, and of a name inside it.
		const std::string& path() const { return m_path; }
		std::string file(const std::string& name) const { return m_path + "/" + name; }
		String filePath(const std::string& name) const { return FromUTF8(file(name)); }

	private:
		std::string m_path;
	};

	// Whole file as bytes (empty when missing), and writing bytes to a file.
	std::string ReadFileBytes(const std::string& path);
	void WriteFileBytes(const std::string& path, const std::string& bytes);
}
