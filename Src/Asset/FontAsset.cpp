// Font assets and their front end.
#include "Asset/FontAsset.hpp"

#include <typeinfo>
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	// Makes fonts on demand and passes the by-name calls on to the asset registry under one kind.
	// Constructing a FontAsset goes through Lookup to the registry's get, which preloads the
	// FontAssetData, and the font found there initialises the Font base. Without a registry,
	// lookups give the null font, the calls that return bool give false and unregistering does
	// nothing.
	const String FontAsset::Kind = u"Font";

	FontAssetData::FontAssetData(int32_t size, String typeface, FontStyle style, std::vector<String> tags, int32_t parameters,
		Callback onPreload, Callback onUpdate, Callback onRelease)
		: size(size), typeface(std::move(typeface)), style(style), tagList(std::move(tags)), parameters(parameters),
		  onPreload(std::move(onPreload)), onUpdate(std::move(onUpdate)), onRelease(std::move(onRelease))
	{
	}

	bool FontAssetData::preload()
	{
		if (!font.isNull()) return true;
		// The callback must set font itself. If it returns true but leaves font null, the next
		// preload calls it again.
		if (onPreload) return onPreload(*this);
		font = Font(size, typeface, style);
		return !font.isNull();
	}

	bool FontAssetData::update()
	{
		// Both the bit and a callback are needed: parameters 3 has bit 1 set and runs it, while 2
		// does not.
		if ((parameters & AssetParameter::Update) && onUpdate) return onUpdate(*this);
		return true;
	}

	bool FontAssetData::release()
	{
		// The callback replaces the default release, so a font it leaves set makes the next
		// preload return true without making a new one.
		if (onRelease) return onRelease(*this);
		font = Font();
		return true;
	}

	namespace
	{
		IKelvoAsset* Registry() { return KelvoEngine::GetAsset(); }

		Font Lookup(const String& name)
		{
			IKelvoAsset* registry = Registry();
			if (!registry) return Font();
			// Exactly the font kind's own record (a type comparison costs less than a cast's walk of the hierarchy).
			const IAsset* asset = registry->get(FontAsset::Kind, name);
			// A class derived from FontAssetData also fails this exact comparison and gives the
			// null font.
			if (!asset || typeid(*asset) != typeid(FontAssetData)) return Font();
			return static_cast<const FontAssetData*>(asset)->font;
		}
	}

	FontAsset::FontAsset(const String& name)
		: Font(Lookup(name))
	{
	}

	bool FontAsset::Register(const String& name, const FontAssetData& data)
	{
		IKelvoAsset* registry = Registry();
		// The registry gets its own copy of the data. With the preload bit set, false can also
		// mean that the font was registered but could not be made.
		return registry && registry->registerAsset(Kind, name, std::make_unique<FontAssetData>(data), (data.parameters & AssetParameter::Preload) != 0);
	}

	bool FontAsset::Register(const String& name, int32_t size, const String& typeface, FontStyle style, std::vector<String> tags,
		int32_t parameters, FontAssetData::Callback onPreload, FontAssetData::Callback onUpdate, FontAssetData::Callback onRelease)
	{
		return Register(name, FontAssetData(size, typeface, style, std::move(tags), parameters, std::move(onPreload),
			std::move(onUpdate), std::move(onRelease)));
	}

	bool FontAsset::IsRegistered(const String& name) { return Registry() && Registry()->isRegistered(Kind, name); }
	bool FontAsset::Preload(const String& name) { return Registry() && Registry()->preload(Kind, name); }
	bool FontAsset::PreloadByTag(const String& tag) { return Registry() && Registry()->preloadByTag(Kind, tag); }
	bool FontAsset::PreloadAll() { return Registry() && Registry()->preloadAll(Kind); }
	bool FontAsset::Release(const String& name) { return Registry() && Registry()->release(Kind, name); }
	bool FontAsset::ReleaseByTag(const String& tag) { return Registry() && Registry()->releaseByTag(Kind, tag); }
	bool FontAsset::ReleaseAll() { return Registry() && Registry()->releaseAll(Kind); }
	void FontAsset::Unregister(const String& name) { if (Registry()) Registry()->unregister(Kind, name); }
	void FontAsset::UnregisterByTag(const String& tag) { if (Registry()) Registry()->unregisterByTag(Kind, tag); }
	void FontAsset::UnregisterAll() { if (Registry()) Registry()->unregisterAll(Kind); }
}
