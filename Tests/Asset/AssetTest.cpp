// The asset registry with assets of the test's own (every operation, its messages and once-only identifiers, and
// callbacks that change the registry mid-walk), the font assets on the font service, and the profiler's resource
// churn guard (counts, the 30-frame trip,
// the switch, the box through the message-box service, the release hook of every handle manager).
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <thread>
#include "Asset/Asset.hpp"
#include "Asset/FontAsset.hpp"
#include "Base/HandleManager.hpp"
#include "Common/CurrentDir.hpp"
#include "Core/Interfaces/IKelvoConfig.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Notifier.hpp"
#include "Core/Profiler.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/WindowThreadCalls.hpp"

using namespace kvo;

namespace
{
	// Records lines; once-only lines appear once per identifier, as in the HTML log.
	struct Lines : ILogTarget
	{
		Lines() { Log::SetTarget(this); }
		~Lines() override { Log::SetTarget(nullptr); }
		void write(int32_t level, const String& text) override { lines.push_back({ level, text }); }
		void writeRaw(const String&) override {}
		void writeOnce(int32_t level, const String& text, uint32_t id) override
		{
			if (once.insert(id).second) write(level, text);
		}
		struct Line
		{
			int32_t level;
			String text;
			bool operator==(const Line&) const = default;
		};
		std::vector<Line> lines;
		std::set<uint32_t> once;
	};

	// An asset whose steps count calls and run an optional action.
	struct Probe : IAsset
	{
		explicit Probe(std::vector<String> t = {}, int* destroyed = nullptr) : tagList(std::move(t)), gone(destroyed) {}
		~Probe() override
		{
			alive = false;
			if (gone) ++*gone;
		}
		bool preload() override
		{
			++preloads;
			if (onPreload) return onPreload();
			loaded = true;
			return result;
		}
		bool update() override
		{
			++updates;
			return onUpdate ? onUpdate() : true;
		}
		bool release() override
		{
			++releases;
			loaded = false;
			return result;
		}
		const std::vector<String>& tags() const override { return tagList; }

		std::vector<String> tagList;
		int* gone = nullptr;
		bool alive = true;
		bool loaded = false;
		bool result = true;
		int preloads = 0, updates = 0, releases = 0;
		std::function<bool()> onPreload, onUpdate;
	};

	std::unique_ptr<Probe> MakeProbe(Probe** out, std::vector<String> tags = {}, int* destroyed = nullptr)
	{
		auto p = std::make_unique<Probe>(std::move(tags), destroyed);
		*out = p.get();
		return p;
	}
}

TEST(AssetTest, RegistryOperationsAndTheirMessages)
{
	Lines log;
	CAsset reg;
	Probe *a, *b, *c;
	ASSERT_TRUE(reg.registerAsset(u"Font", u"Large", MakeProbe(&a, { u"big" }), false));
	ASSERT_TRUE(reg.registerAsset(u"Font", u"Small", MakeProbe(&b, { u"small", u"big" }), false));
	EXPECT_FALSE(a->loaded);
	// The preload flag preloads at once and gives its result.
	ASSERT_TRUE(reg.registerAsset(u"Font", u"Medium", MakeProbe(&c), true));
	EXPECT_TRUE(c->loaded);
	int destroyed = 0;
	Probe* dup;
	EXPECT_FALSE(reg.registerAsset(u"Font", u"Large", MakeProbe(&dup, {}, &destroyed), true));
	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(log.lines.back(), (Lines::Line{ LogLevel::Fail, u"Font アセット名 \"Large\" はすでに登録されています。違う名前を使用してください。" }));
	EXPECT_FALSE(reg.registerAsset(u"Font", u"Null", nullptr, false));
	EXPECT_EQ(log.lines.back(), (Lines::Line{ LogLevel::Fail, u"CAsset: 空のアセット \"Null\" は登録できません。" }));

	// Lookups preload; a failed preload gives none.
	EXPECT_EQ(reg.get(u"Font", u"Large"), a);
	EXPECT_TRUE(a->loaded);
	b->result = false;
	EXPECT_EQ(reg.get(u"Font", u"Small"), nullptr);
	b->result = true;
	EXPECT_TRUE(reg.isRegistered(u"Font", u"Small"));
	EXPECT_FALSE(reg.isRegistered(u"Font", u"X"));
	EXPECT_FALSE(reg.isRegistered(u"Sound", u"Large"));

	// By tag: exact comparison; no match is true and touches nothing.
	const int before = a->preloads + b->preloads + c->preloads;
	EXPECT_TRUE(reg.preloadByTag(u"Font", u"bi"));
	EXPECT_EQ(a->preloads + b->preloads + c->preloads, before);
	EXPECT_TRUE(reg.releaseByTag(u"Font", u"big"));
	EXPECT_FALSE(a->loaded || b->loaded);
	EXPECT_TRUE(c->loaded);
	b->result = false;
	EXPECT_FALSE(reg.preloadAll(u"Font"));
	EXPECT_EQ(a->preloads + b->preloads + c->preloads, before + 3);
	b->result = true;
	EXPECT_TRUE(reg.releaseAll(u"Font"));
	EXPECT_TRUE(reg.preload(u"Font", u"Small"));
	EXPECT_TRUE(reg.release(u"Font", u"Small"));

	// Every miss, with its once-only identifier: a second miss of any name or kind logs nothing more.
	log.lines.clear();
	const struct
	{
		std::function<bool()> op;
		const char16_t* line;
	} misses[] = {
		{ [&] { return reg.get(u"Sound", u"a") != nullptr; }, u"登録されていないアセットグループ Sound のアセットを取得しようとしました。" },
		{ [&] { return reg.get(u"Font", u"X") != nullptr; }, u"登録されていない Font アセット \"X\" を取得しようとしました。" },
		{ [&] { return reg.preload(u"Sound", u"a"); }, u"登録されていないアセットグループ Sound のアセットをプリロードしようとしました。" },
		{ [&] { return reg.preload(u"Font", u"X"); }, u"登録されていない Font アセット \"X\" をプリロードしようとしました。" },
		{ [&] { return reg.preloadByTag(u"Sound", u"t"); }, u"登録されていないアセットグループ Sound のアセットをプリロードしようとしました。" },
		{ [&] { return reg.preloadAll(u"Sound"); }, u"登録されていないアセットグループ Sound のアセットをプリロードしようとしました。" },
		{ [&] { return reg.release(u"Sound", u"a"); }, u"登録されていないアセットグループ Sound のアセットをリリースしようとしました。" },
		{ [&] { return reg.release(u"Font", u"X"); }, u"登録されていない Font アセット \"X\" をリリースしようとしました。" },
		{ [&] { return reg.releaseByTag(u"Sound", u"t"); }, u"登録されていないアセットグループ Sound のアセットをリリースしようとしました。" },
		{ [&] { return reg.releaseAll(u"Sound"); }, u"登録されていないアセットグループ Sound のアセットをリリースしようとしました。" },
	};
	for (size_t i = 0; i < std::size(misses); ++i)
	{
		SCOPED_TRACE(i);
		EXPECT_FALSE(misses[i].op());
		ASSERT_EQ(log.lines.size(), i + 1);
		EXPECT_EQ(log.lines.back(), (Lines::Line{ LogLevel::Fail, misses[i].line }));
	}
	EXPECT_EQ(log.once, (std::set<uint32_t>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
	reg.get(u"Font", u"Y");
	reg.get(u"Mesh", u"Y");
	EXPECT_EQ(log.lines.size(), std::size(misses));

	// Unregistering misses warn every time.
	reg.unregister(u"Font", u"X");
	reg.unregister(u"Font", u"X");
	reg.unregisterByTag(u"Sound", u"t");
	reg.unregisterAll(u"Sound");
	ASSERT_EQ(log.lines.size(), std::size(misses) + 4);
	EXPECT_EQ(log.lines[std::size(misses)], (Lines::Line{ LogLevel::Warning, u"登録されていない Font アセット \"X\" を登録解除しようとしました。" }));
	EXPECT_EQ(log.lines.back(), (Lines::Line{ LogLevel::Warning, u"登録されていないアセットグループ Sound のアセットを登録解除しようとしました。" }));

	// Unregistering by tag, by name and all; the group stays.
	reg.unregisterByTag(u"Font", u"small");
	EXPECT_FALSE(reg.isRegistered(u"Font", u"Small"));
	reg.unregister(u"Font", u"Large");
	EXPECT_EQ(reg.count(u"Font"), 1u);
	reg.unregisterAll(u"Font");
	EXPECT_EQ(reg.count(u"Font"), 0u);
	log.lines.clear();
	EXPECT_EQ(reg.get(u"Font", u"Medium"), nullptr);
	EXPECT_TRUE(log.lines.empty());   // identifier 1 was used already
}

TEST(AssetTest, CallbacksThatChangeTheRegistryKeepEveryWalkValid)
{
	Lines log;
	CAsset reg;
	int destroyed = 0;
	Probe *a, *b, *c;
	reg.registerAsset(u"K", u"a", MakeProbe(&a, { u"t" }, &destroyed), false);
	reg.registerAsset(u"K", u"b", MakeProbe(&b, { u"t" }, &destroyed), false);
	reg.registerAsset(u"K", u"c", MakeProbe(&c, { u"t" }, &destroyed), false);

	// During update: a unregisters itself and b, registers two more (one of a new kind); nothing is destroyed
	// inside a callback, and an asset unregistered meanwhile is not called any more.
	a->onUpdate = [&] {
		reg.unregister(u"K", u"a");
		reg.unregister(u"K", u"b");
		Probe* n;
		reg.registerAsset(u"K", u"new", MakeProbe(&n, {}, &destroyed), false);
		reg.registerAsset(u"Other", u"x", MakeProbe(&n, {}, &destroyed), false);
		EXPECT_TRUE(a->alive);
		EXPECT_EQ(destroyed, 0);
		return true;
	};
	c->onUpdate = [&] {
		reg.unregister(u"K", u"c");
		reg.unregister(u"K", u"c");   // gone already: a warning, nothing else
		EXPECT_TRUE(c->alive);
		return true;
	};
	reg.update();
	EXPECT_EQ(destroyed, 3);
	EXPECT_EQ(reg.count(u"K"), 1u);
	EXPECT_EQ(reg.count(u"Other"), 1u);
	EXPECT_EQ(log.lines.back(), (Lines::Line{ LogLevel::Warning, u"登録されていない K アセット \"c\" を登録解除しようとしました。" }));

	// A preload that unregisters everything during a by-tag walk and a lookup that unregisters its own asset.
	Probe *d, *e;
	reg.registerAsset(u"K", u"d", MakeProbe(&d, { u"t" }, &destroyed), false);
	reg.registerAsset(u"K", u"e", MakeProbe(&e, { u"t" }, &destroyed), false);
	d->onPreload = [&] { reg.unregisterAll(u"K"); return true; };
	e->onPreload = [&] { reg.unregisterAll(u"K"); return true; };
	EXPECT_TRUE(reg.preloadByTag(u"K", u"t"));
	EXPECT_EQ(reg.count(u"K"), 0u);
	EXPECT_EQ(destroyed, 6);   // d, e and "new"
	Probe* f;
	reg.registerAsset(u"K", u"f", MakeProbe(&f, {}, &destroyed), false);
	f->onPreload = [&] { reg.unregister(u"K", u"f"); return true; };
	EXPECT_EQ(reg.get(u"K", u"f"), nullptr);
	EXPECT_EQ(destroyed, 7);
}

namespace
{
	// An engine whose services are made, with the profiler started from a configuration file; the test's thread is
	// both threads, and the message box answers through the headless desktop.
	struct ProfilerHarness
	{
		explicit ProfilerHarness(const char* config)
		{
			plat::WindowThreadCalls::setWindowThread();
			plat::Desktop::SetCurrent(&desktop);
			std::filesystem::create_directories("engine");
			std::ofstream("engine/config.ini") << config;
			engine = std::make_unique<KelvoEngine>();
			KelvoEngine::GetConfig()->init();
			profiler = static_cast<CProfiler*>(KelvoEngine::GetProfiler());
			profiler->init();
			CNotifier::Reset();
			// The window thread's part: serving the notifier (the box).
			server = std::thread([this] {
				while (!stop)
				{
					ServeNotifier();
					std::this_thread::sleep_for(std::chrono::milliseconds(2));
				}
			});
		}
		~ProfilerHarness()
		{
			stop = true;
			server.join();
			engine.reset();
			plat::Desktop::SetCurrent(nullptr);
		}
		// One frame with the given creations and releases; the check's result.
		bool frame(int creations, int releases)
		{
			for (int i = 0; i < creations; ++i) profiler->countCreation();
			for (int i = 0; i < releases; ++i) profiler->countRelease();
			return profiler->checkAssetChurn();
		}

		test::InTempDir dir;
		plat::HeadlessDesktop desktop;
		Lines log;
		std::unique_ptr<KelvoEngine> engine;
		CProfiler* profiler = nullptr;
		std::atomic<bool> stop{ false };
		std::thread server;
	};
}

TEST(AssetTest, TheChurnGuardTripsInTheThirtiethFrameOfContinuousChurn)
{
	const struct
	{
		const char* name;
		const char* config;
		int quietFrame;   // the frame (0-based) without a creation; -1 none
		int noReleaseFrame;
		int tripsAt;      // -1 never within 60 frames
	} rows[] = {
		{ "switch absent", "[Window]\r\n", -1, -1, 29 },
		{ "garbage switch", "[Asset]\r\nbEnableWarning=perhaps\r\n", -1, -1, 29 },
		{ "one frame without a creation", "[Window]\r\n", 10, -1, 40 },
		{ "one frame without a release", "[Window]\r\n", -1, 29, 59 },
		{ "switch off", "[Asset]\r\nbEnableWarning=false\r\n", -1, -1, -1 },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		ProfilerHarness h(row.config);
		int tripped = -1;
		for (int f = 0; f < 60 && tripped < 0; ++f)
		{
			if (!h.frame(f == row.quietFrame ? 0 : 2, f == row.noReleaseFrame ? 0 : 1)) tripped = f;
		}
		EXPECT_EQ(tripped, row.tripsAt);
		const auto records = h.desktop.records();
		const bool boxed = std::any_of(records.begin(), records.end(), [](const std::string& r) {
			return r.rfind("messagebox\tKelvo アセットエラー\tアセットの生成と破棄を大量に繰り返しています。", 0) == 0 && r.find("\t0\t1") != std::string::npos;
		});
		EXPECT_EQ(boxed, row.tripsAt >= 0);
		if (row.tripsAt >= 0)
		{
			EXPECT_EQ(h.log.lines.back(), (Lines::Line{ LogLevel::Error, CProfiler::kChurnMessage }));
		}
	}
}

TEST(AssetTest, EveryManagerEraseOfAPresentIDCountsOneRelease)
{
	ProfilerHarness h("[Window]\r\n");
	const int32_t before = h.profiler->releasesAgo(0);
	HandleManager<int> table(u"T");
	table.addNull(std::make_shared<int>(0));
	const uint32_t id = table.add(std::make_shared<int>(1));
	table.erase(id);
	table.erase(id);     // gone already
	table.erase(0);      // the null data stays
	table.erase(1234);
	EXPECT_EQ(h.profiler->releasesAgo(0) - before, 1);
	EXPECT_TRUE(h.frame(0, 0));
	EXPECT_EQ(h.profiler->releasesAgo(1) - before, 1);
	EXPECT_EQ(h.profiler->releasesAgo(0), 0);
}

namespace
{
	// An engine whose font service and profiler are started (the fonts copied from the build), with the registry.
	struct FontHarness
	{
		FontHarness()
		{
			std::filesystem::create_directories("engine");
			std::filesystem::copy(KELVO_TEST_FONT_DIR, "engine/fonts", std::filesystem::copy_options::recursive);
			plat::Desktop::SetCurrent(&desktop);
			engine = std::make_unique<KelvoEngine>();
			EXPECT_TRUE(KelvoEngine::GetFont()->init(0));
			profiler = static_cast<CProfiler*>(KelvoEngine::GetProfiler());
		}
		~FontHarness()
		{
			engine.reset();
			plat::Desktop::SetCurrent(nullptr);
		}
		test::InTempDir dir;
		plat::HeadlessDesktop desktop;
		Lines log;
		std::unique_ptr<KelvoEngine> engine;
		CProfiler* profiler = nullptr;
	};
}

TEST(AssetTest, FontAssetsAreMadeOnFirstUseAndMissesGiveTheNullFont)
{
	FontHarness h;
	ASSERT_TRUE(FontAsset::Register(u"Large", 128));
	ASSERT_TRUE(FontAsset::Register(u"Small", 16, Typeface::Default, FontStyle::Regular, { u"ui" }));
	EXPECT_FALSE(FontAsset::Register(u"Large", 32));
	EXPECT_EQ(h.log.lines.back(), (Lines::Line{ LogLevel::Fail, u"Font アセット名 \"Large\" はすでに登録されています。違う名前を使用してください。" }));
	EXPECT_TRUE(FontAsset::IsRegistered(u"Small"));

	// The first lookup creates the font (one counted creation), later ones reuse it.
	const int32_t before = h.profiler->creationsAgo(0);
	const FontAsset large(u"Large");
	EXPECT_FALSE(large.isNull());
	EXPECT_EQ(large.size(), 128);
	EXPECT_EQ(FontAsset(u"Large").id(), large.id());
	EXPECT_EQ(h.profiler->creationsAgo(0) - before, 1);
	// Released, the next lookup makes it again.
	EXPECT_TRUE(FontAsset::Release(u"Large"));
	EXPECT_NE(FontAsset(u"Large").id(), 0u);
	EXPECT_EQ(h.profiler->creationsAgo(0) - before, 2);

	// An unknown name gives the null font and the line once; another unknown name logs nothing more.
	h.log.lines.clear();
	EXPECT_TRUE(FontAsset(u"X").isNull());
	EXPECT_TRUE(FontAsset(u"Y").isNull());
	ASSERT_EQ(h.log.lines.size(), 1u);
	EXPECT_EQ(h.log.lines[0], (Lines::Line{ LogLevel::Fail, u"登録されていない Font アセット \"X\" を取得しようとしました。" }));

	// Sizes the font service refuses: with the preload bit Register fails; without, every lookup gives the null font.
	EXPECT_FALSE(FontAsset::Register(u"Zero", 0, Typeface::Default, FontStyle::Regular, {}, AssetParameter::Preload));
	EXPECT_TRUE(FontAsset::Register(u"Huge", 129));
	EXPECT_TRUE(FontAsset(u"Huge").isNull());
	EXPECT_TRUE(FontAsset(u"Huge").isNull());
	EXPECT_TRUE(h.log.lines.back().text == u"CFont: Font の作成に失敗しました。");

	// By tag: no match is true and loads nothing; the callbacks replace the steps.
	EXPECT_TRUE(FontAsset::PreloadByTag(u"none"));
	int updates = 0;
	ASSERT_TRUE(FontAsset::Register(u"Own", 20, Typeface::Default, FontStyle::Regular, {}, AssetParameter::Update,
		[](FontAssetData& d) { d.font = Font(12); return true; }, [&](FontAssetData&) { ++updates; return false; }));
	EXPECT_EQ(FontAsset(u"Own").size(), 12);
	KelvoEngine::GetAsset()->update();
	EXPECT_EQ(updates, 1);
	FontAsset::UnregisterAll();
	EXPECT_FALSE(FontAsset::IsRegistered(u"Small"));
}
