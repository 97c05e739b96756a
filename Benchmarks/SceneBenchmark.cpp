// The scene manager and effect groups on the manual frame clock (no GPU, no engine), each beside its floor in the
// same run:
// - updateAndDraw of the active scene against calling the scene's update and draw directly (the manager's cost is
//   the difference), with heap allocations per frame;
// - one update of a group of 1,000 effects that do nothing against a plain loop of the same virtual calls over a
//   vector (ns per entry), with heap allocations per update.
#include <benchmark/benchmark.h>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>
#include "Addon/Scene/SceneManager.hpp"
#include "Effect/EffectService.hpp"
#include "Platform/FrameClock.hpp"
#include "Common/CountingNew.hpp"


using namespace kvo;

namespace
{
	void PerIteration(benchmark::State& state, const char* name, const uint64_t before)
	{
		state.counters[name] = benchmark::Counter(double(AllocationCount() - before) / double(state.iterations()));
	}

	struct Data
	{
		uint64_t frames = 0;
	};

	class Counting : public zub::SceneBase<String, Data>
	{
	public:
		void update() override { ++getData().frames; }
		void draw() override { benchmark::DoNotOptimize(getData().frames); }
	};

	using Manager = zub::SceneManager<String, Data>;

	// The tool's manager (transition time 0), one frame in: active.
	std::unique_ptr<Manager> ActiveManager()
	{
		auto manager = std::make_unique<Manager>();
		manager->add<Counting>(u"Counting");
		manager->changeScene(u"Counting", 0, false);
		manager->updateAndDraw();
		return manager;
	}

	void SceneDirect(benchmark::State& state)
	{
		plat::ManualClock clock;
		const plat::ScopedFrameClock installed(clock);
		const auto manager = ActiveManager();
		Manager::Scene* scene = manager->getScene().get();
		benchmark::DoNotOptimize(scene);
		const uint64_t before = AllocationCount();
		for (auto _ : state)
		{
			scene->update();
			scene->draw();
		}
		PerIteration(state, "allocations/frame", before);
	}
	BENCHMARK(SceneDirect);

	void SceneManagerActive(benchmark::State& state)
	{
		plat::ManualClock clock;
		const plat::ScopedFrameClock installed(clock);
		const auto manager = ActiveManager();
		const uint64_t before = AllocationCount();
		clock.resetReadings();
		for (auto _ : state) benchmark::DoNotOptimize(manager->updateAndDraw());
		PerIteration(state, "allocations/frame", before);
		state.counters["clock readings/frame"] = benchmark::Counter(double(clock.readings()) / double(state.iterations()));
	}
	BENCHMARK(SceneManagerActive);

	class Nothing : public IEffect
	{
	public:
		bool update(const double t) override
		{
			benchmark::DoNotOptimize(t);
			return true;
		}
	};

	constexpr int kEntries = 1000;

	void PerEntry(benchmark::State& state)
	{
		state.counters["per entry"] = benchmark::Counter(double(state.iterations()) * kEntries,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}

	void PlainVirtualLoop(benchmark::State& state)
	{
		std::vector<std::unique_ptr<IEffect>> effects;
		for (int i = 0; i < kEntries; ++i) effects.push_back(std::make_unique<Nothing>());
		benchmark::DoNotOptimize(effects.data());
		double t = 0;
		for (auto _ : state)
		{
			for (const auto& effect : effects) benchmark::DoNotOptimize(effect->update(t));
		}
		PerEntry(state);
	}
	BENCHMARK(PlainVirtualLoop);

	void EffectGroupUpdate(benchmark::State& state)
	{
		// The clock stands still, so the effects stay at t = 0 and none leaves.
		plat::ManualClock clock;
		const plat::ScopedFrameClock installed(clock);
		CEffect effects;
		effects.init();
		const uint32_t id = effects.create();
		for (int i = 0; i < kEntries; ++i) effects.add(id, std::make_unique<Nothing>());
		effects.update(id);
		const uint64_t before = AllocationCount();
		clock.resetReadings();
		for (auto _ : state) effects.update(id);
		PerIteration(state, "allocations/update", before);
		state.counters["clock readings/update"] = benchmark::Counter(double(clock.readings()) / double(state.iterations()));
		PerEntry(state);
	}
	BENCHMARK(EffectGroupUpdate);
}

BENCHMARK_MAIN();
