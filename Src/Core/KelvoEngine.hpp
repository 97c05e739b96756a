// The engine object: one instance of each service of Core/Services.hpp, created in the table's order before any is
// started and destroyed in the reverse order. Services reach each other only through the static accessors, which
// read one process-wide pointer that is set after the last service was created and cleared after the last was
// destroyed. An accessor returns nullptr while no engine exists, and for a service already destroyed at teardown.
// The accessors live in the foundation (KelvoCore); construction and destruction belong to the engine's assembly
// (Src/Engine), the one library that links every service library.
#pragma once

#include <memory>
#include "Core/Services.hpp"

namespace kvo
{
	// An owning pointer to a service that deletes through a function chosen where the service's class is complete,
	// so the engine object holds and destroys services knowing only their interfaces' names.
	template <class Interface>
	using ServicePtr = std::unique_ptr<Interface, void (*)(Interface*)>;

	// A factory's result: MakeService<CD3D11>{} becomes the ServicePtr of any interface CD3D11 implements.
	template <class Class>
	struct MakeService
	{
		template <class Interface>
		operator ServicePtr<Interface>() const
		{
			return ServicePtr<Interface>(new Class(), [](Interface* p) { delete p; });
		}
	};

#define KELVO_DECLARE_INTERFACE(Name, member) class IKelvo##Name;
	KELVO_SERVICES(KELVO_DECLARE_INTERFACE)
#undef KELVO_DECLARE_INTERFACE

	// The services' places in the order.
	enum class ServiceId : int
	{
#define KELVO_SERVICE_ID(Name, member) Name,
		KELVO_SERVICES(KELVO_SERVICE_ID)
#undef KELVO_SERVICE_ID
		Count
	};

	class KelvoEngine
	{
	public:
		static constexpr int kServiceCount = static_cast<int>(ServiceId::Count);
		static_assert(kServiceCount == KELVO_SERVICE_COUNT, "Core/Services.hpp lists a different number of services than it says");

		// Window thread: creates every service in order (none is started).
		KelvoEngine();
		// Window thread: destroys the services from the last to the first.
		~KelvoEngine();
		KelvoEngine(const KelvoEngine&) = delete;
		KelvoEngine& operator=(const KelvoEngine&) = delete;

#define KELVO_DECLARE_ACCESSOR(Name, member) static IKelvo##Name* Get##Name();
		KELVO_SERVICES(KELVO_DECLARE_ACCESSOR)
#undef KELVO_DECLARE_ACCESSOR

	private:
		// The factories: each is defined beside the class that implements its service.
#define KELVO_DECLARE_FACTORY(Name, member) static ServicePtr<IKelvo##Name> Create##Name();
		KELVO_SERVICES(KELVO_DECLARE_FACTORY)
#undef KELVO_DECLARE_FACTORY

		// The process-wide pointer the accessors read.
		static void SetCurrent(KelvoEngine* engine);

#define KELVO_DECLARE_MEMBER(Name, member) ServicePtr<IKelvo##Name> m_##member{ nullptr, nullptr };
		KELVO_SERVICES(KELVO_DECLARE_MEMBER)
#undef KELVO_DECLARE_MEMBER
	};
}
