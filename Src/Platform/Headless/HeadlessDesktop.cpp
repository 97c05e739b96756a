// In-memory desktop: window record, splash record, scripted message boxes, injected input and the script file.
#include "HeadlessDesktop.hpp"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

	class HeadlessDesktop::Window : public WindowHost
	{
	public:
		explicit Window(HeadlessDesktop& desktop) : m_desktop(desktop) {}

		bool create(const WindowParams& params) override
		{
			std::lock_guard lock(m_mutex);
			m_state = WindowSnapshot{};
			m_state.exists = true;
			m_state.x = params.x;
			m_state.y = params.y;
			m_state.clientWidth = params.clientWidth;
			m_state.clientHeight = params.clientHeight;
			m_title = params.title;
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
		void apply(const Message& message)
		{
			std::lock_guard lock(m_mutex);
			if (message.kind == MessageKind::Sized)
			{
				m_state.clientWidth = message.width;
				m_state.clientHeight = message.height;
			}
			else if (message.kind == MessageKind::FocusLost || message.kind == MessageKind::FocusGained)
			{
				m_state.focused = message.kind == MessageKind::FocusGained;
			}
		}

	private:
		HeadlessDesktop& m_desktop;
		mutable std::mutex m_mutex;
		WindowSnapshot m_state;
		String m_title;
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
