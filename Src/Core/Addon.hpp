// Registered add-ons and their per-frame step, in registration order.
#pragma once

#include <functional>
#include <vector>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoAddon.hpp"

namespace kvo
{
	class CAddon : public IKelvoAddon
	{
	public:
		void add(const String& name, std::function<bool()> update) override;
		bool update() override;

	private:
		struct Entry
		{
			String name;
			std::function<bool()> update;
		};
		std::vector<Entry> m_addons;
	};
}
