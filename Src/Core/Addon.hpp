// Registered add-ons and their per-frame step, in registration order.
#pragma once

#include <functional>
#include <vector>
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
