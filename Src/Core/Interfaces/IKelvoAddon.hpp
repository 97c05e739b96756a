// The add-on registry's interface: registered add-ons and their per-frame step, in registration order.
// Application thread.
#pragma once

#include <functional>
#include "Base/String.hpp"

namespace kvo
{
	class IKelvoAddon
	{
	public:
		virtual ~IKelvoAddon() = default;
		virtual void add(const String& name, std::function<bool()> update) = 0;
		// False after the fail line of the first add-on that failed.
		virtual bool update() = 0;
	};
}
