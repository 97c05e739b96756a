// The scene add-on: named scenes over one shared Data record, one current at a time, changes through timed fades
// (or a cross-fade) in the fade colour. Header-only; the program instantiates SceneManager<String, Data>.
// Time is the frame clock's milliseconds (Platform/FrameClock.hpp): elapsed time is the unsigned 32-bit difference
// of two readings, right across the 2^32 ms wrap; the manager reads the clock only while a fade runs.
// Fades fill the main window's client rectangle through the sprite batcher in the default 2D state, so they cover
// the window whatever transform or blend the scene left set; without an engine (unit tests) they draw nothing.
// Threads: the application thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Core/KelvoEngine.hpp"
#include "Image/Color.hpp"
#include "Platform/FrameClock.hpp"

namespace zub
{
	template <class State, class Data>
	class SceneManager;

	enum class TransitionState : int32_t
	{
		None = 0,
		FadeIn = 1,
		Active = 2,
		FadeOut = 3,
		CrossFade = 4,
	};

	// Fills the main window's client rectangle (0, 0, client width, client height) with the colour at the alpha
	// (clamped to 0..1), under the default 2D state; the caller's 2D state is put back afterwards.
	inline void FillClientArea(const kvo::ColorF& color, const double alpha)
	{
		kvo::IKelvoSprite* sprite = kvo::KelvoEngine::GetSprite();
		kvo::IKelvoWindow* window = kvo::KelvoEngine::GetWindow();
		if (!sprite || !window) return;
		const kvo::Size2 client = window->getState()->clientSize;
		const float rect[4] = { 0.0f, 0.0f, static_cast<float>(client.width), static_cast<float>(client.height) };
		kvo::ColorF fill = color;
		fill.a = std::clamp(alpha, 0.0, 1.0);
		const kvo::Graphics2DState saved = sprite->get2DState();
		sprite->setDefault2DState();
		sprite->drawRect(rect, kvo::Color(fill));
		sprite->set2DState(saved);
	}

	// Base of every scene. The factory sets the shared Data and the manager right after construction, so neither
	// is reachable from a scene's constructor; init is the place to start.
	template <class State, class Data>
	class SceneBase
	{
	public:
		using Manager = SceneManager<State, Data>;

		SceneBase() = default;
		SceneBase(const SceneBase&) = delete;
		SceneBase& operator=(const SceneBase&) = delete;
		// Releases the shared Data pointer.
		virtual ~SceneBase() = default;

		virtual void init() {}
		// t: 0..1 through the fade.
		virtual void updateFadeIn(double t) { (void)t; }
		virtual void update() = 0;
		virtual void updateFadeOut(double t) { (void)t; }
		virtual void draw() = 0;
		// draw, then the client area in the fade colour at alpha 1 − t.
		virtual void drawFadeIn(double t)
		{
			draw();
			FillClientArea(m_manager->getFadeColor(), 1.0 - t);
		}
		// draw, then the client area in the fade colour at alpha t.
		virtual void drawFadeOut(double t)
		{
			draw();
			FillClientArea(m_manager->getFadeColor(), t);
		}

		Data& getData() const { return *m_data; }
		Manager& getManager() const { return *m_manager; }
		// The manager's changeScene: the scene is replaced at the next frame at the earliest.
		bool changeScene(const State& state, int32_t transitionTimeMillisec = 1000, bool crossFade = false) const
		{
			return m_manager->changeScene(state, transitionTimeMillisec, crossFade);
		}

	private:
		friend class SceneManager<State, Data>;
		std::shared_ptr<Data> m_data;
		Manager* m_manager = nullptr;
	};

	template <class State, class Data>
	class SceneManager
	{
	public:
		using Scene = SceneBase<State, Data>;
		using ScenePtr = std::shared_ptr<Scene>;
		using Factory = std::function<ScenePtr()>;

		// Makes the shared Data record (Data must be default-constructible).
		SceneManager()
			: m_data(std::make_shared<Data>())
		{
		}

		// The current scene dies while Data lives (a scene's destructor may read it); then Data (unless a scene
		// kept a copy of its pointer), then the factories.
		~SceneManager()
		{
			m_firstState.reset();
			m_nextState = State{};
			m_currentState = State{};
			m_nextScene.reset();
			m_current.reset();
			m_data.reset();
			m_factories.clear();
		}

		// Scenes point back at their manager.
		SceneManager(const SceneManager&) = delete;
		SceneManager& operator=(const SceneManager&) = delete;

		// Registers SceneType under the name; false (and the earlier factory kept) for a name already taken. The
		// first name added becomes the first scene. The factory does not call init.
		template <class SceneType>
		bool add(const State& state)
		{
			if (m_factories.find(state) != m_factories.end()) return false;
			m_factories.emplace(state, [this]() -> ScenePtr {
				ScenePtr scene = std::make_shared<SceneType>();
				scene->m_data = m_data;
				scene->m_manager = this;
				return scene;
			});
			if (!m_firstState) m_firstState = state;
			return true;
		}

		// Starts the first scene: false when a scene exists or the name has no factory. The scene fades in.
		bool init(const State& state)
		{
			if (m_current) return false;
			const auto factory = m_factories.find(state);
			if (factory == m_factories.end()) return false;
			m_currentState = state;
			m_current = factory->second();
			startScene(m_current);
			return true;
		}

		// Asks for a change to the named scene: false for a name without a factory. Without cross-fade the current
		// scene fades out over the time (a negative time counts as 0) and is replaced by a new one at the next frame
		// at the earliest. With it, the new scene is made and initialised at once and both run until the time is
		// up. A change asked for during a cross-fade first completes it.
		bool changeScene(const State& state, const int32_t transitionTimeMillisec = 1000, const bool crossFade = false)
		{
			const auto factory = m_factories.find(state);
			if (factory == m_factories.end()) return false;
			if (m_transitionState == TransitionState::CrossFade) completeCrossFade();
			++m_changes;
			m_nextState = state;
			m_transitionTimeMillisec = std::max(transitionTimeMillisec, int32_t{ 0 });
			m_crossFade = crossFade;
			if (crossFade && m_current)
			{
				// Set before init, so a change the new scene asks for in its init completes this one first.
				m_nextScene = factory->second();
				m_transitionState = TransitionState::CrossFade;
				restart();
				const ScenePtr incoming = m_nextScene;
				incoming->init();
				return true;
			}
			m_transitionState = TransitionState::FadeOut;
			restart();
			return true;
		}

		// One frame: makes the first scene when there is none (true with nothing drawn when no scene was added,
		// false when it cannot be made), moves the fade states on, updates the scene and draws it. Scenes are
		// held during their calls, so a scene replaced from inside its own call dies after that call returns.
		bool updateAndDraw()
		{
			if (!m_current)
			{
				if (!m_firstState) return true;
				if (!init(*m_firstState)) return false;
			}

			// Update.
			int64_t e = elapsed();
			if (m_transitionState == TransitionState::FadeOut && e >= m_transitionTimeMillisec)
			{
				const auto factory = m_factories.find(m_nextState);
				if (factory == m_factories.end()) return false;
				m_current.reset();
				m_currentState = m_nextState;
				m_current = factory->second();
				startScene(m_current);
				e = 0;
			}
			if (m_transitionState == TransitionState::CrossFade && e >= m_transitionTimeMillisec)
			{
				completeCrossFade();
			}
			if (m_transitionState == TransitionState::FadeIn && e >= m_transitionTimeMillisec)
			{
				reset();
				m_transitionState = TransitionState::Active;
			}
			const ScenePtr scene = m_current;
			switch (m_transitionState)
			{
			case TransitionState::FadeIn:
				scene->updateFadeIn(ratio(e));
				break;
			case TransitionState::Active:
				scene->update();
				break;
			case TransitionState::FadeOut:
				scene->updateFadeOut(ratio(e));
				break;
			case TransitionState::CrossFade:
			{
				const ScenePtr incoming = m_nextScene;
				scene->updateFadeOut(ratio(e));
				incoming->updateFadeIn(ratio(e));
				break;
			}
			default:
				return false;
			}

			// Draw (the state as the update left it).
			const ScenePtr shown = m_current;
			if (m_transitionState == TransitionState::Active) shown->draw();
			if (m_transitionTimeMillisec == 0) return true;
			switch (m_transitionState)
			{
			case TransitionState::FadeIn:
				shown->drawFadeIn(ratio(elapsed()));
				break;
			case TransitionState::FadeOut:
				shown->drawFadeOut(ratio(elapsed()));
				break;
			case TransitionState::CrossFade:
			{
				// One picture per frame: the old scene fades out to the fade colour in the first half, the new one
				// fades in from it in the second.
				const double t = ratio(elapsed());
				if (t < 0.5)
				{
					shown->drawFadeOut(std::min(1.0, 2.0 * t));
				}
				else
				{
					const ScenePtr incoming = m_nextScene;
					incoming->drawFadeIn(2.0 * t - 1.0);
				}
				break;
			}
			default:
				break;
			}
			return true;
		}

		Data& getData() const { return *m_data; }
		const State& getCurrentState() const { return m_currentState; }
		const State& getNextState() const { return m_nextState; }
		const std::optional<State>& getFirstState() const { return m_firstState; }
		TransitionState getTransitionState() const { return m_transitionState; }
		int32_t getTransitionTime() const { return m_transitionTimeMillisec; }
		bool isCrossFade() const { return m_crossFade; }
		const kvo::ColorF& getFadeColor() const { return m_fadeColor; }
		void setFadeColor(const kvo::ColorF& color) { m_fadeColor = color; }
		// The current scene (null before the first frame).
		const ScenePtr& getScene() const { return m_current; }

	private:
		// Running from `start`; the accumulated part is kept for a pause, which nothing here uses yet.
		struct Stopwatch
		{
			int32_t start = 0;
			int32_t accumulated = 0;
			bool running = false;
			bool paused = true;
		};

		// The scene's init, then the fade-in from now; a change the scene asks for in its init stands.
		void startScene(const ScenePtr& scene)
		{
			const uint32_t changes = m_changes;
			scene->init();
			if (m_changes != changes) return;
			m_transitionState = TransitionState::FadeIn;
			restart();
		}

		void completeCrossFade()
		{
			m_current = std::move(m_nextScene);
			m_nextScene.reset();
			m_currentState = m_nextState;
			reset();
			m_transitionState = TransitionState::Active;
		}

		// Milliseconds; 0 while stopped, without reading the clock.
		int64_t elapsed() const
		{
			if (!m_stopwatch.running) return 0;
			int64_t e = m_stopwatch.accumulated;
			if (!m_stopwatch.paused)
			{
				e += static_cast<uint32_t>(kvo::plat::FrameClock::TicksMs() - static_cast<uint32_t>(m_stopwatch.start));
			}
			return e;
		}

		void restart()
		{
			m_stopwatch.accumulated = 0;
			m_stopwatch.start = static_cast<int32_t>(kvo::plat::FrameClock::TicksMs());
			m_stopwatch.running = true;
			m_stopwatch.paused = false;
		}

		void reset()
		{
			m_stopwatch.accumulated = 0;
			m_stopwatch.running = false;
		}

		// e / transition time in 0..1 (the time 0 gives 1: the fade is over).
		double ratio(const int64_t e) const
		{
			if (m_transitionTimeMillisec <= 0) return 1.0;
			return std::clamp(static_cast<double>(e) / static_cast<double>(m_transitionTimeMillisec), 0.0, 1.0);
		}

		std::unordered_map<State, Factory> m_factories;
		std::shared_ptr<Data> m_data;
		ScenePtr m_current;
		ScenePtr m_nextScene;
		State m_currentState{};
		State m_nextState{};
		std::optional<State> m_firstState;
		TransitionState m_transitionState = TransitionState::None;
		Stopwatch m_stopwatch;
		int32_t m_transitionTimeMillisec = 1000;
		kvo::ColorF m_fadeColor{ 0.0, 0.0, 0.0, 1.0 };
		bool m_crossFade = false;
		// Changes asked for so far; tells startScene whether the scene's init asked for one.
		uint32_t m_changes = 0;
	};
}
