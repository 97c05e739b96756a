// The program's own icon.
#include "ProgramIcon.hpp"
#include <cstddef>
#include <utility>

namespace kvo::plat
{
	namespace
	{
		// Holds the one icon, empty until set. A valid icon replaces it whole, a refused one
		// leaves it alone, and readers get a reference to this same object.
		ProgramIcon& Stored()
		{
			static ProgramIcon icon;
			return icon;
		}
	}

	bool SetProgramIcon(ProgramIcon icon)
	{
		// The range tests come first, so negative sides never reach the unsigned casts. A 2 x 3
		// icon needs 24 bytes.
		if (icon.width < 1 || icon.height < 1 || icon.width > 1024 || icon.height > 1024 ||
			icon.bgra.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
		{
			return false;
		}
		Stored() = std::move(icon);
		return true;
	}

	const ProgramIcon& GetProgramIcon()
	{
		return Stored();
	}
}
