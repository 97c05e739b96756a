// The engine object's accessors and its process-wide pointer. Construction and destruction are in the engine's
// assembly (Src/Engine/KelvoEngine.cpp).
#include "KelvoEngine.hpp"
#include <atomic>

namespace kvo
{
	namespace
	{
		std::atomic<KelvoEngine*> s_engine{ nullptr };
	}

	void KelvoEngine::SetCurrent(KelvoEngine* const engine)
	{
		s_engine.store(engine);
	}

#define KELVO_DEFINE_ACCESSOR(Name, member)                  \
	IKelvo##Name* KelvoEngine::Get##Name()                   \
	{                                                        \
		const KelvoEngine* e = s_engine.load();              \
		return e ? e->m_##member.get() : nullptr;            \
	}
	KELVO_SERVICES(KELVO_DEFINE_ACCESSOR)
#undef KELVO_DEFINE_ACCESSOR
}
