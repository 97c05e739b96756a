// The tool's fonts as named assets of the asset registry (kind "Font"): a font made from a size, a typeface and a
// style on first use (not preloaded unless asked), dropped on release, with no tags and no callbacks.
// Threads: the application thread (the registry's and the font service's).
#pragma once

#include <cstdint>
#include <vector>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoAsset.hpp"
#include "Text/Font.hpp"

namespace app
{
	class FontAssetData : public kvo::IAsset
	{
	public:
		explicit FontAssetData(int32_t size, kvo::String typeface = kvo::Typeface::Default,
			kvo::FontStyle style = kvo::FontStyle::Regular);

		bool preload() override;
		bool update() override { return true; }
		bool release() override;
		const std::vector<kvo::String>& tags() const override { return m_tags; }
		// Null until preloaded.
		const kvo::Font& font() const { return m_font; }

	private:
		int32_t m_size;
		kvo::String m_typeface;
		kvo::FontStyle m_style;
		kvo::Font m_font;
		std::vector<kvo::String> m_tags;
	};

	// Registers the font under the name; false (the first registration kept, the registry logs it) when taken.
	bool RegisterFontAsset(const kvo::String& name, int32_t size);
	// The named font, made on first use; the null font for an unknown name.
	kvo::Font FontAsset(const kvo::String& name);
}
