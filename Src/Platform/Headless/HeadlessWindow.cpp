// Headless window and splash records.
//   [SECTION] window record
//   [SECTION] desktop settings
//   [SECTION] splash record
#include "HeadlessWindow.hpp"
#include <set>
#include <string>
#include "HeadlessDesktop.hpp"

namespace kvo::plat
{
	namespace
	{
		// Names of the main windows that exist in this process, for the second-copy check.
		std::mutex s_classMutex;
		// A multiset, so two windows of the same class hold two entries and the name stays known
		// until both are gone.
		std::multiset<String> s_classNames;

		std::string SizeText(const Size2& size)
		{
			return std::to_string(size.width) + "x" + std::to_string(size.height);
		}

		std::string PointText(const Point2& point)
		{
			return std::to_string(point.x) + "," + std::to_string(point.y);
		}
	}

	// [SECTION] window record

	HeadlessWindow::~HeadlessWindow()
	{
		// Gives the class name back when the owner drops a window that was never destroyed; after
		// destroy() the record no longer exists and this does nothing.
		forget();
	}

	bool HeadlessWindow::ClassExists(const String& className)
	{
		std::lock_guard lock(s_classMutex);
		return s_classNames.count(className) != 0;
	}

	// Builds the record anew under the lock. A refusal returns before anything is touched, so an
	// earlier window and its class name survive it.
	bool HeadlessWindow::create(const WindowParams& params)
	{
		std::lock_guard lock(m_mutex);
		if (m_failCreate)
		{
			m_desktop.record("window.create-refused");
			return false;
		}
		// Must run before the state and m_className are overwritten, because it reads both to
		// release the old name. Creating twice therefore leaves one entry, not two.
		forget();
		m_state = WindowSnapshot{};
		m_state.exists = true;
		m_state.pos = params.pos;
		m_state.clientSize = params.clientSize;
		m_state.fullscreen = params.fullscreen;
		if (params.fullscreen)
		{
			// Like a display that switches only to its own modes: the smallest one that holds the size asked.
			const DisplayMode* best = nullptr;
			// With the default modes, a request for 700x500 skips 640x480 as too narrow and takes
			// 800x600. Equal areas keep the mode listed first. A request for 1600x1200 fits none
			// and leaves best null, which ends in a windowed record.
			for (const DisplayMode& mode : m_modes)
			{
				const bool holds = mode.width >= params.clientSize.width && mode.height >= params.clientSize.height;
				if (holds && (!best || mode.width * mode.height < best->width * best->height)) best = &mode;
			}
			if (best && !m_failFullscreen)
			{
				m_state.clientSize = { best->width, best->height };
			}
			else
			{
				m_state.fullscreen = false;
				m_desktop.record("window.fullscreen-refused\t" + SizeText(params.clientSize));
			}
		}
		// Follows the request, not the outcome: a refused full-screen window keeps the size asked
		// and has the NoFrame kind.
		m_kind = params.fullscreen ? WindowType::NoFrame : params.frame;
		m_minSize = params.minClientSize;
		// Needs both m_kind and the final full-screen flag, so it comes after the mode choice.
		applyExtents();
		m_title = params.title;
		m_className = params.className;
		m_acceptDrops = params.acceptDrops;
		{
			// Lock order is m_mutex, then s_classMutex. ClassExists() takes only the second, so
			// the two cannot deadlock.
			std::lock_guard classLock(s_classMutex);
			s_classNames.insert(m_className);
		}
		// Logs the size asked for, which can differ from the mode stored in the record.
		m_desktop.record("window.create\t" + RecordField(params.title) + "\t" + SizeText(params.clientSize) + "\t" + PointText(params.pos));
		return true;
	}

	void HeadlessWindow::destroy()
	{
		{
			std::lock_guard lock(m_mutex);
			if (!m_state.exists) return;
		}
		// Sent while the record still exists and with m_mutex released. The mutex is not
		// recursive, so code reached from here that calls snapshot() or another locking method
		// would otherwise block itself.
		m_desktop.dispatch(Message::Of(MessageKind::Destroyed));
		std::lock_guard lock(m_mutex);
		forget();
		m_state = WindowSnapshot{};
		m_desktop.record("window.destroy");
	}

	void HeadlessWindow::show()
	{
		std::lock_guard lock(m_mutex);
		if (!m_state.exists) return;
		m_state.visible = true;
		m_state.focused = true;
		m_desktop.record("window.show");
	}

	void HeadlessWindow::setTitle(const String& title)
	{
		std::lock_guard lock(m_mutex);
		m_title = title;
		m_desktop.record("window.title\t" + RecordField(title));
	}

	void HeadlessWindow::setFramePos(const Point2& pos)
	{
		std::lock_guard lock(m_mutex);
		m_state.pos = pos;
		m_desktop.record("window.pos\t" + PointText(pos));
	}

	void HeadlessWindow::setClientSize(const Size2& size)
	{
		std::lock_guard lock(m_mutex);
		m_state.clientSize = size;
		m_desktop.record("window.size\t" + SizeText(size));
		queueSized(SizeKind::Restored);
		// Counted after the new size is stored and still under the lock: a reader that sees the
		// new count and then calls snapshot() gets the new geometry.
		++m_frameAnswers;
	}

	void HeadlessWindow::setFrameKind(const WindowType kind)
	{
		std::lock_guard lock(m_mutex);
		m_kind = kind;
		// The client size stays as it was; only the extents around it change with the kind.
		applyExtents();
		m_desktop.record("window.frame\t" + std::to_string(static_cast<int>(kind)));
		queueSized(SizeKind::Restored);
		++m_frameAnswers;
	}

	void HeadlessWindow::showNormal()
	{
		std::lock_guard lock(m_mutex);
		m_desktop.record("window.shownormal");
		m_state.visible = true;
		// A window that is neither maximized nor minimized is just made visible, with no size
		// message queued.
		if (m_state.maximized || m_state.minimized) restoreLocked();
	}

	void HeadlessWindow::minimize()
	{
		std::lock_guard lock(m_mutex);
		m_desktop.record("window.minimize");
		// Position and client size are left alone, so undoing a plain minimize only has to clear
		// the flag.
		if (m_state.minimized) return;
		m_state.minimized = true;
		m_state.focused = false;
		queueSized(SizeKind::Minimized);
	}

	void HeadlessWindow::maximize()
	{
		std::lock_guard lock(m_mutex);
		m_desktop.record("window.maximize");
		// A second maximize must stop here, or m_normal would be overwritten with the maximized
		// geometry and restore() could not get back.
		if (m_state.maximized) return;
		m_normal = m_state;
		// The work area holds the frame; the client area is what is left inside.
		const FrameExtents e = m_extents[static_cast<int>(m_kind)];
		m_state.pos = { m_workArea.x, m_workArea.y };
		// With a 1280x1024 work area and extents of 4 left, 4 right, 23 top and 4 bottom, the
		// client area becomes 1272x997.
		m_state.clientSize = { m_workArea.width - e.left - e.right, m_workArea.height - e.top - e.bottom };
		m_state.maximized = true;
		m_state.minimized = false;
		queueSized(SizeKind::Maximized);
	}

	void HeadlessWindow::restore()
	{
		std::lock_guard lock(m_mutex);
		m_desktop.record("window.restore");
		restoreLocked();
	}

	bool HeadlessWindow::setFullscreen(const bool fullscreen, const Size2& size)
	{
		std::lock_guard lock(m_mutex);
		m_desktop.record("window.fullscreen\t" + std::to_string(fullscreen ? 1 : 0) + "\t" + SizeText(size));
		// The attempt is already logged, but the record stays unchanged and no size message is
		// queued.
		if (m_failFullscreen) return false;
		if (fullscreen)
		{
			// Saved only on entry; a repeated call that just changes the full-screen size keeps
			// the windowed position from before the first one.
			if (!m_state.fullscreen) m_normal = m_state;
			m_state.pos = {};
			m_state.clientSize = size;
			m_state.fullscreen = true;
		}
		else if (m_state.fullscreen)
		{
			// Only the position comes from the saved record; the caller supplies the windowed
			// size.
			m_state.pos = m_normal.pos;
			m_state.clientSize = size;
			m_state.fullscreen = false;
		}
		// Full screen has zero extents, so they are recomputed once the flag has its new value.
		applyExtents();
		queueSized(SizeKind::Restored);
		return true;
	}

	bool HeadlessWindow::confinePointer(const bool confine)
	{
		std::lock_guard lock(m_mutex);
		m_desktop.record(std::string("window.confine\t") + (confine ? "1" : "0"));
		// Only confining can be refused; releasing the pointer succeeds even with the refusal
		// switched on.
		return !(confine && m_failConfine);
	}

	bool HeadlessWindow::setIcon(const int32_t width, const int32_t height, const uint8_t* bgra)
	{
		std::lock_guard lock(m_mutex);
		// Null selects the program's own icon, held here as an empty pixel vector.
		if (!bgra)
		{
			m_icon.clear();
			m_desktop.record("window.icon\tprogram");
			return true;
		}
		// Four bytes per pixel, so a 32x32 icon copies 4096 bytes and the caller's buffer must
		// hold that many. The cast comes first so that the product is computed as size_t.
		m_icon.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
		m_desktop.record("window.icon\t" + SizeText({ width, height }));
		return true;
	}

	void HeadlessWindow::setTextInputPoint(const Point2& point)
	{
		m_desktop.record("window.imepoint\t" + PointText(point));
	}

	void HeadlessWindow::acceptDrops(const bool accept)
	{
		std::lock_guard lock(m_mutex);
		m_acceptDrops = accept;
		m_desktop.record(std::string("window.drops\t") + (accept ? "on" : "off"));
	}

	bool HeadlessWindow::acceptingDrops() const
	{
		std::lock_guard lock(m_mutex);
		return m_acceptDrops;
	}

	void HeadlessWindow::warpPointer(const Point2& client)
	{
		std::lock_guard lock(m_mutex);
		const FrameExtents e = currentExtents();
		// Client to screen: a window at 100,50 with extents of 4 left and 23 top puts client point
		// 10,10 at screen 114,83. pointer() does the reverse.
		m_pointer = { m_state.pos.x + e.left + client.x, m_state.pos.y + e.top + client.y };
		m_desktop.record("window.warp\t" + PointText(client));
	}

	void HeadlessWindow::setCursorShape(const int32_t kind)
	{
		m_desktop.record("window.cursor\t" + std::to_string(kind));
	}

	FrameExtents HeadlessWindow::frameExtents(const WindowType kind) const
	{
		std::lock_guard lock(m_mutex);
		// The stored extents of that kind even in full screen, unlike currentExtents(). The kind
		// indexes an array of eight.
		return m_extents[static_cast<int>(kind)];
	}

	PointerPosition HeadlessWindow::pointer() const
	{
		std::lock_guard lock(m_mutex);
		PointerPosition p;
		p.valid = true;
		p.screen = m_pointer;
		const FrameExtents e = currentExtents();
		// Worked out on each call from the screen position, so moving the window changes the
		// client point while the pointer stays put. It may be negative or outside the client area.
		p.client = { m_pointer.x - (m_state.pos.x + e.left), m_pointer.y - (m_state.pos.y + e.top) };
		return p;
	}

	WindowSnapshot HeadlessWindow::snapshot() const
	{
		std::lock_guard lock(m_mutex);
		return m_state;
	}

	uintptr_t HeadlessWindow::nativeHandle() const
	{
		std::lock_guard lock(m_mutex);
		// Merely a non-zero mark for an existing window; there is no native object behind it.
		return m_state.exists ? 1 : 0;
	}

	void HeadlessWindow::apply(Message& message)
	{
		std::lock_guard lock(m_mutex);
		// Minimized and Maximized messages pass through, since those operations have already
		// changed the record. So does a Restored one without a positive width.
		if (message.kind == MessageKind::Sized && message.sizeKind == SizeKind::Restored && message.size.width > 0)
		{
			// The window manager keeps a dragged frame at the smallest size the window asked for.
			message.size.width = message.size.width < m_minSize.width ? m_minSize.width : message.size.width;
			// The message itself is corrected, so whoever handles it next sees the size the record
			// holds. With a minimum of 640x480, a drag to 600x700 becomes 640x700.
			message.size.height = message.size.height < m_minSize.height ? m_minSize.height : message.size.height;
			m_state.clientSize = message.size;
			m_state.maximized = false;
			m_state.minimized = false;
		}
		else if (message.kind == MessageKind::FocusLost || message.kind == MessageKind::FocusGained)
		{
			m_state.focused = message.kind == MessageKind::FocusGained;
		}
	}

	FrameExtents HeadlessWindow::currentExtents() const
	{
		return m_state.fullscreen ? FrameExtents{} : m_extents[static_cast<int>(m_kind)];
	}

	void HeadlessWindow::applyExtents()
	{
		m_state.extents = currentExtents();
	}

	// Caller holds m_mutex. Saved geometry is put back only when leaving the maximized state, as
	// minimizing never altered it.
	void HeadlessWindow::restoreLocked()
	{
		if (m_state.maximized)
		{
			m_state.pos = m_normal.pos;
			m_state.clientSize = m_normal.clientSize;
		}
		// Read before the flags are cleared; a window already in its normal state queues no
		// message.
		const bool changed = m_state.maximized || m_state.minimized;
		m_state.maximized = false;
		m_state.minimized = false;
		if (changed) queueSized(SizeKind::Restored);
	}

	void HeadlessWindow::queueSized(const SizeKind kind)
	{
		m_desktop.queue(Message::Sized(kind));
	}

	void HeadlessWindow::forget()
	{
		// Leaves the exists flag set, so create() and destroy() replace the state right afterwards
		// to keep the name from being released twice.
		if (!m_state.exists) return;
		std::lock_guard classLock(s_classMutex);
		// Erasing by iterator removes one entry; erasing by value would also drop the names of
		// other windows of this class.
		if (const auto it = s_classNames.find(m_className); it != s_classNames.end()) s_classNames.erase(it);
	}

	// [SECTION] desktop settings

	void HeadlessWindow::setScreen(const Size2& size)
	{
		std::lock_guard lock(m_mutex);
		m_screen = size;
		// Discards any earlier work area, so a custom one has to be set after the screen size.
		m_workArea = { 0, 0, size.width, size.height };
	}

	Size2 HeadlessWindow::screen() const { std::lock_guard lock(m_mutex); return m_screen; }
	void HeadlessWindow::setWorkArea(const Rect2& area) { std::lock_guard lock(m_mutex); m_workArea = area; }
	Rect2 HeadlessWindow::workArea() const { std::lock_guard lock(m_mutex); return m_workArea; }

	void HeadlessWindow::setExtents(const WindowType kind, const FrameExtents& extents)
	{
		std::lock_guard lock(m_mutex);
		m_extents[static_cast<int>(kind)] = extents;
		// Brings the snapshot up to date when the current kind was changed. No size message is
		// queued.
		applyExtents();
	}

	void HeadlessWindow::setModes(std::vector<DisplayMode> modes) { std::lock_guard lock(m_mutex); m_modes = std::move(modes); }
	std::vector<DisplayMode> HeadlessWindow::modes() const { std::lock_guard lock(m_mutex); return m_modes; }
	void HeadlessWindow::setPointer(const Point2& screen) { std::lock_guard lock(m_mutex); m_pointer = screen; }
	void HeadlessWindow::failCreate(const bool fail) { std::lock_guard lock(m_mutex); m_failCreate = fail; }
	void HeadlessWindow::failFullscreen(const bool fail) { std::lock_guard lock(m_mutex); m_failFullscreen = fail; }
	void HeadlessWindow::failConfine(const bool fail) { std::lock_guard lock(m_mutex); m_failConfine = fail; }
	String HeadlessWindow::title() const { std::lock_guard lock(m_mutex); return m_title; }
	std::vector<uint8_t> HeadlessWindow::icon() const { std::lock_guard lock(m_mutex); return m_icon; }

	// [SECTION] splash record

	bool HeadlessSplash::create(const int32_t width, const int32_t height, const uint8_t*)
	{
		// Only the size is logged; the pixels are ignored and creation cannot be refused.
		m_desktop.record("splash.create\t" + SizeText({ width, height }));
		return true;
	}

	void HeadlessSplash::show(const int32_t x, const int32_t y, const int32_t alpha)
	{
		m_desktop.record("splash.show\t" + PointText({ x, y }) + "\t" + std::to_string(alpha));
	}

	void HeadlessSplash::close()
	{
		m_desktop.record("splash.close");
	}
}
