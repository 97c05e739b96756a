// The effect service's interface and the effect base: effect groups in an ID-keyed manager ("Effect", the null
// group at ID 0), each a list of short-lived effects advanced by group time (the frame clock's microseconds times
// the group's speed). Operations on an ID the manager does not hold act on the null group.
// init on the window thread at start-up; every other operation on the application thread.
#pragma once

#include <cstdint>
#include <memory>
#include "Base/KelvoHandle.hpp"

namespace kvo
{
	// An effect: updated by its group once per group update with its time since it was added, in seconds of
	// group time; it goes on while update returns true, and never beyond 10 seconds.
	class IEffect
	{
	public:
		IEffect() = default;
		IEffect(const IEffect&) = delete;
		IEffect& operator=(const IEffect&) = delete;
		virtual ~IEffect() = default;
		virtual bool update(double t) = 0;
	};

	struct EffectTag;

	class IKelvoEffect
	{
	public:
		virtual ~IKelvoEffect() = default;
		// Makes the null group; false after "CEffect: Null Effect の作成に失敗しました。" (fatal at start-up).
		virtual bool init() = 0;
		// A new group's ID; 0 after "CEffect: Effect の作成に失敗しました。".
		virtual uint32_t create() = 0;
		// Drops the group with its effects; ID 0 keeps the null group.
		virtual void release(uint32_t id) = 0;
		// The group takes the effect at t = 0, last in order, and only then moves from the pointer: a null
		// pointer or a paused group leaves it with the caller, who destroys it. Effects added while the group
		// updates join after that pass.
		virtual void add(uint32_t id, std::unique_ptr<IEffect>&& effect) = 0;
		virtual void pause(uint32_t id) = 0;
		virtual void resume(uint32_t id) = 0;
		// Not paused.
		virtual bool isActive(uint32_t id) const = 0;
		virtual int32_t count(uint32_t id) const = 0;
		virtual double getSpeed(uint32_t id) const = 0;
		// NaN and infinities are ignored.
		virtual void setSpeed(uint32_t id, double speed) = 0;
		// Advances every effect of the group by the group time since the last update (an effect added since then:
		// since its add) and calls it; one frame-clock reading.
		virtual void update(uint32_t id) = 0;
	};
}
