// The print overlay's interface: text the application prints, drawn over every frame. Application thread.
#pragma once

#include "Base/String.hpp"

namespace kvo
{
	class IKelvoApplicationUtility
	{
	public:
		virtual ~IKelvoApplicationUtility() = default;
		virtual void write(const String& text) = 0;
		virtual void draw() = 0;
		virtual void clear() = 0;
	};
}
