// In-memory desktop: the message queue with its flush barriers, scripted message boxes, the record, and the
// driving API.
//   [SECTION] desktop
//   [SECTION] control
#include "HeadlessDesktop.hpp"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include "Platform/KeyTable.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo::plat
{
	std::string RecordField(const String& text)
	{
		std::string out = ToUTF8(text);
		for (char& c : out)
		{
			if (c == '\t' || c == '\n' || c == '\r') c = ' ';
		}
		return out;
	}

	// [SECTION] desktop

	HeadlessDesktop::HeadlessDesktop()
		: m_window(std::make_unique<HeadlessWindow>(*this)), m_splash(std::make_unique<HeadlessSplash>(*this))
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

	Size2 HeadlessDesktop::screenSize()
	{
		return m_window->screen();
	}

	Rect2 HeadlessDesktop::workArea()
	{
		return m_window->workArea();
	}

	std::vector<DisplayMode> HeadlessDesktop::displayModes()
	{
		return m_window->modes();
	}

	bool HeadlessDesktop::otherInstanceRunning(const String& className)
	{
		return HeadlessWindow::ClassExists(className);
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
			// A window that refuses drops never hears of them, as with a real window system.
			if (message.kind == MessageKind::FilesDropped && !m_window->acceptingDrops()) continue;
			m_window->apply(message);
			keys().apply(message);
			return true;
		}
	}

	void HeadlessDesktop::postQuit()
	{
		queue(Message::Of(MessageKind::Quit));
	}

	void HeadlessDesktop::queue(Message message)
	{
		inject(std::move(message));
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
		record("messagebox\t" + RecordField(caption) + "\t" + RecordField(text) + "\t" + std::to_string(style) + "\t" + std::to_string(answer));
		return answer;
	}

	bool HeadlessDesktop::openInBrowser(const String& url)
	{
		record("browser\t" + RecordField(url));
		return true;
	}

	bool HeadlessDesktop::loadScript(const std::string& text)
	{
		return m_script.load(text, m_control);
	}

	void HeadlessDesktop::onFrameEnd(const uint32_t frame)
	{
		if (m_script.runFrame(frame, m_control)) m_control.flush();
	}

	// [SECTION] control

	void HeadlessControl::pushMessage(Message message)
	{
		m_desktop.inject(std::move(message));
	}

	void HeadlessControl::pushClose()
	{
		pushMessage(Message::Of(MessageKind::CloseRequest));
	}

	void HeadlessControl::pushKey(const int32_t vk, const bool down)
	{
		// No modifier is held for an injected key.
		pushMessage(Message::Key(down, vk, KeyTable::IsSystemKey(vk, false, false)));
	}

	void HeadlessControl::pushChar(const char16_t unit)
	{
		pushMessage(Message::Char(unit));
	}

	void HeadlessControl::pushButton(const int32_t vk, const bool down)
	{
		pushMessage(Message::Button(down, vk));
	}

	void HeadlessControl::pushFocus(const bool gained)
	{
		pushMessage(Message::Of(gained ? MessageKind::FocusGained : MessageKind::FocusLost));
	}

	void HeadlessControl::pushResize(const int32_t width, const int32_t height)
	{
		pushMessage(Message::Sized(SizeKind::Restored, { width, height }));
	}

	void HeadlessControl::pushDrop(std::vector<String> paths, const int32_t clientX, const int32_t clientY)
	{
		pushMessage(Message::Drop(std::move(paths), { clientX, clientY }));
	}

	void HeadlessControl::pushWheel(const int32_t notches)
	{
		std::lock_guard lock(m_wheelMutex);
		m_wheel.add(notches, 0, [this](Message m) { pushMessage(std::move(m)); });
	}

	void HeadlessControl::pushWheelH(const int32_t notches)
	{
		std::lock_guard lock(m_wheelMutex);
		m_wheel.add(0, notches, [this](Message m) { pushMessage(std::move(m)); });
	}

	void HeadlessControl::pushDisplayChange()
	{
		pushMessage(Message::Of(MessageKind::DisplayChanged));
	}

	void HeadlessControl::pushDeviceChange()
	{
		pushMessage(Message::Of(MessageKind::DevicesChanged));
	}

	void HeadlessControl::pushImeStart()
	{
		pushMessage(Message::Of(MessageKind::ImeCompositionStart));
	}

	void HeadlessControl::setScreen(const int32_t width, const int32_t height) { m_desktop.m_window->setScreen({ width, height }); }
	void HeadlessControl::setWorkArea(const Rect2& area) { m_desktop.m_window->setWorkArea(area); }
	void HeadlessControl::setFrameExtents(const WindowType kind, const FrameExtents& extents) { m_desktop.m_window->setExtents(kind, extents); }
	void HeadlessControl::setDisplayModes(std::vector<DisplayMode> modes) { m_desktop.m_window->setModes(std::move(modes)); }
	void HeadlessControl::setPointer(const int32_t screenX, const int32_t screenY) { m_desktop.m_window->setPointer({ screenX, screenY }); }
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
