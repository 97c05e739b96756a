// The asset registry's operations and their messages.
#include "Asset/Asset.hpp"

#include <algorithm>
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		// Looks up, preloads, updates, releases and unregisters assets held by kind and then by
		// name. Preloading, releasing and unregistering find the group through findGroup, log a
		// miss, and then act on one asset or go over the whole group. The preload, update and
		// release of an asset run under a CallScope, and nested scopes share m_callDepth: an
		// unregistered asset moves to m_retired and lives there until the depth is back at 0. Code
		// that calls into an asset must therefore open its scope first, because the asset may
		// unregister itself.
		String Quoted(const String& name) { return u"\"" + name + u"\""; }

		// "登録されていないアセットグループ <kind> のアセットを<verb>しようとしました。"
		String GroupMessage(const String& kind, const char16_t* verb)
		{
			return u"登録されていないアセットグループ " + kind + u" のアセットを" + verb + u"しようとしました。";
		}

		// "登録されていない <kind> アセット "<name>" を<verb>しようとしました。"
		String NameMessage(const String& kind, const String& name, const char16_t* verb)
		{
			return u"登録されていない " + kind + u" アセット " + Quoted(name) + u" を" + verb + u"しようとしました。";
		}

		// Nouns that take しようとしました in the two messages above, so a new entry must be a word that
		// forms a verb with する.
		constexpr const char16_t* kGet = u"取得";
		constexpr const char16_t* kPreload = u"プリロード";
		constexpr const char16_t* kRelease = u"リリース";
		constexpr const char16_t* kUnregister = u"登録解除";
	}

	CAsset::CallScope::CallScope(CAsset& owner)
		: m_owner(owner)
	{
		++m_owner.m_callDepth;
	}

	CAsset::CallScope::~CallScope()
	{
		// Only the outermost scope destroys. When a callback of asset A, running at depth 1,
		// unregisters B, the depth goes to 2 and back to 1, so B waits in m_retired until A's own
		// call ends.
		if (--m_owner.m_callDepth == 0 && !m_owner.m_retired.empty())
		{
			// Destroying an asset may run application code that unregisters more: keep the scope open meanwhile.
			++m_owner.m_callDepth;
			while (!m_owner.m_retired.empty())
			{
				// The batch leaves m_retired before it is destroyed, since a destructor that
				// unregisters another asset pushes onto m_retired, which must not be the vector
				// being cleared. The loop takes such newcomers as its next batch.
				auto retired = std::move(m_owner.m_retired);
				m_owner.m_retired.clear();
				retired.clear();
			}
			--m_owner.m_callDepth;
		}
	}

	CAsset::~CAsset()
	{
		// Assets may look at the registry while they go; empty it group by group first.
		m_groupList.clear();
		// The shortcut and m_groups are emptied before the assets in the groups are destroyed, so
		// a destructor that asks the registry finds no group rather than a map being torn down.
		m_lastGroup = nullptr;
		auto groups = std::move(m_groups);
		m_groups.clear();
		groups.clear();
		m_retired.clear();
	}

	CAsset::Group* CAsset::findGroup(const String& kind)
	{
		// Lookups come in runs of one kind (the application's text drawing asks for fonts): comparing with the last
		// kind found is cheaper than hashing it.
		if (m_lastGroup && m_lastKind == kind) return m_lastGroup;
		const auto it = m_groups.find(kind);
		// A miss is not remembered, so a kind registered later is still found. The remembered
		// pointer stays good because groups are not erased before the destructor and a rehash does
		// not move map nodes.
		if (it == m_groups.end()) return nullptr;
		m_lastKind = kind;
		m_lastGroup = &it->second;
		return m_lastGroup;
	}

	const CAsset::Group* CAsset::findGroup(const String& kind) const
	{
		// The const overload cannot write the remembered kind and group, so it hashes every time.
		const auto it = m_groups.find(kind);
		return it == m_groups.end() ? nullptr : &it->second;
	}

	bool CAsset::isRetired(const IAsset* asset) const
	{
		// Comparing addresses is enough: m_retired still owns the asset, so no new one can have
		// taken its address.
		return std::any_of(m_retired.begin(), m_retired.end(), [asset](const auto& r) { return r.get() == asset; });
	}

	template <class Op>
	bool CAsset::walk(Group& group, const String* tag, Op op)
	{
		CallScope scope(*this);
		// The scope above has raised the depth to at least 1, so an outermost walk uses list 0. If
		// its op calls get (depth 2) and that preload starts another walk (depth 3), the inner
		// walk uses list 2 and leaves list 0 intact.
		const size_t level = size_t(m_callDepth - 1);
		if (m_snapshots.size() <= level) m_snapshots.resize(level + 1);
		// Taken by index: a nested walk may grow m_snapshots and move the lists.
		m_snapshots[level].clear();
		for (const auto& [name, asset] : group)
		{
			if (tag)
			{
				const auto& tags = asset->tags();
				if (std::find(tags.begin(), tags.end(), *tag) == tags.end()) continue;
			}
			m_snapshots[level].push_back(asset.get());
		}
		// A failing asset does not stop the walk, it only turns the result to false. With nothing
		// to call, as for a tag that no asset carries, the result is true.
		bool all = true;
		for (size_t i = 0; i < m_snapshots[level].size(); ++i)
		{
			IAsset* asset = m_snapshots[level][i];
			// An earlier op may have unregistered this asset. The pointer is still valid, as the
			// open scope keeps the asset in m_retired, but it no longer belongs to the group.
			if (isRetired(asset)) continue;
			if (!op(*asset)) all = false;
		}
		m_snapshots[level].clear();
		return all;
	}

	void CAsset::drop(Group& group, const Group::iterator it)
	{
		// Ownership is taken out first so that erase does not run the asset's destructor while the
		// map is changing. The caller must hold a CallScope, whose end does the destroying.
		std::unique_ptr<IAsset> asset = std::move(it->second);
		group.erase(it);
		m_retired.push_back(std::move(asset));
	}

	void CAsset::update()
	{
		// By index: an asset's update may register the first asset of a new kind.
		for (size_t i = 0; i < m_groupList.size(); ++i)
		{
			// The result is ignored: an asset whose update returns false stays registered and is
			// updated again next time.
			walk(*m_groupList[i], nullptr, [](IAsset& a) { return a.update(); });
		}
	}

	bool CAsset::registerAsset(const String& kind, const String& name, std::unique_ptr<IAsset> asset, const bool preloadNow)
	{
		// Checked before the group is made, so an empty asset does not create its kind.
		if (!asset)
		{
			Log::Write(LogLevel::Fail, u"CAsset: 空のアセット " + Quoted(name) + u" は登録できません。");
			return false;
		}
		const auto [groupIt, created] = m_groups.try_emplace(kind);
		Group& group = groupIt->second;
		if (created) m_groupList.push_back(&group);
		if (group.find(name) != group.end())
		{
			Log::Write(LogLevel::Fail, kind + u" アセット名 " + Quoted(name) + u" はすでに登録されています。違う名前を使用してください。");
			// The asset registered first stays; the one passed in is destroyed on return.
			return false;
		}
		IAsset* added = group.emplace(name, std::move(asset)).first->second.get();
		if (!preloadNow) return true;
		CallScope scope(*this);
		// False here means only that the preload failed. The asset remains registered, and a later
		// get tries again.
		return added->preload();
	}

	IAsset* CAsset::get(const String& kind, const String& name)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::WriteOnce(LogLevel::Fail, GroupMessage(kind, kGet), 0);
			return nullptr;
		}
		const auto it = group->find(name);
		if (it == group->end())
		{
			Log::WriteOnce(LogLevel::Fail, NameMessage(kind, name, kGet), 1);
			return nullptr;
		}
		IAsset* asset = it->second.get();
		// Opened before the preload so that an asset unregistering itself there is still alive for
		// the isRetired test, which runs before the scope closes.
		CallScope scope(*this);
		// An asset its own preload unregistered is destroyed as the scope closes: none.
		if (!asset->preload() || isRetired(asset)) return nullptr;
		return asset;
	}

	bool CAsset::isRegistered(const String& kind, const String& name) const
	{
		const Group* group = findGroup(kind);
		return group && group->find(name) != group->end();
	}

	bool CAsset::preload(const String& kind, const String& name)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::WriteOnce(LogLevel::Fail, GroupMessage(kind, kPreload), 2);
			return false;
		}
		const auto it = group->find(name);
		if (it == group->end())
		{
			Log::WriteOnce(LogLevel::Fail, NameMessage(kind, name, kPreload), 3);
			return false;
		}
		CallScope scope(*this);
		return it->second->preload();
	}

	bool CAsset::preloadByTag(const String& kind, const String& tag)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::WriteOnce(LogLevel::Fail, GroupMessage(kind, kPreload), 4);
			return false;
		}
		return walk(*group, &tag, [](IAsset& a) { return a.preload(); });
	}

	bool CAsset::preloadAll(const String& kind)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::WriteOnce(LogLevel::Fail, GroupMessage(kind, kPreload), 5);
			return false;
		}
		return walk(*group, nullptr, [](IAsset& a) { return a.preload(); });
	}

	bool CAsset::release(const String& kind, const String& name)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::WriteOnce(LogLevel::Fail, GroupMessage(kind, kRelease), 6);
			return false;
		}
		const auto it = group->find(name);
		if (it == group->end())
		{
			Log::WriteOnce(LogLevel::Fail, NameMessage(kind, name, kRelease), 7);
			return false;
		}
		CallScope scope(*this);
		// The asset stays in its group after releasing, so a later get can preload it again.
		return it->second->release();
	}

	bool CAsset::releaseByTag(const String& kind, const String& tag)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::WriteOnce(LogLevel::Fail, GroupMessage(kind, kRelease), 8);
			return false;
		}
		return walk(*group, &tag, [](IAsset& a) { return a.release(); });
	}

	bool CAsset::releaseAll(const String& kind)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::WriteOnce(LogLevel::Fail, GroupMessage(kind, kRelease), 9);
			return false;
		}
		return walk(*group, nullptr, [](IAsset& a) { return a.release(); });
	}

	void CAsset::unregister(const String& kind, const String& name)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::Write(LogLevel::Warning, GroupMessage(kind, kUnregister));
			return;
		}
		const auto it = group->find(name);
		if (it == group->end())
		{
			Log::Write(LogLevel::Warning, NameMessage(kind, name, kUnregister));
			return;
		}
		CallScope scope(*this);
		// With no other asset call running, the asset is destroyed as this scope closes; otherwise
		// it waits for the outermost one.
		drop(*group, it);
	}

	void CAsset::unregisterByTag(const String& kind, const String& tag)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::Write(LogLevel::Warning, GroupMessage(kind, kUnregister));
			return;
		}
		CallScope scope(*this);
		for (auto it = group->begin(); it != group->end();)
		{
			const auto& tags = it->second->tags();
			if (std::find(tags.begin(), tags.end(), tag) != tags.end())
			{
				// The asset is moved out before the erase, so no destructor can change the group
				// while the loop holds an iterator into it.
				std::unique_ptr<IAsset> asset = std::move(it->second);
				it = group->erase(it);
				m_retired.push_back(std::move(asset));
			}
			else
			{
				++it;
			}
		}
	}

	void CAsset::unregisterAll(const String& kind)
	{
		Group* group = findGroup(kind);
		if (!group)
		{
			Log::Write(LogLevel::Warning, GroupMessage(kind, kUnregister));
			return;
		}
		CallScope scope(*this);
		for (auto it = group->begin(); it != group->end();)
		{
			// The emptied group itself remains, so a later get of this kind reports an unknown
			// name, not an unknown group.
			std::unique_ptr<IAsset> asset = std::move(it->second);
			it = group->erase(it);
			m_retired.push_back(std::move(asset));
		}
	}

	size_t CAsset::count(const String& kind) const
	{
		const Group* group = findGroup(kind);
		return group ? group->size() : 0;
	}

	ServicePtr<IKelvoAsset> KelvoEngine::CreateAsset()
	{
		return MakeService<CAsset>{};
	}
}
