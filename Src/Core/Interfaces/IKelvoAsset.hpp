// The asset registry's interface: named resources grouped by kind, made on first use and released or dropped on
// request, with every registered asset's per-frame step; and kvo::IAsset, what a registered asset implements.
// Application thread only.
#pragma once

#include <memory>
#include <vector>
#include "Base/String.hpp"

namespace kvo
{
	// One registered resource; the registry owns it.
	class IAsset
	{
	public:
		virtual ~IAsset() = default;
		// Makes the resource exist; true when it exists afterwards.
		virtual bool preload() = 0;
		// The per-frame hook.
		virtual bool update() = 0;
		// Drops the resource; the asset stays registered.
		virtual bool release() = 0;
		virtual const std::vector<String>& tags() const = 0;
	};

	class IKelvoAsset
	{
	public:
		virtual ~IKelvoAsset() = default;
		// Per frame, by the frame loop: every registered asset's update.
		virtual void update() = 0;
		// Takes the asset (an empty pointer is refused); false for a name already registered in the kind.
		virtual bool registerAsset(const String& kind, const String& name, std::unique_ptr<IAsset> asset, bool preload) = 0;
		// The asset, preloaded; null when unknown or when its preload failed.
		virtual IAsset* get(const String& kind, const String& name) = 0;
		virtual bool isRegistered(const String& kind, const String& name) const = 0;
		virtual bool preload(const String& kind, const String& name) = 0;
		virtual bool preloadByTag(const String& kind, const String& tag) = 0;
		virtual bool preloadAll(const String& kind) = 0;
		virtual bool release(const String& kind, const String& name) = 0;
		virtual bool releaseByTag(const String& kind, const String& tag) = 0;
		virtual bool releaseAll(const String& kind) = 0;
		virtual void unregister(const String& kind, const String& name) = 0;
		virtual void unregisterByTag(const String& kind, const String& tag) = 0;
		virtual void unregisterAll(const String& kind) = 0;
	};
}
