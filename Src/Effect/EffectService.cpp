// The effect service: groups, adding, pausing, speed and the group update.
#include "Effect/EffectService.hpp"
#include <cmath>
#include <limits>
#include <new>
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"
#include "Platform/FrameClock.hpp"

namespace kvo
{
	namespace
	{
		// Microseconds of group time for the clock's step from `since` to `now` at the speed: the step times the
		// speed, clamped to the 64-bit range and truncated toward zero. A clock set back gives a negative step.
		int64_t GroupStep(const uint64_t now, const uint64_t since, const double speed)
		{
			const double scaled = static_cast<double>(static_cast<int64_t>(now - since)) * speed;
			// 2^63 as a double; the largest int64 is not representable, so compare against the bound itself.
			constexpr double kLimit = 9223372036854775808.0;
			if (std::isnan(scaled)) return 0;
			if (scaled >= kLimit) return std::numeric_limits<int64_t>::max();
			if (scaled <= -kLimit) return std::numeric_limits<int64_t>::min();
			return static_cast<int64_t>(scaled);
		}

		// Clears the group's updating mark however the pass ends.
		struct UpdatingMark
		{
			explicit UpdatingMark(EffectData& data) : data(data) { data.updating = true; }
			~UpdatingMark() { data.updating = false; }
			EffectData& data;
		};
	}

	CEffect::CEffect(const size_t capacity)
		: m_manager(u"Effect", capacity)
	{
	}

	CEffect::~CEffect() = default;

	bool CEffect::init()
	{
		try
		{
			m_manager.addNull(std::make_shared<EffectData>());
			return true;
		}
		catch (const std::bad_alloc&)
		{
			Log::Write(LogLevel::Fail, u"CEffect: Null Effect の作成に失敗しました。");
			return false;
		}
	}

	uint32_t CEffect::create()
	{
		uint32_t id = 0;
		try
		{
			id = m_manager.add(std::make_shared<EffectData>());
		}
		catch (const std::bad_alloc&)
		{
			id = 0;
		}
		if (id == 0) Log::Write(LogLevel::Fail, u"CEffect: Effect の作成に失敗しました。");
		return id;
	}

	void CEffect::release(const uint32_t id)
	{
		// The group's effects die with its data: here, or at the end of an update of the group in progress.
		m_manager.erase(id);
	}

	void CEffect::add(const uint32_t id, std::unique_ptr<IEffect>&& effect)
	{
		if (!effect) return;
		const std::shared_ptr<EffectData> data = m_manager.get(id);
		if (!data || data->paused) return;
		auto& entries = data->entries;
		// Room first, so that a failed allocation leaves the effect with the caller.
		if (entries.size() == entries.capacity()) entries.reserve(entries.empty() ? 4 : entries.size() * 2);
		entries.push_back({ std::move(effect), 0.0, plat::FrameClock::Microseconds(), false });
	}

	void CEffect::pause(const uint32_t id)
	{
		const auto data = m_manager.get(id);
		if (!data || data->paused) return;
		data->lastTime = 0;
		data->paused = true;
		// Group time stands at the last update for every effect: one added since then starts at 0 after the
		// resume, as the others go on from where that update left them.
		for (EffectData::Entry& entry : data->entries) entry.counted = true;
	}

	void CEffect::resume(const uint32_t id)
	{
		const auto data = m_manager.get(id);
		if (!data || !data->paused) return;
		data->paused = false;
		// Group time goes on from now: the paused stretch never counts, whether or not the group was updated
		// while paused.
		data->lastTime = plat::FrameClock::Microseconds();
	}

	bool CEffect::isActive(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data && !data->paused;
	}

	int32_t CEffect::count(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data ? static_cast<int32_t>(data->entries.size()) : 0;
	}

	double CEffect::getSpeed(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data ? data->speed : 1.0;
	}

	void CEffect::setSpeed(const uint32_t id, const double speed)
	{
		if (!std::isfinite(speed)) return;
		if (const auto data = m_manager.get(id)) data->speed = speed;
	}

	void CEffect::update(const uint32_t id)
	{
		// Held for the whole pass: an effect may release its own group.
		const std::shared_ptr<EffectData> data = m_manager.get(id);
		if (!data || data->updating) return;
		const UpdatingMark mark(*data);
		const uint64_t now = plat::FrameClock::Microseconds();
		const bool paused = data->paused;
		const double speed = data->speed;
		const int64_t step = paused ? 0 : GroupStep(now, data->lastTime, speed);
		data->lastTime = now;

		// Effects added during the pass land behind `passed` and are neither called nor moved in it. The vector
		// may grow while an effect runs, so entries are reached by index after every call.
		auto& entries = data->entries;
		const size_t passed = entries.size();
		const double dt = static_cast<double>(step) / 1000000.0;
		size_t kept = 0;
		for (size_t i = 0; i < passed; ++i)
		{
			EffectData::Entry& entry = entries[i];
			if (entry.counted) [[likely]]
			{
				entry.t += dt;
			}
			else
			{
				// The first update counts from the add, not from the update before it.
				entry.t += static_cast<double>(paused ? 0 : GroupStep(now, entry.addTime, speed)) / 1000000.0;
				entry.counted = true;
			}
			const double t = entry.t;
			bool keep = t < 0;
			if (t >= 0 && t <= kLifetimeSeconds) keep = entry.effect->update(t);   // `entry` may move in this call
			if (keep) [[likely]]
			{
				if (kept != i) entries[kept] = std::move(entries[i]);
				++kept;
				continue;
			}
			// Destroyed while the vector is consistent: its destructor may add to this group.
			std::unique_ptr<IEffect> finished = std::move(entries[i].effect);
			finished.reset();
		}
		entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.begin() + static_cast<std::ptrdiff_t>(passed));
	}

	ServicePtr<IKelvoEffect> KelvoEngine::CreateEffect() { return MakeService<CEffect>{}; }
}
