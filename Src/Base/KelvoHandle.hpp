// Reference-counted ownership of one resource ID, and the link from a kind of handle to its owning service.
// A resource object (Texture, Font, ...) holds a shared pointer to a KelvoHandle of its kind; when the last copy
// goes, the handle asks the kind's registered owner to release the ID. Handles that outlive their service (static
// objects destroyed after shutdown, for example) find no owner and do nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kvo
{
	// Implemented by the service that owns a kind's ID-keyed manager.
	class IHandleOwner
	{
	public:
		// Called when the last reference to the ID goes, on the thread that dropped it. ID 0 arrives too: the
		// manager's erase ignores it, and a service that counts releases should skip it likewise.
		virtual void releaseHandle(uint32_t id) = 0;

	protected:
		~IHandleOwner() = default;
	};

	// The owner currently serving the handles of one kind; at most one at a time.
	template <class Tag>
	class HandleOwner
	{
	public:
		static void Attach(IHandleOwner* owner) { s_owner.store(owner); }

		// Detaches only the given owner, so that a late destructor cannot detach its successor.
		static void Detach(IHandleOwner* owner)
		{
			IHandleOwner* expected = owner;
			s_owner.compare_exchange_strong(expected, nullptr);
		}

		static IHandleOwner* Get() { return s_owner.load(); }

	private:
		static inline std::atomic<IHandleOwner*> s_owner{ nullptr };
	};

	// Attachment for the lifetime of a service member: declare it after the manager, so that it goes first and
	// releases arriving while the manager is cleared find no owner.
	template <class Tag>
	class HandleOwnerRegistration
	{
	public:
		explicit HandleOwnerRegistration(IHandleOwner* owner)
			: m_owner(owner)
		{
			HandleOwner<Tag>::Attach(owner);
		}
		~HandleOwnerRegistration() { HandleOwner<Tag>::Detach(m_owner); }
		HandleOwnerRegistration(const HandleOwnerRegistration&) = delete;
		HandleOwnerRegistration& operator=(const HandleOwnerRegistration&) = delete;

	private:
		IHandleOwner* m_owner;
	};

	// One resource ID of the kind Tag. Not copyable: copies of a resource share the handle through a shared
	// pointer, and the handle's destruction is the one release of the ID.
	template <class Tag>
	class KelvoHandle
	{
	public:
		explicit KelvoHandle(const uint32_t id = 0) noexcept
			: m_id(id)
		{
		}

		~KelvoHandle()
		{
			if (IHandleOwner* owner = HandleOwner<Tag>::Get())
			{
				owner->releaseHandle(m_id);
			}
		}

		KelvoHandle(const KelvoHandle&) = delete;
		KelvoHandle& operator=(const KelvoHandle&) = delete;

		uint32_t id() const noexcept { return m_id; }

		// The shared form resource objects hold.
		static std::shared_ptr<const KelvoHandle> Make(const uint32_t id) { return std::make_shared<KelvoHandle>(id); }

	private:
		uint32_t m_id;
	};
}
