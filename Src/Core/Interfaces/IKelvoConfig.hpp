// The configuration service's interface: the file "engine/config.ini", created with defaults when missing and read
// by "Section.key" names. Started on the window thread; read from either thread afterwards.
#pragma once

#include "Base/INIReader.hpp"

namespace kvo
{
	class IKelvoConfig
	{
	public:
		virtual ~IKelvoConfig() = default;
		// Creates the default file when there is none and loads it; false (after a warning) when it does not load.
		virtual bool init() = 0;
		// The loaded file.
		virtual const INIReader& reader() const = 0;
	};
}
