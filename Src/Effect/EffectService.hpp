// CEffect: the effect service. Groups live in the ID-keyed manager "Effect" (the null group at ID 0 from init on);
// each keeps its effects in the order added, each with its time t in seconds of group time. A group update reads
// the frame clock once (Platform/FrameClock.hpp), so effects run at the same speed at any frame rate and follow
// the manual clock in tests and scripted runs.
// Limits: an effect lives at most 10 s of group time; time steps are clamped to the 64-bit microsecond range.
// Threads: init on the window thread at start-up; every other operation on the application thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>
#include "Base/HandleManager.hpp"
#include "Core/Interfaces/IKelvoEffect.hpp"

namespace kvo
{
	// One effect group.
	struct EffectData
	{
		struct Entry
		{
			std::unique_ptr<IEffect> effect;
			double t = 0;               // seconds of group time since the add
			uint64_t addTime = 0;       // frame-clock microseconds at the add
			bool counted = false;       // has been through an update: later updates add the group's step
		};

		std::vector<Entry> entries;
		uint64_t lastTime = 0;          // frame-clock microseconds at the last update
		double speed = 1.0;
		bool paused = false;
		bool updating = false;          // inside this group's update (a nested update of it does nothing)
	};

	class CEffect : public IKelvoEffect, private IHandleOwner
	{
	public:
		// Effects older than this many seconds of group time are removed without being called.
		static constexpr double kLifetimeSeconds = 10.0;

		// capacity: entries the manager may hold once its IDs have wrapped (smaller only in tests).
		explicit CEffect(size_t capacity = HandleManager<EffectData>::kMaxEntries);
		~CEffect() override;

		bool init() override;
		uint32_t create() override;
		void release(uint32_t id) override;
		void add(uint32_t id, std::unique_ptr<IEffect>&& effect) override;
		void pause(uint32_t id) override;
		void resume(uint32_t id) override;
		bool isActive(uint32_t id) const override;
		int32_t count(uint32_t id) const override;
		double getSpeed(uint32_t id) const override;
		void setSpeed(uint32_t id, double speed) override;
		void update(uint32_t id) override;

		// The group table, for tests that reach its limits.
		HandleManager<EffectData>& manager() { return m_manager; }

	private:
		void releaseHandle(uint32_t id) override { release(id); }

		HandleManager<EffectData> m_manager;
		HandleOwnerRegistration<EffectTag> m_registration{ this };
	};
}
