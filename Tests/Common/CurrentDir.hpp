// Runs a test inside a fresh temporary folder as the current directory.
#pragma once

#include <filesystem>
#include "Common/TempDir.hpp"

namespace kvo::test
{
	class InTempDir
	{
	public:
		InTempDir() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.path()); }
		~InTempDir() { std::filesystem::current_path(m_previous); }
		const TempDir& dir() const { return m_dir; }

	private:
		TempDir m_dir;
		std::filesystem::path m_previous;
	};
}
