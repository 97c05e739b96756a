// In-memory desktop: window record, splash record, scripted message boxes, injected input and the script file.
#include "HeadlessDesktop.hpp"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include "Base/Log.hpp"
#include "Platform/Module.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo::plat
{
	namespace
	{
		int ReturnMinusOne() { return -1; }

		std::string Field(const String& text)
		{
			std::string out = ToUTF8(text);
			for (char& c : out)
			{
				if (c == '\t' || c == '\n' || c == '\r') c = ' ';
			}
			return out;
		}

		bool ParseInt(const std::string& word, int32_t& value)
		{
			char* end = nullptr;
			const long v = std::strtol(word.c_str(), &end, 0);
			if (word.empty() || *end != '\0') return false;
			value = static_cast<int32_t>(v);
			return true;
		}
	}

	// [SECTION] window record

	// Names of the main windows that exist in this process, for the second-copy check.
	static std::mutex s_classMutex;
	static std::multiset<String> s_classNames;

	class HeadlessDesktop::Window : public WindowHost
	{
	public:
		// Frames are 0 until a test sets them, as on an X server without a window manager.
		explicit Window(HeadlessDesktop& desktop) : m_desktop(desktop) {}
		~Window() override { forget(); }

		bool create(const WindowParams& params) override
		{
			std::lock_guard lock(m_mutex);
			if (m_failCreate)
			{
				m_desktop.record("window.create-refused");
				return false;
			}
			forget();
			m_state = WindowSnapshot{};
			m_state.exists = true;
			m_state.x = params.x;
			m_state.y = params.y;
			m_state.clientWidth = params.clientWidth;
			m_state.clientHeight = params.clientHeight;
			m_state.fullscreen = params.fullscreen;
			m_kind = params.fullscreen ? FrameKind::NoFrame : params.frame;
			m_minWidth = params.minClientWidth;
			m_minHeight = params.minClientHeight;
			applyExtents();
			m_title = params.title;
			m_className = params.className;
			{
				std::lock_guard classLock(s_classMutex);
				s_classNames.insert(m_className);
			}
			m_desktop.record("window.create\t" + Field(params.title) + "\t" + std::to_string(params.clientWidth) + "x" +
				std::to_string(params.clientHeight) + "\t" + std::to_string(params.x) + "," + std::to_string(params.y));
			return true;
		}

		void destroy() override
		{
			{
				std::lock_guard lock(m_mutex);
				if (!m_state.exists) return;
			}
			Message destroyed;
			destroyed.kind = MessageKind::Destroyed;
			m_desktop.dispatch(destroyed);
			std::lock_guard lock(m_mutex);
			forget();
			m_state = WindowSnapshot{};
			m_desktop.record("window.destroy");
		}

		void show() override
		{
			std::lock_guard lock(m_mutex);
			if (!m_state.exists) return;
			m_state.visible = true;
			m_state.focused = true;
			m_desktop.record("window.show");
		}

		void setTitle(const String& title) override
		{
			std::lock_guard lock(m_mutex);
			m_title = title;
			m_desktop.record("window.title\t" + Field(title));
		}

		void setFramePos(const int32_t x, const int32_t y) override
		{
			std::lock_guard lock(m_mutex);
			m_state.x = x;
			m_state.y = y;
			m_desktop.record("window.pos\t" + std::to_string(x) + "," + std::to_string(y));
		}

		void setClientSize(const int32_t width, const int32_t height) override
		{
			std::lock_guard lock(m_mutex);
			m_state.clientWidth = width;
			m_state.clientHeight = height;
			m_desktop.record("window.size\t" + std::to_string(width) + "x" + std::to_string(height));
			queueSized(SizeKind::Restored);
		}

		void setFrameKind(const FrameKind kind) override
		{
			std::lock_guard lock(m_mutex);
			m_kind = kind;
			applyExtents();
			m_desktop.record("window.frame\t" + std::to_string(static_cast<int>(kind)));
			queueSized(SizeKind::Restored);
		}

		void showNormal() override
		{
			std::lock_guard lock(m_mutex);
			m_desktop.record("window.shownormal");
			m_state.visible = true;
			if (m_state.maximized || m_state.minimized) restoreLocked();
		}

		void minimize() override
		{
			std::lock_guard lock(m_mutex);
			m_desktop.record("window.minimize");
			if (m_state.minimized) return;
			m_state.minimized = true;
			m_state.focused = false;
			queueSized(SizeKind::Minimized);
		}

		void maximize() override
		{
			std::lock_guard lock(m_mutex);
			m_desktop.record("window.maximize");
			if (m_state.maximized) return;
			m_normal = m_state;
			// The work area holds the frame; the client area is what is left inside.
			const FrameExtents e = m_extents[static_cast<int>(m_kind)];
			m_state.x = m_workArea.x;
			m_state.y = m_workArea.y;
			m_state.clientWidth = m_workArea.width - e.left - e.right;
			m_state.clientHeight = m_workArea.height - e.top - e.bottom;
			m_state.maximized = true;
			m_state.minimized = false;
			queueSized(SizeKind::Maximized);
		}

		void restore() override
		{
			std::lock_guard lock(m_mutex);
			m_desktop.record("window.restore");
			restoreLocked();
		}

		bool setFullscreen(const bool fullscreen, const int32_t width, const int32_t height) override
		{
			std::lock_guard lock(m_mutex);
			m_desktop.record("window.fullscreen\t" + std::to_string(fullscreen ? 1 : 0) + "\t" + std::to_string(width) + "x" + std::to_string(height));
			if (m_failFullscreen) return false;
			if (fullscreen)
			{
				if (!m_state.fullscreen) m_normal = m_state;
				m_state.x = 0;
				m_state.y = 0;
				m_state.clientWidth = width;
				m_state.clientHeight = height;
				m_state.fullscreen = true;
			}
			else if (m_state.fullscreen)
			{
				m_state.x = m_normal.x;
				m_state.y = m_normal.y;
				m_state.clientWidth = width;
				m_state.clientHeight = height;
				m_state.fullscreen = false;
			}
			applyExtents();
			queueSized(SizeKind::Restored);
			return true;
		}

		bool confinePointer(const bool confine) override
		{
			std::lock_guard lock(m_mutex);
			m_desktop.record(std::string("window.confine\t") + (confine ? "1" : "0"));
			return !(confine && m_failConfine);
		}

		bool setIcon(const int32_t width, const int32_t height, const uint8_t* bgra) override
		{
			std::lock_guard lock(m_mutex);
			if (!bgra)
			{
				m_icon.clear();
				m_desktop.record("window.icon\tprogram");
				return true;
			}
			m_icon.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
			m_desktop.record("window.icon\t" + std::to_string(width) + "x" + std::to_string(height));
			return true;
		}

		void setTextInputPoint(const int32_t x, const int32_t y) override
		{
			m_desktop.record("window.imepoint\t" + std::to_string(x) + "," + std::to_string(y));
		}

		FrameExtents frameExtents(const FrameKind kind) const override
		{
			std::lock_guard lock(m_mutex);
			return m_extents[static_cast<int>(kind)];
		}

		PointerPosition pointer() const override
		{
			std::lock_guard lock(m_mutex);
			PointerPosition p;
			p.valid = true;
			p.screenX = m_pointerX;
			p.screenY = m_pointerY;
			const FrameExtents e = currentExtents();
			p.clientX = m_pointerX - (m_state.x + e.left);
			p.clientY = m_pointerY - (m_state.y + e.top);
			return p;
		}

		WindowSnapshot snapshot() const override
		{
			std::lock_guard lock(m_mutex);
			return m_state;
		}

		uintptr_t nativeHandle() const override
		{
			std::lock_guard lock(m_mutex);
			return m_state.exists ? 1 : 0;
		}

		// Input that changes the record itself, applied when the message is taken.
		void apply(Message& message)
		{
			std::lock_guard lock(m_mutex);
			if (message.kind == MessageKind::Sized && message.sizeKind == SizeKind::Restored && message.width > 0)
			{
				// The window manager keeps a dragged frame at the smallest size the window asked for.
				message.width = message.width < m_minWidth ? m_minWidth : message.width;
				message.height = message.height < m_minHeight ? m_minHeight : message.height;
				m_state.clientWidth = message.width;
				m_state.clientHeight = message.height;
				m_state.maximized = false;
				m_state.minimized = false;
			}
			else if (message.kind == MessageKind::FocusLost || message.kind == MessageKind::FocusGained)
			{
				m_state.focused = message.kind == MessageKind::FocusGained;
			}
		}

		// [SECTION] desktop settings (tests and scripts)

		void setScreen(const int32_t width, const int32_t height)
		{
			std::lock_guard lock(m_mutex);
			m_screen = { width, height };
			m_workArea = { 0, 0, width, height };
		}
		ScreenSize screen() const { std::lock_guard lock(m_mutex); return m_screen; }
		void setWorkArea(const Rect& area) { std::lock_guard lock(m_mutex); m_workArea = area; }
		Rect workArea() const { std::lock_guard lock(m_mutex); return m_workArea; }
		void setExtents(const FrameKind kind, const FrameExtents& extents)
		{
			std::lock_guard lock(m_mutex);
			m_extents[static_cast<int>(kind)] = extents;
			applyExtents();
		}
		void setModes(std::vector<DisplayMode> modes) { std::lock_guard lock(m_mutex); m_modes = std::move(modes); }
		std::vector<DisplayMode> modes() const { std::lock_guard lock(m_mutex); return m_modes; }
		void setPointer(const int32_t x, const int32_t y) { std::lock_guard lock(m_mutex); m_pointerX = x; m_pointerY = y; }
		void failCreate(const bool fail) { std::lock_guard lock(m_mutex); m_failCreate = fail; }
		void failFullscreen(const bool fail) { std::lock_guard lock(m_mutex); m_failFullscreen = fail; }
		void failConfine(const bool fail) { std::lock_guard lock(m_mutex); m_failConfine = fail; }
		String title() const { std::lock_guard lock(m_mutex); return m_title; }
		std::vector<uint8_t> icon() const { std::lock_guard lock(m_mutex); return m_icon; }

	private:
		FrameExtents currentExtents() const
		{
			return m_state.fullscreen ? FrameExtents{} : m_extents[static_cast<int>(m_kind)];
		}

		void applyExtents()
		{
			const FrameExtents e = currentExtents();
			m_state.extentLeft = e.left;
			m_state.extentTop = e.top;
			m_state.extentRight = e.right;
			m_state.extentBottom = e.bottom;
		}

		void restoreLocked()
		{
			if (m_state.maximized)
			{
				m_state.x = m_normal.x;
				m_state.y = m_normal.y;
				m_state.clientWidth = m_normal.clientWidth;
				m_state.clientHeight = m_normal.clientHeight;
			}
			const bool changed = m_state.maximized || m_state.minimized;
			m_state.maximized = false;
			m_state.minimized = false;
			if (changed) queueSized(SizeKind::Restored);
		}

		// What the window system sends after a geometry change: the new client size.
		void queueSized(const SizeKind kind)
		{
			Message m;
			m.kind = MessageKind::Sized;
			m.sizeKind = kind;
			m_desktop.inject(std::move(m));
		}

		void forget()
		{
			if (!m_state.exists) return;
			std::lock_guard classLock(s_classMutex);
			if (const auto it = s_classNames.find(m_className); it != s_classNames.end()) s_classNames.erase(it);
		}

		HeadlessDesktop& m_desktop;
		mutable std::mutex m_mutex;
		WindowSnapshot m_state;
		WindowSnapshot m_normal;
		FrameKind m_kind = FrameKind::Standard;
		FrameExtents m_extents[8]{};
		ScreenSize m_screen{ kScreenWidth, kScreenHeight };
		Rect m_workArea{ 0, 0, kScreenWidth, kScreenHeight };
		std::vector<DisplayMode> m_modes{ { 640, 480, 60 }, { 800, 600, 60 }, { 1024, 768, 60 }, { 1280, 1024, 60 } };
		int32_t m_minWidth = 0;
		int32_t m_minHeight = 0;
		int32_t m_pointerX = 0;
		int32_t m_pointerY = 0;
		bool m_failCreate = false;
		bool m_failFullscreen = false;
		bool m_failConfine = false;
		String m_title;
		String m_className;
		std::vector<uint8_t> m_icon;
	};

	class HeadlessDesktop::Splash : public SplashSurface
	{
	public:
		explicit Splash(HeadlessDesktop& desktop) : m_desktop(desktop) {}

		bool create(const int32_t width, const int32_t height, const uint8_t*) override
		{
			m_desktop.record("splash.create\t" + std::to_string(width) + "x" + std::to_string(height));
			return true;
		}

		void show(const int32_t x, const int32_t y, const int32_t alpha) override
		{
			m_desktop.record("splash.show\t" + std::to_string(x) + "," + std::to_string(y) + "\t" + std::to_string(alpha));
		}

		void close() override
		{
			m_desktop.record("splash.close");
		}

	private:
		HeadlessDesktop& m_desktop;
	};

	// [SECTION] desktop

	HeadlessDesktop::HeadlessDesktop()
		: m_window(std::make_unique<Window>(*this)), m_splash(std::make_unique<Splash>(*this))
	{
		if (const char* path = std::getenv("KELVO_HEADLESS_RECORD"); path && *path)
		{
			m_recordPath = path;
			std::ofstream(m_recordPath, std::ios::trunc);
		}
		if (const char* path = std::getenv("KELVO_HEADLESS_SCRIPT"); path && *path)
		{
			std::ifstream in(path, std::ios::binary);
			if (!in)
			{
				std::fprintf(stderr, "KELVO_HEADLESS_SCRIPT: cannot read %s\n", path);
			}
			else
			{
				std::stringstream text;
				text << in.rdbuf();
				loadScript(text.str());
			}
		}
	}

	HeadlessDesktop::~HeadlessDesktop() = default;

	WindowHost& HeadlessDesktop::window()
	{
		return *m_window;
	}

	SplashSurface& HeadlessDesktop::splash()
	{
		return *m_splash;
	}

	ScreenSize HeadlessDesktop::screenSize()
	{
		return m_window->screen();
	}

	Rect HeadlessDesktop::workArea()
	{
		return m_window->workArea();
	}

	std::vector<DisplayMode> HeadlessDesktop::displayModes()
	{
		return m_window->modes();
	}

	bool HeadlessDesktop::otherInstanceRunning(const String& className)
	{
		std::lock_guard lock(s_classMutex);
		return s_classNames.count(className) != 0;
	}

	void HeadlessDesktop::record(const std::string& line)
	{
		std::lock_guard lock(m_mutex);
		m_records.push_back(line);
		if (!m_recordPath.empty())
		{
			std::ofstream out(m_recordPath, std::ios::app | std::ios::binary);
			out << line << '\n';
		}
	}

	std::vector<std::string> HeadlessDesktop::records() const
	{
		std::lock_guard lock(m_mutex);
		return m_records;
	}

	bool HeadlessDesktop::peek(Message& message)
	{
		WindowThreadCalls::serve();
		for (;;)
		{
			Entry entry;
			{
				std::lock_guard lock(m_mutex);
				if (m_queue.empty()) return false;
				entry = std::move(m_queue.front());
				m_queue.pop_front();
			}
			if (auto* barrier = std::get_if<std::shared_ptr<Barrier>>(&entry))
			{
				// Everything queued before the barrier was taken by an earlier peek and dispatched since.
				{
					std::lock_guard lock(m_mutex);
					(*barrier)->reached = true;
				}
				m_barrierReached.notify_all();
				continue;
			}
			message = std::move(std::get<Message>(entry));
			m_window->apply(message);
			return true;
		}
	}

	void HeadlessDesktop::postQuit()
	{
		Message quit;
		quit.kind = MessageKind::Quit;
		inject(std::move(quit));
	}

	void HeadlessDesktop::inject(Entry entry)
	{
		std::lock_guard lock(m_mutex);
		m_queue.push_back(std::move(entry));
	}

	bool HeadlessDesktop::waitBarrier(const std::shared_ptr<Barrier>& barrier)
	{
		std::unique_lock lock(m_mutex);
		return m_barrierReached.wait_for(lock, std::chrono::seconds(2), [&] { return barrier->reached; });
	}

	int32_t HeadlessDesktop::messageBox(const String& text, const String& caption, const uint32_t style)
	{
		int32_t answer = MessageBoxDefault(style);
		{
			std::lock_guard lock(m_mutex);
			if (!m_answers.empty())
			{
				answer = m_answers.front();
				m_answers.pop_front();
			}
		}
		record("messagebox\t" + Field(caption) + "\t" + Field(text) + "\t" + std::to_string(style) + "\t" + std::to_string(answer));
		return answer;
	}

	bool HeadlessDesktop::openInBrowser(const String& url)
	{
		record("browser\t" + Field(url));
		return true;
	}

	// [SECTION] script

	bool HeadlessDesktop::loadScript(const std::string& text)
	{
		std::istringstream lines(text);
		std::string line;
		int number = 0;
		bool ok = true;
		while (std::getline(lines, line))
		{
			++number;
			if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
			std::istringstream words(line);
			std::vector<std::string> parts;
			for (std::string w; words >> w;) parts.push_back(w);
			if (parts.empty()) continue;
			int32_t frame = 0;
			if (parts.size() < 2 || !ParseInt(parts[0], frame) || frame < 0)
			{
				std::fprintf(stderr, "headless script line %d: expected \"<frame> <action> ...\"\n", number);
				ok = false;
				continue;
			}
			parts.erase(parts.begin());
			if (frame == 0)
			{
				if (!runAction(parts))
				{
					std::fprintf(stderr, "headless script line %d: unknown or malformed action\n", number);
					ok = false;
				}
				continue;
			}
			std::lock_guard lock(m_mutex);
			m_script.push_back({ static_cast<uint32_t>(frame), std::move(parts) });
		}
		return ok;
	}

	void HeadlessDesktop::onFrameEnd(const uint32_t frame)
	{
		std::vector<std::vector<std::string>> due;
		{
			std::lock_guard lock(m_mutex);
			for (const auto& line : m_script)
			{
				if (line.frame == frame) due.push_back(line.words);
			}
		}
		if (due.empty()) return;
		for (const auto& words : due)
		{
			if (!runAction(words))
			{
				std::fprintf(stderr, "headless script frame %u: unknown or malformed action %s\n", frame, words[0].c_str());
			}
		}
		m_control.flush();
	}

	bool HeadlessDesktop::runAction(const std::vector<std::string>& words)
	{
		const std::string& action = words[0];
		const size_t n = words.size();
		int32_t a = 0;
		int32_t b = 0;
		auto direction = [&](const size_t index, bool& down, bool& both) {
			both = n <= index;
			down = !both && words[index] == "down";
			return both || words[index] == "down" || words[index] == "up";
		};
		if ((action == "key" || action == "button") && n >= 2 && n <= 3 && ParseInt(words[1], a))
		{
			bool down = false;
			bool both = false;
			if (!direction(2, down, both)) return false;
			auto push = [&](const bool d) { action == "key" ? m_control.pushKey(a, d) : m_control.pushButton(a, d); };
			if (both) { push(true); push(false); }
			else push(down);
			return true;
		}
		if (action == "char" && n == 2 && ParseInt(words[1], a)) { m_control.pushChar(static_cast<char16_t>(a)); return true; }
		if (action == "close" && n == 1) { m_control.pushClose(); return true; }
		if (action == "focus-lost" && n == 1) { m_control.pushFocus(false); return true; }
		if (action == "focus-gained" && n == 1) { m_control.pushFocus(true); return true; }
		if (action == "resize" && n == 3 && ParseInt(words[1], a) && ParseInt(words[2], b)) { m_control.pushResize(a, b); return true; }
		if (action == "drop" && n >= 4 && ParseInt(words[1], a) && ParseInt(words[2], b))
		{
			std::vector<String> paths;
			for (size_t i = 3; i < n; ++i) paths.push_back(FromUTF8(words[i]));
			m_control.pushDrop(std::move(paths), a, b);
			return true;
		}
		if (action == "wheel" && n == 2 && ParseInt(words[1], a)) { m_control.pushWheel(a); return true; }
		if (action == "wheel-h" && n == 2 && ParseInt(words[1], a)) { m_control.pushWheelH(a); return true; }
		if (action == "display-change" && n == 1) { m_control.pushDisplayChange(); return true; }
		if (action == "device-change" && n == 1) { m_control.pushDeviceChange(); return true; }
		if (action == "ime-start" && n == 1) { m_control.pushImeStart(); return true; }
		if (action == "pointer" && n == 3 && ParseInt(words[1], a) && ParseInt(words[2], b)) { m_control.setPointer(a, b); return true; }
		if (action == "screen" && n == 3 && ParseInt(words[1], a) && ParseInt(words[2], b)) { m_control.setScreen(a, b); return true; }
		if (action == "workarea" && n == 5 && ParseInt(words[1], a) && ParseInt(words[2], b))
		{
			int32_t w = 0, h = 0;
			if (!ParseInt(words[3], w) || !ParseInt(words[4], h)) return false;
			m_control.setWorkArea({ a, b, w, h });
			return true;
		}
		if (action == "extents" && n == 6 && ParseInt(words[1], a) && (a == 3 || a == 7))
		{
			FrameExtents e;
			if (!ParseInt(words[2], e.left) || !ParseInt(words[3], e.top) || !ParseInt(words[4], e.right) || !ParseInt(words[5], e.bottom)) return false;
			m_control.setFrameExtents(static_cast<FrameKind>(a), e);
			return true;
		}
		if (action == "modes")
		{
			std::vector<DisplayMode> modes;
			for (size_t i = 1; i < n; ++i)
			{
				DisplayMode mode;
				if (words[i] == "none") continue;
				if (std::sscanf(words[i].c_str(), "%dx%d@%d", &mode.width, &mode.height, &mode.refreshHz) != 3) return false;
				modes.push_back(mode);
			}
			m_control.setDisplayModes(std::move(modes));
			return true;
		}
		if (action == "answer-messagebox" && n == 2 && ParseInt(words[1], a)) { m_control.answerMessageBox(a); return true; }
		if (action == "hide-module" && n == 2) { Module::Hide(FromUTF8(words[1])); return true; }
		if (action == "fail-symbol" && n == 3)
		{
			Module::OverrideSymbol(FromUTF8(words[1]), words[2], reinterpret_cast<void*>(&ReturnMinusOne));
			return true;
		}
		return false;
	}

	// [SECTION] control

	void HeadlessControl::pushMessage(Message message)
	{
		m_desktop.inject(std::move(message));
	}

	void HeadlessControl::pushClose()
	{
		Message m;
		m.kind = MessageKind::CloseRequest;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushKey(const int32_t vk, const bool down)
	{
		Message m;
		m.kind = down ? MessageKind::KeyDown : MessageKind::KeyUp;
		m.vk = vk;
		// The rule of the real desktop: F10 and Alt are system keys.
		m.system = vk == 0x79 || vk == 0x12 || vk == 0xA4 || vk == 0xA5;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushChar(const char16_t unit)
	{
		Message m;
		m.kind = MessageKind::Char;
		m.unit = unit;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushButton(const int32_t vk, const bool down)
	{
		Message m;
		m.kind = down ? MessageKind::ButtonDown : MessageKind::ButtonUp;
		m.vk = vk;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushFocus(const bool gained)
	{
		Message m;
		m.kind = gained ? MessageKind::FocusGained : MessageKind::FocusLost;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushResize(const int32_t width, const int32_t height)
	{
		Message m;
		m.kind = MessageKind::Sized;
		m.sizeKind = SizeKind::Restored;
		m.width = width;
		m.height = height;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushDrop(std::vector<String> paths, const int32_t clientX, const int32_t clientY)
	{
		Message m;
		m.kind = MessageKind::FilesDropped;
		m.paths = std::move(paths);
		m.x = clientX;
		m.y = clientY;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushWheel(const int32_t notches)
	{
		// One message per notch, as the real desktop splits them.
		for (int32_t i = 0; i < (notches < 0 ? -notches : notches); ++i)
		{
			Message m;
			m.kind = MessageKind::Wheel;
			m.delta = notches < 0 ? -1 : 1;
			pushMessage(std::move(m));
		}
	}

	void HeadlessControl::pushWheelH(const int32_t notches)
	{
		for (int32_t i = 0; i < (notches < 0 ? -notches : notches); ++i)
		{
			Message m;
			m.kind = MessageKind::WheelH;
			m.delta = notches < 0 ? -1 : 1;
			pushMessage(std::move(m));
		}
	}

	void HeadlessControl::pushDisplayChange()
	{
		Message m;
		m.kind = MessageKind::DisplayChanged;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushDeviceChange()
	{
		Message m;
		m.kind = MessageKind::DevicesChanged;
		pushMessage(std::move(m));
	}

	void HeadlessControl::pushImeStart()
	{
		Message m;
		m.kind = MessageKind::ImeCompositionStart;
		pushMessage(std::move(m));
	}

	void HeadlessControl::setScreen(const int32_t width, const int32_t height) { m_desktop.m_window->setScreen(width, height); }
	void HeadlessControl::setWorkArea(const Rect& area) { m_desktop.m_window->setWorkArea(area); }
	void HeadlessControl::setFrameExtents(const FrameKind kind, const FrameExtents& extents) { m_desktop.m_window->setExtents(kind, extents); }
	void HeadlessControl::setDisplayModes(std::vector<DisplayMode> modes) { m_desktop.m_window->setModes(std::move(modes)); }
	void HeadlessControl::setPointer(const int32_t screenX, const int32_t screenY) { m_desktop.m_window->setPointer(screenX, screenY); }
	void HeadlessControl::failWindowCreation(const bool fail) { m_desktop.m_window->failCreate(fail); }
	void HeadlessControl::failFullscreen(const bool fail) { m_desktop.m_window->failFullscreen(fail); }
	void HeadlessControl::failPointerConfinement(const bool fail) { m_desktop.m_window->failConfine(fail); }
	String HeadlessControl::title() const { return m_desktop.m_window->title(); }
	std::vector<uint8_t> HeadlessControl::icon() const { return m_desktop.m_window->icon(); }

	bool HeadlessControl::flush()
	{
		auto barrier = std::make_shared<HeadlessDesktop::Barrier>();
		m_desktop.inject(barrier);
		return m_desktop.waitBarrier(barrier);
	}

	void HeadlessControl::answerMessageBox(const int32_t code)
	{
		std::lock_guard lock(m_desktop.m_mutex);
		m_desktop.m_answers.push_back(code);
	}
}
