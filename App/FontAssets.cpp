// The tool's font assets.
#include "FontAssets.hpp"
#include <memory>
#include "Core/KelvoEngine.hpp"

namespace app
{
	FontAssetData::FontAssetData(const int32_t size, kvo::String typeface, const kvo::FontStyle style)
		: m_size(size), m_typeface(std::move(typeface)), m_style(style)
	{
	}

	bool FontAssetData::preload()
	{
		// A font already made is kept; after a failed attempt the font is still null, so a later
		// call tries again.
		if (m_font.isNull()) m_font = kvo::Font(m_size, m_typeface, m_style);
		return !m_font.isNull();
	}

	bool FontAssetData::release()
	{
		m_font = kvo::Font();
		return true;
	}

	bool RegisterFontAsset(const kvo::String& name, const int32_t size)
	{
		kvo::IKelvoAsset* registry = kvo::KelvoEngine::GetAsset();
		return registry && registry->registerAsset(u"Font", name, std::make_unique<FontAssetData>(size), false);
	}

	kvo::Font FontAsset(const kvo::String& name)
	{
		kvo::IKelvoAsset* registry = kvo::KelvoEngine::GetAsset();
		// A null pointer or an asset of another type makes the cast null, so both end in the null
		// font, as does a missing registry.
		const auto* asset = registry ? dynamic_cast<const FontAssetData*>(registry->get(u"Font", name)) : nullptr;
		return asset ? asset->font() : kvo::Font();
	}
}
