// Resource handles over an ID-keyed manager: IDs, the null resource, release by the last copy, handles that
// outlive their service, wrap-around of the ID counter and releases that cascade while entries are dropped.
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include "Base/HandleManager.hpp"
#include "Base/KelvoHandle.hpp"
#include "Common/LogCapture.hpp"

using namespace kvo;
using kvo::test::LogCapture;

namespace
{
	class FakeTextureService;

	// Stands for a resource object such as kvo::Texture: a value type sharing one handle.
	class FakeTexture
	{
	public:
		class Handle {};

		FakeTexture()
			: m_handle(KelvoHandle<Handle>::Make(0))
		{
		}
		FakeTexture(FakeTextureService& service, const String& name);

		uint32_t id() const { return m_handle->id(); }
		bool isEmpty() const { return id() == 0; }

	private:
		std::shared_ptr<const KelvoHandle<Handle>> m_handle;
	};

	struct FakeTextureData
	{
		String name;
		std::optional<FakeTexture> held;	// a resource this one keeps alive, as a font keeps its atlas
	};

	// Stands for a resource-owning service: creation, release and lookups through its manager.
	class FakeTextureService : public IHandleOwner
	{
	public:
		FakeTextureService() { manager.addNull(std::make_shared<FakeTextureData>(FakeTextureData{ u"null", std::nullopt })); }
		~FakeTextureService() { manager.clear(); }

		uint32_t create(const String& name, std::optional<FakeTexture> held = std::nullopt)
		{
			if (name.empty())
			{
				return 0;
			}
			return manager.add(std::make_shared<FakeTextureData>(FakeTextureData{ name, std::move(held) }));
		}

		void releaseHandle(const uint32_t id) override
		{
			++releases;
			manager.erase(id);
		}

		int releases = 0;
		HandleManager<FakeTextureData> manager{ u"Texture" };
		HandleOwnerRegistration<FakeTexture::Handle> registration{ this };
	};

	FakeTexture::FakeTexture(FakeTextureService& service, const String& name)
		: m_handle(KelvoHandle<Handle>::Make(service.create(name)))
	{
	}

	struct Payload
	{
		int value = 0;
	};
}

TEST(HandleTest, IDsStartAtOneAndFailuresGiveTheNullResource)
{
	FakeTextureService service;
	const FakeTexture none;
	EXPECT_EQ(none.id(), 0u);
	EXPECT_TRUE(none.isEmpty());

	const FakeTexture a(service, u"a"), b(service, u"b"), failed(service, u"");
	EXPECT_EQ(a.id(), 1u);
	EXPECT_EQ(b.id(), 2u);
	EXPECT_EQ(failed.id(), 0u);
	EXPECT_TRUE(failed.isEmpty());
	EXPECT_EQ(service.manager.get(a.id())->name, u"a");
	// The null data answers for ID 0 and for IDs that are not (or no longer) in the table.
	EXPECT_EQ(service.manager.get(failed.id())->name, u"null");
	EXPECT_EQ(service.manager.get(12345)->name, u"null");

	HandleManager<Payload> bare(u"Bare");
	EXPECT_EQ(bare.get(0), nullptr);	// before addNull there is nothing to answer with
}

TEST(HandleTest, LastCopyReleasesTheEntry)
{
	FakeTextureService service;
	std::weak_ptr<FakeTextureData> data;
	{
		std::optional<FakeTexture> first(std::in_place, service, u"tex");
		const FakeTexture copy = *first;
		data = service.manager.get(copy.id());
		first.reset();
		EXPECT_TRUE(service.manager.contains(copy.id()));
		EXPECT_EQ(service.releases, 0);
	}
	EXPECT_EQ(service.releases, 1);
	EXPECT_FALSE(service.manager.contains(1));
	EXPECT_TRUE(data.expired());

	// Null objects release ID 0, which stays.
	{
		const FakeTexture a, b;
	}
	EXPECT_EQ(service.releases, 3);
	EXPECT_TRUE(service.manager.contains(0));
	service.manager.erase(0);
	service.manager.erase(999);
	EXPECT_EQ(service.manager.size(), 1u);
}

TEST(HandleTest, HandlesOutlivingTheServiceReleaseNothing)
{
	std::optional<FakeTextureService> service(std::in_place);
	std::optional<FakeTexture> survivor(std::in_place, *service, u"late");
	const FakeTexture nullSurvivor;
	service.reset();
	EXPECT_EQ(HandleOwner<FakeTexture::Handle>::Get(), nullptr);
	survivor.reset();	// must not reach the destroyed service (the sanitizer build checks)

	// A service going away late does not detach the one that replaced it.
	std::optional<FakeTextureService> old(std::in_place);
	FakeTextureService current;
	old.reset();
	EXPECT_EQ(HandleOwner<FakeTexture::Handle>::Get(), &current);
	{
		const FakeTexture t(current, u"t");
	}
	EXPECT_EQ(current.releases, 1);
}

TEST(HandleTest, ReleasesCascadeSafely)
{
	FakeTextureService service;
	std::weak_ptr<FakeTextureData> innerData;
	{
		std::optional<FakeTexture> inner(std::in_place, service, u"inner");
		innerData = service.manager.get(inner->id());
		const uint32_t chained = service.create(u"chained", *inner);
		inner.reset();
		EXPECT_FALSE(innerData.expired());
		// Dropping the chained entry's data releases inner from inside erase.
		service.manager.erase(chained);
	}
	EXPECT_TRUE(innerData.expired());
	EXPECT_EQ(service.manager.size(), 1u);

	// The same cascade while the service shuts down and clears its table.
	std::optional<FakeTextureService> dying(std::in_place);
	const uint32_t inner = dying->create(u"inner");
	const uint32_t outer = dying->create(u"outer", FakeTexture(*dying, u"held"));
	EXPECT_NE(inner, outer);
	dying.reset();
}

TEST(HandleTest, IDsWrapAroundAndSkipLiveOnes)
{
	LogCapture log;
	HandleManager<Payload> manager(u"Texture", 5);
	manager.addNull(std::make_shared<Payload>());
	EXPECT_EQ(manager.add(std::make_shared<Payload>()), 1u);
	EXPECT_EQ(manager.add(std::make_shared<Payload>()), 2u);
	constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
	manager.setLastID(kMax - 1);
	EXPECT_EQ(manager.add(std::make_shared<Payload>()), kMax);
	EXPECT_FALSE(manager.wrapped());

	// 0, 1 and 2 are taken: the counter moves on to the first free ID.
	EXPECT_EQ(manager.add(std::make_shared<Payload>()), 3u);
	EXPECT_TRUE(manager.wrapped());
	manager.erase(1);
	EXPECT_EQ(manager.add(std::make_shared<Payload>()), 4u);
	EXPECT_EQ(manager.size(), 5u);
	EXPECT_EQ(log.count(), 0u);

	// Full: logged, and creation yields the null resource's ID.
	EXPECT_EQ(manager.add(std::make_shared<Payload>()), 0u);
	ASSERT_EQ(log.lines().size(), 1u);
	EXPECT_EQ(log.lines()[0].level, LogLevel::Fail);
	EXPECT_EQ(log.lines()[0].text, u"Texture これ以上のデータを確保できません。");
	EXPECT_EQ(manager.size(), 5u);

	// Room again: after the wrap, an ID freed earlier is found when the counter comes round to it.
	manager.erase(3);
	manager.setLastID(kMax);
	EXPECT_EQ(manager.add(std::make_shared<Payload>()), 1u);
}
