// Add-on registry.
#include "Addon.hpp"
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	void CAddon::add(const String& name, std::function<bool()> update)
	{
		// Names are not checked for duplicates; an add-on added twice runs twice per update.
		m_addons.push_back({ name, std::move(update) });
	}

	bool CAddon::update()
	{
		for (const auto& addon : m_addons)
		{
			if (!addon.update())
			{
				Log::Write(LogLevel::Fail, u"アドオン: " + addon.name + u" の処理に失敗しました。");
				// Later add-ons are skipped for this call, but all stay registered.
				return false;
			}
		}
		return true;
	}

	ServicePtr<IKelvoAddon> KelvoEngine::CreateAddon()
	{
		return MakeService<CAddon>{};
	}
}
