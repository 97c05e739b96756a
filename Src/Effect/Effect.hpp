// kvo::Effect: the application's handle on one effect group of the effect service. Made without arguments it
// creates a group (the null group when the service is missing or the creation failed); copies share the group and
// the last copy releases it while the engine and the service exist.
// Threads: the application thread.
#pragma once

#include <memory>
#include "Core/Interfaces/IKelvoEffect.hpp"

namespace kvo
{
	class Effect
	{
	public:
		using Handle = KelvoHandle<EffectTag>;

		Effect();

		uint32_t id() const { return m_handle->id(); }
		// The group takes the effect, unless it is paused (then the pointer keeps it); see IKelvoEffect::add.
		void add(std::unique_ptr<IEffect>&& effect) const;
		// Makes the effect in place and adds it.
		template <class T, class... Args>
		void emplace(Args&&... args) const
		{
			add(std::make_unique<T>(std::forward<Args>(args)...));
		}
		// Advances and calls the group's effects; once per frame.
		void update() const;
		void pause() const;
		void resume() const;
		bool isActive() const;
		int32_t count() const;
		double getSpeed() const;
		void setSpeed(double speed) const;

	private:
		std::shared_ptr<const Handle> m_handle;
	};
}
