// CAsset: the asset registry. Kinds ("Font", ...) map to groups, groups map names to owned assets; a group is made
// by its first registration and never removed. Lookups preload (make the resource on first use); misses are
// reported once per run through the log's once-only identifiers 0..9, unregistering misses every time as warnings.
// Assets run application code (their callbacks), which may register, release or unregister assets, itself
// included: every walk works on a snapshot of the assets, skips those unregistered meanwhile, and an asset
// unregistered while any asset call is running is destroyed only when the outermost call returns.
// Threads: the application thread only.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>
#include "Core/Interfaces/IKelvoAsset.hpp"

namespace kvo
{
	class CAsset : public IKelvoAsset
	{
	public:
		CAsset() = default;
		~CAsset() override;

		void update() override;
		bool registerAsset(const String& kind, const String& name, std::unique_ptr<IAsset> asset, bool preload) override;
		IAsset* get(const String& kind, const String& name) override;
		bool isRegistered(const String& kind, const String& name) const override;
		bool preload(const String& kind, const String& name) override;
		bool preloadByTag(const String& kind, const String& tag) override;
		bool preloadAll(const String& kind) override;
		bool release(const String& kind, const String& name) override;
		bool releaseByTag(const String& kind, const String& tag) override;
		bool releaseAll(const String& kind) override;
		void unregister(const String& kind, const String& name) override;
		void unregisterByTag(const String& kind, const String& tag) override;
		void unregisterAll(const String& kind) override;

		// Assets registered in the kind (0 for an unknown kind).
		size_t count(const String& kind) const;

	private:
		using Group = std::unordered_map<String, std::unique_ptr<IAsset>>;

		// Marks a running asset call; the outermost one's end destroys what was unregistered meanwhile.
		class CallScope
		{
		public:
			explicit CallScope(CAsset& owner);
			~CallScope();
			CallScope(const CallScope&) = delete;
			CallScope& operator=(const CallScope&) = delete;

		private:
			CAsset& m_owner;
		};

		Group* findGroup(const String& kind);
		const Group* findGroup(const String& kind) const;
		bool isRetired(const IAsset* asset) const;
		// Calls op on every asset of the group (those carrying the tag when one is given) as the group was when the
		// walk began; true when every call returned true.
		template <class Op>
		bool walk(Group& group, const String* tag, Op op);
		// Unlinks the asset; it is destroyed when the enclosing call scope ends.
		void drop(Group& group, Group::iterator it);

		std::unordered_map<String, Group> m_groups;
		// The groups in order of creation (nodes of m_groups, which never go).
		std::vector<Group*> m_groupList;
		String m_lastKind;
		Group* m_lastGroup = nullptr;
		int32_t m_callDepth = 0;
		std::vector<std::unique_ptr<IAsset>> m_retired;
		// One snapshot list per nesting level of walks, kept for its capacity.
		std::vector<std::vector<IAsset*>> m_snapshots;
	};
}
