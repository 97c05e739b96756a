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
#include "Platform/Clock.hpp"
#include "Platform/FileFilters.hpp"
#include "Platform/KeyTable.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo::plat
{
	// Keeps a record on one line with tabs as its only separators. Working on single bytes is
	// sound because UTF-8 builds its multi-byte characters from bytes of 0x80 and above. Each byte
	// is replaced one for one, so "a\r\nb" becomes "a", two blanks, "b".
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
		// A variable that is set but empty counts as unset.
		if (const char* path = std::getenv("KELVO_HEADLESS_RECORD"); path && *path)
		{
			m_recordPath = path;
			// Empties the file at the start, because record only ever appends to it.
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
				// Lines for frame 0 run right here, inside the constructor. That works because the
				// members, m_window and m_control among them, are initialised before this body
				// begins.
				loadScript(text.str());
			}
		}
	}

	HeadlessDesktop::~HeadlessDesktop()
	{
		// m_clock dies with the desktop, so it must not stay installed. A clock that someone else
		// installed is left in place.
		if (FrameClock::Installed() == &m_clock) FrameClock::Install(nullptr);
	}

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

	// One lock covers both the list and the file, so the two keep the same order across threads.
	// The stream is opened and closed for each line, which flushes it before the call returns.
	// m_mutex is not recursive: callers must have released it.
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

	// Serves waiting cross-thread calls first, even when the queue is empty, then takes entries
	// until one is a message to hand over. Barriers and refused drops are consumed on the way and
	// do not end the call. False means the queue ran dry.
	bool HeadlessDesktop::peek(Message& message)
	{
		WindowThreadCalls::serve();
		for (;;)
		{
			// The entry is moved out and the lock released at the end of the block, because the
			// barrier branch takes the same mutex again.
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
					// Set under the mutex that waitBarrier tests it with; otherwise the change
					// could fall between the waiter's test and its sleep, and the wake-up would be
					// lost.
					std::lock_guard lock(m_mutex);
					(*barrier)->reached = true;
				}
				m_barrierReached.notify_all();
				continue;
			}
			message = std::move(std::get<Message>(entry));
			// A window that refuses drops never hears of them, as with a real window system.
			if (message.kind == MessageKind::FilesDropped && !m_window->acceptingDrops()) continue;
			// Window and key state change when a message is taken, not when it is injected, so the
			// receiver sees the state that belongs to this message and not to later ones still
			// queued.
			m_window->apply(message);
			keys().apply(message);
			return true;
		}
	}

	void HeadlessDesktop::postQuit()
	{
		// Goes to the back of the queue, so messages already waiting are delivered before the
		// quit.
		queue(Message::Of(MessageKind::Quit));
	}

	void HeadlessDesktop::queue(Message message)
	{
		inject(std::move(message));
	}

	// Messages and barriers share this one queue, and flush relies on that order. Nothing is woken
	// here: the window thread finds the entry at its next peek.
	void HeadlessDesktop::inject(Entry entry)
	{
		std::lock_guard lock(m_mutex);
		m_queue.push_back(std::move(entry));
	}

	bool HeadlessDesktop::waitBarrier(const std::shared_ptr<Barrier>& barrier)
	{
		std::unique_lock lock(m_mutex);
		// The wait releases the mutex, so peek can go on taking entries. After a time-out the
		// queue may still hold the barrier; shared ownership keeps it alive until a later peek
		// marks it.
		return m_barrierReached.wait_for(lock, std::chrono::seconds(2), [&] { return barrier->reached; });
	}

	int32_t HeadlessDesktop::messageBox(const String& text, const String& caption, const uint32_t style)
	{
		// The style's default stands only when no scripted answer is queued. A scripted code is
		// returned as it is, without a check against the buttons of the style.
		int32_t answer = MessageBoxDefault(style);
		{
			// The block ends the lock before record is called, which takes the same mutex.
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
		// Nothing is opened; the request is only recorded and reported as a success.
		record("browser\t" + RecordField(url));
		return true;
	}

	namespace
	{
		// A filter list in a record line: each NUL written as "\0".
		std::string FilterField(const String& filters)
		{
			std::string out;
			for (const char16_t c : filters)
			{
				// A NUL would be invisible in the record, so a list of "Text", NUL, "*.txt", NUL
				// is written as Text\0*.txt\0.
				if (c == u'\0') out += "\\0";
				else out += RecordField(String(1, c));
			}
			return out;
		}

		// Takes the oldest answer. An empty queue and a queued empty optional both come back as
		// nullopt, so callers treat "no answer" and "cancel" alike; only the latter uses up an
		// entry. The caller must hold m_mutex.
		template <typename T>
		std::optional<T> Next(std::deque<std::optional<T>>& answers)
		{
			if (answers.empty()) return std::nullopt;
			std::optional<T> answer = std::move(answers.front());
			answers.pop_front();
			return answer;
		}

		std::string Answered(const bool given) { return given ? "\tanswered" : "\tcancelled"; }
	}

	std::optional<String> HeadlessDesktop::fileDialog(const FileRequest& request)
	{
		std::optional<String> answer;
		{
			std::lock_guard lock(m_mutex);
			answer = Next(request.save ? m_saveAnswers : m_openAnswers);
		}
		if (answer && request.save)
		{
			// Only a save answer is completed, and only when the request has a filter. The first
			// filter is used because a scripted dialog has no chosen one.
			const auto filters = FileFilters::Parse(request.filters);
			if (!filters.empty()) answer = FileFilters::WithExtension(*answer, FileFilters::FirstExtension(filters[0]));
		}
		// The record tells what was asked and whether it was answered, but not the path that was
		// chosen.
		record(std::string(request.save ? "dialog.save\t" : "dialog.open\t") + RecordField(request.title) + "\t"
			+ FilterField(request.filters) + "\t" + RecordField(request.folder) + Answered(answer.has_value()));
		return answer;
	}

	std::optional<uint32_t> HeadlessDesktop::colorDialog(const uint32_t initial, const uint32_t (&custom)[16])
	{
		std::optional<uint32_t> answer;
		{
			std::lock_guard lock(m_mutex);
			answer = Next(m_colorAnswers);
		}
		char line[64];
		// Six hex digits at least, so 0xFF is written as 0000FF. Even two eight-digit values need
		// only 31 bytes with the terminator. Of the sixteen custom colours just the first is
		// recorded.
		std::snprintf(line, sizeof line, "dialog.color\t%06X\t%06X", initial, custom[0]);
		record(line + Answered(answer.has_value()));
		return answer;
	}

	std::optional<String> HeadlessDesktop::folderDialog(const String& folder)
	{
		std::optional<String> answer;
		{
			std::lock_guard lock(m_mutex);
			answer = Next(m_folderAnswers);
		}
		record("dialog.folder\t" + RecordField(folder) + Answered(answer.has_value()));
		return answer;
	}

	std::optional<FontChoice> HeadlessDesktop::fontDialog(const String& family, const int32_t points)
	{
		std::optional<FontChoice> answer;
		{
			std::lock_guard lock(m_mutex);
			answer = Next(m_fontAnswers);
		}
		record("dialog.font\t" + RecordField(family) + "\t" + std::to_string(points) + Answered(answer.has_value()));
		return answer;
	}

	int32_t HeadlessDesktop::clipboardKind()
	{
		std::lock_guard lock(m_mutex);
		// With several formats present, text wins over a picture and a picture over files. The
		// getters do not follow this order: with text and files offered the kind is Text, yet
		// clipboardFiles still returns the list.
		return m_clipText ? ClipboardKind::Text : m_clipPicture ? ClipboardKind::Picture : m_clipFiles ? ClipboardKind::Files : ClipboardKind::None;
	}

	String HeadlessDesktop::clipboardText()
	{
		std::lock_guard lock(m_mutex);
		// An absent text and an empty one look the same here; clipboardKind tells them apart,
		// since it tests presence and not length.
		return m_clipText.value_or(String{});
	}

	ClipboardPicture HeadlessDesktop::clipboardPicture()
	{
		std::lock_guard lock(m_mutex);
		ClipboardPicture p = m_clipPicture.value_or(ClipboardPicture{});
		// Every fourth byte from index 3 (3, 7, 11 and so on) is alpha. It is made opaque in the
		// returned copy, so a picture offered through the control keeps its own alpha in storage.
		for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
		return p;
	}

	std::vector<String> HeadlessDesktop::clipboardFiles()
	{
		std::lock_guard lock(m_mutex);
		return m_clipFiles.value_or(std::vector<String>{});
	}

	void HeadlessDesktop::setClipboardText(const String& text)
	{
		// The two empty optionals matter: setting text also removes an earlier picture or file
		// list.
		offerClipboardLocked(text, std::nullopt, std::nullopt);
	}

	void HeadlessDesktop::setClipboardPicture(const ClipboardPicture& picture)
	{
		ClipboardPicture opaque = picture;
		for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
		offerClipboardLocked(std::nullopt, std::move(opaque), std::nullopt);
	}

	void HeadlessDesktop::clearClipboard()
	{
		offerClipboardLocked(std::nullopt, std::nullopt, std::nullopt);
	}

	// Takes m_mutex itself, despite its name, so it must not be called with the mutex held. All
	// three formats change under one lock, and a reader never sees one owner's text beside
	// another's files.
	void HeadlessDesktop::offerClipboardLocked(std::optional<String> text, std::optional<ClipboardPicture> picture, std::optional<std::vector<String>> files)
	{
		std::lock_guard lock(m_mutex);
		m_clipText = std::move(text);
		m_clipPicture = std::move(picture);
		m_clipFiles = std::move(files);
	}

	bool HeadlessDesktop::loadScript(const std::string& text)
	{
		return m_script.load(text, m_control);
	}

	void HeadlessDesktop::onFrameEnd(const uint32_t frame)
	{
		// Waits until the messages of this frame's lines are dispatched, so they take effect
		// before the next frame; frames without lines skip the wait. This must not run on the
		// thread that calls peek, as flush would then wait for its own thread until it times out.
		if (m_script.runFrame(frame, m_control)) m_control.flush();
		// After the frame's lines, so a "clock-step" takes effect at the end of its own frame.
		if (FrameClock::Installed() == &m_clock) m_clock.endFrame();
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
		// Both axes share m_wheel, so both calls take this lock. It is held while the messages are
		// queued, which fixes the lock order: the wheel mutex first, then the desktop's.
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

	void HeadlessControl::setClockStep(const uint32_t milliseconds)
	{
		ManualClock& clock = m_desktop.m_clock;
		// Seeds the manual clock from the real one before installing it, so time does not jump at
		// the change. Once it is installed, later calls alter only the step: 16 and then 20
		// changes the pace but keeps the time reached.
		if (FrameClock::Installed() != &clock)
		{
			clock.setTicksMs(Clock::ticksMs());
			clock.setCounter(Clock::counter());
			FrameClock::Install(&clock);
		}
		clock.setFrameStep(milliseconds);
	}

	// These setters act on the window directly and not through the queue, so they do not wait for
	// messages injected earlier. Call flush first when that order matters.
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
		// With two messages and then the barrier queued, the first two peeks return the messages
		// and the third reaches the barrier. By then the caller has come back from handling the
		// second, provided it handles each message before peeking again. False means two seconds
		// passed first.
		auto barrier = std::make_shared<HeadlessDesktop::Barrier>();
		m_desktop.inject(barrier);
		return m_desktop.waitBarrier(barrier);
	}

	// Answers queue up per kind of dialog, and an empty optional takes a place of its own: a path,
	// a cancel and another path serve three dialogs in that order.
	void HeadlessControl::answerOpen(std::optional<String> path) { std::lock_guard lock(m_desktop.m_mutex); m_desktop.m_openAnswers.push_back(std::move(path)); }
	void HeadlessControl::answerSave(std::optional<String> path) { std::lock_guard lock(m_desktop.m_mutex); m_desktop.m_saveAnswers.push_back(std::move(path)); }
	void HeadlessControl::answerFolder(std::optional<String> path) { std::lock_guard lock(m_desktop.m_mutex); m_desktop.m_folderAnswers.push_back(std::move(path)); }
	void HeadlessControl::answerColor(std::optional<uint32_t> colorref) { std::lock_guard lock(m_desktop.m_mutex); m_desktop.m_colorAnswers.push_back(colorref); }
	void HeadlessControl::answerFont(std::optional<FontChoice> font) { std::lock_guard lock(m_desktop.m_mutex); m_desktop.m_fontAnswers.push_back(std::move(font)); }

	void HeadlessControl::offerClipboard(std::optional<String> text, std::optional<ClipboardPicture> picture, std::optional<std::vector<String>> files)
	{
		m_desktop.offerClipboardLocked(std::move(text), std::move(picture), std::move(files));
	}

	void HeadlessControl::answerMessageBox(const int32_t code)
	{
		std::lock_guard lock(m_desktop.m_mutex);
		// Used up first in, first out, one code per message box.
		m_desktop.m_answers.push_back(code);
	}
}
