// The engine object's construction and destruction: every service of Core/Services.hpp through its factory, in
// the table's order, and back from the last to the first.
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	KelvoEngine::KelvoEngine()
	{
#define KELVO_CREATE(Name, member) m_##member = Create##Name();
		KELVO_SERVICES(KELVO_CREATE)
#undef KELVO_CREATE
		SetCurrent(this);
	}

	KelvoEngine::~KelvoEngine()
	{
		using Destroy = void (*)(KelvoEngine&);
		static constexpr Destroy kDestroy[] = {
#define KELVO_DESTROY(Name, member) [](KelvoEngine& e) { e.m_##member.reset(); },
			KELVO_SERVICES(KELVO_DESTROY)
#undef KELVO_DESTROY
		};
		static_assert(std::size(kDestroy) == kServiceCount);
		for (int i = kServiceCount - 1; i >= 0; --i)
		{
			// The log leaves the logger before the logger goes: lines after this point go to standard error.
			if (i == static_cast<int>(ServiceId::Logger)) Log::SetTarget(nullptr);
			kDestroy[i](*this);
		}
		SetCurrent(nullptr);
	}
}
