// Font assets: kvo::FontAssetData, a registered font made from size, typeface and style on first use (or by the
// application's own callbacks), and FontAsset, the front end that registers, looks up, preloads, releases and
// unregisters fonts by name under the kind "Font". A FontAsset is the font itself (a kvo::Font handle), the null
// font when the name is unknown or its font could not be made.
// Threads: the application thread.
#pragma once

#include <functional>
#include <vector>
#include "Core/Interfaces/IKelvoAsset.hpp"
#include "Text/Font.hpp"

namespace kvo
{
	// Bits of a font asset's parameter flags.
	namespace AssetParameter
	{
		inline constexpr int32_t Update = 1;    // run the update callback every frame
		inline constexpr int32_t Preload = 2;   // preload when registered
	}

	class FontAssetData : public IAsset
	{
	public:
		using Callback = std::function<bool(FontAssetData&)>;

		FontAssetData() = default;
		FontAssetData(int32_t size, String typeface = Typeface::Default, FontStyle style = FontStyle::Regular,
			std::vector<String> tags = {}, int32_t parameters = 0, Callback onPreload = {}, Callback onUpdate = {},
			Callback onRelease = {});

		// Loaded already: true; else the preload callback's result when there is one; else the font is made
		// (one counted creation) and the result is whether it is not the null font.
		bool preload() override;
		// The update callback's result when the update bit is set and there is one; else true.
		bool update() override;
		// The release callback's result when there is one; else the font becomes the null font.
		bool release() override;
		const std::vector<String>& tags() const override { return tagList; }

		int32_t size = 0;
		String typeface = Typeface::Default;
		FontStyle style = FontStyle::Regular;
		Font font;
		std::vector<String> tagList;
		int32_t parameters = 0;
		Callback onPreload;
		Callback onUpdate;
		Callback onRelease;
	};

	class FontAsset : public Font
	{
	public:
		static const String Kind;   // "Font"

		// The registered font of that name, made on first use; the null font otherwise.
		explicit FontAsset(const String& name);

		// Registers the data under the name, preloading when its parameter flags ask for it.
		static bool Register(const String& name, const FontAssetData& data);
		static bool Register(const String& name, int32_t size, const String& typeface = Typeface::Default,
			FontStyle style = FontStyle::Regular, std::vector<String> tags = {}, int32_t parameters = 0,
			FontAssetData::Callback onPreload = {}, FontAssetData::Callback onUpdate = {},
			FontAssetData::Callback onRelease = {});
		static bool IsRegistered(const String& name);
		static bool Preload(const String& name);
		static bool PreloadByTag(const String& tag);
		static bool PreloadAll();
		static bool Release(const String& name);
		static bool ReleaseByTag(const String& tag);
		static bool ReleaseAll();
		static void Unregister(const String& name);
		static void UnregisterByTag(const String& tag);
		static void UnregisterAll();
	};
}
