// The effect group handle over the effect service.
#include "Effect/Effect.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		// Forwards calls on a group handle to the effect service by group ID, looking the service
		// up at each call because it may be absent. Without it the commands do nothing, and the
		// queries answer inactive, 0 effects and speed 1.0.
		IKelvoEffect* Service() { return KelvoEngine::GetEffect(); }
	}

	Effect::Effect()
		: m_handle(Handle::Make(Service() ? Service()->create() : 0))
	{
	}

	void Effect::add(std::unique_ptr<IEffect>&& effect) const
	{
		// std::move is only a cast, so without a service the caller still owns the effect.
		if (IKelvoEffect* service = Service()) service->add(id(), std::move(effect));
	}

	void Effect::update() const
	{
		if (IKelvoEffect* service = Service()) service->update(id());
	}

	void Effect::pause() const
	{
		if (IKelvoEffect* service = Service()) service->pause(id());
	}

	void Effect::resume() const
	{
		if (IKelvoEffect* service = Service()) service->resume(id());
	}

	bool Effect::isActive() const { return Service() && Service()->isActive(id()); }
	int32_t Effect::count() const { return Service() ? Service()->count(id()) : 0; }
	double Effect::getSpeed() const { return Service() ? Service()->getSpeed(id()) : 1.0; }

	void Effect::setSpeed(const double speed) const
	{
		if (IKelvoEffect* service = Service()) service->setSpeed(id(), speed);
	}
}
