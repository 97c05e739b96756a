// ID-keyed table of one kind of resource data, owned by the kind's service. ID 0 holds the kind's null data
// for the service's whole life and answers every lookup of an unknown ID, so a failed creation (ID 0) and a
// stale ID both reach a working, empty-looking resource. Application thread only; no locking.
// Entries are unlinked from the table before their data is dropped, so a data record whose destruction
// releases further handles of the same kind re-enters erase safely. Every erase of an ID present in a table is
// reported through HandleReleaseHook (the profiler's release counter).
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include "Base/Log.hpp"
#include "Base/String.hpp"

namespace kvo
{
	// The one process-wide receiver of "a managed resource was released": called by every table's erase of a
	// present ID, on the erasing thread. Its owner (the profiler) sets it for its lifetime and clears it.
	class HandleReleaseHook
	{
	public:
		using Function = void (*)();
		static void Set(Function hook) { s_hook.store(hook); }
		// Clears only the given hook, so that a late owner cannot clear its successor's.
		static void Clear(Function hook)
		{
			Function expected = hook;
			s_hook.compare_exchange_strong(expected, nullptr);
		}
		static void Notify()
		{
			if (const Function hook = s_hook.load(std::memory_order_acquire)) hook();
		}

	private:
		static inline std::atomic<Function> s_hook{ nullptr };
	};

	template <class Data>
	class HandleManager
	{
	public:
		using DataPtr = std::shared_ptr<Data>;

		// Entries the table can hold once IDs have wrapped around.
		static constexpr size_t kMaxEntries = 214748364;

		// name: the kind as messages print it ("Texture", "VertexShader", ...). capacity below kMaxEntries is
		// for exercising the full-table path without filling hundreds of millions of entries.
		explicit HandleManager(String name, const size_t capacity = kMaxEntries)
			: m_name(std::move(name)), m_capacity(capacity < kMaxEntries ? capacity : kMaxEntries)
		{
		}

		HandleManager(const HandleManager&) = delete;
		HandleManager& operator=(const HandleManager&) = delete;

		~HandleManager() { clear(); }

		// Stores the null data under ID 0 (replacing any earlier one).
		void addNull(DataPtr data)
		{
			assert(data);
			std::swap(m_table[0], data);
		}

		// Stores data under the next free ID and returns it; 0 when the table is full (logged) or data is null.
		uint32_t add(DataPtr data)
		{
			assert(data);
			if (!data)
			{
				return 0;
			}
			const uint32_t id = nextID();
			if (id != 0)
			{
				m_table.emplace(id, std::move(data));
			}
			return id;
		}

		// Data under the ID; the null data for an ID not in the table (null pointer only before addNull).
		DataPtr get(const uint32_t id) const
		{
			if (const auto it = m_table.find(id); it != m_table.end())
			{
				return it->second;
			}
			if (const auto it = m_table.find(0); it != m_table.end())
			{
				return it->second;
			}
			return nullptr;
		}

		bool contains(const uint32_t id) const { return m_table.find(id) != m_table.end(); }

		// Calls f(id, data) for every entry, null data included, in no particular order; f must not change the table.
		template <class F>
		void forEach(F&& f) const
		{
			for (const auto& [id, data] : m_table)
			{
				f(id, data);
			}
		}

		// Removes the entry; ID 0 and unknown IDs are ignored.
		void erase(const uint32_t id)
		{
			if (id == 0)
			{
				return;
			}
			// The node, and with it possibly the last reference to the data, dies after the table is consistent.
			auto node = m_table.extract(id);
			if (!node.empty())
			{
				HandleReleaseHook::Notify();
			}
		}

		// Drops every entry, null data included (service shutdown).
		void clear()
		{
			auto table = std::move(m_table);
			m_table.clear();
			table.clear();
		}

		// Entries held, null data included.
		size_t size() const { return m_table.size(); }

		const String& name() const { return m_name; }

		uint32_t lastID() const { return m_lastID; }
		bool wrapped() const { return m_wrapped; }

		// Continues counting after the given ID, as if that many IDs had been handed out; for exercising the
		// wrap-around without four billion creations.
		void setLastID(const uint32_t lastID) { m_lastID = lastID; }

	private:
		uint32_t nextID()
		{
			const uint32_t previous = m_lastID;
			uint32_t id = ++m_lastID;
			if (previous == std::numeric_limits<uint32_t>::max())
			{
				m_wrapped = true;
			}
			if (!m_wrapped)
			{
				return id;
			}
			if (m_table.size() >= m_capacity)
			{
				Log::Write(LogLevel::Fail, m_name + u" これ以上のデータを確保できません。");
				return 0;
			}
			// Past the wrap, live IDs may be anywhere: take the first free one from here. There is one, since the
			// table holds fewer entries than IDs exist; 0 is reserved for the null data even before addNull.
			while (id == 0 || m_table.find(id) != m_table.end())
			{
				id = ++m_lastID;
			}
			return id;
		}

		String m_name;
		size_t m_capacity;
		uint32_t m_lastID = 0;
		bool m_wrapped = false;
		std::unordered_map<uint32_t, DataPtr> m_table;
	};
}
