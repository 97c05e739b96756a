// The GUI service: window layout, moving, update and drawing order, the window's own drawing, and the handle.
#include "GUI/GUI.hpp"

#include <algorithm>
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Core/KelvoEngine.hpp"
#include "GUI/GUIShapes.hpp"

namespace kvo
{
	namespace
	{
		// The cast holds because CreateGUI makes a CGUI. It keeps a null pointer null, so callers
		// test the result.
		CGUI* Service() { return static_cast<CGUI*>(KelvoEngine::GetGUI()); }

		bool Inside(const Rect2& r, const Point2 p)
		{
			// Left and top edges are inside, right and bottom are not: x = 10 with width 5 covers
			// 10 to 14. The sums are taken in 64 bits because x + width could overflow int32_t.
			return p.x >= r.x && p.y >= r.y && int64_t(p.x) < int64_t(r.x) + r.width && int64_t(p.y) < int64_t(r.y) + r.height;
		}

		bool IsHighSurrogate(const char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
	}

	Font DefaultGUIFont()
	{
		IKelvoGUI* gui = KelvoEngine::GetGUI();
		return gui ? gui->defaultFont() : Font();
	}

	// [SECTION] window data

	void GUIData::place(GUIEntry& e)
	{
		// A new row starts at the bottom of everything placed so far, so a tall widget pushes the
		// whole next row down. Sizes 50x20 and 30x40 land at (0, 0) and (50, 0) and make the
		// content 80x40; after a break, a 60x10 widget lands at (0, 40) and the content becomes
		// 80x50.
		if (e.widget->forceNewLineBefore()) cursor = { 0, contentSize.height };
		e.pos = cursor;
		const Size2 s = e.widget->size();
		contentSize.width = std::max(contentSize.width, cursor.x + s.width);
		contentSize.height = std::max(contentSize.height, cursor.y + s.height);
		cursor.x += s.width;
		if (e.widget->forceNewLineAfter()) cursor = { 0, contentSize.height };
	}

	void GUIData::layout()
	{
		cursor = { 0, 0 };
		contentSize = { 0, 0 };
		for (GUIEntry& e : entries) place(e);
	}

	// Continues from the cursor that the earlier placements left, so it is to be called once per
	// appended entry. A second call would place the same entry again, further on.
	void GUIData::placeLast()
	{
		if (!entries.empty()) place(entries.back());
	}

	int32_t GUIData::titleHeight() const
	{
		return style.showTitle ? int32_t(style.font.height() * 1.3) : 0;
	}

	// A fixed style width is the outer width, padding included; the height always follows the
	// content. Content of 80x50 with padding 10 on each side and a title bar of 28 gives 100x98.
	Rect2 GUIData::rect() const
	{
		if (entries.empty()) return {};
		const GUISpacing& p = style.padding;
		const int32_t width = style.width ? *style.width : contentSize.width + p.left + p.right;
		return { pos.x, pos.y, width, p.top + contentSize.height + p.bottom + titleHeight() };
	}

	Size2 GUIData::widgetArea() const
	{
		if (entries.empty()) return {};
		const GUISpacing& p = style.padding;
		// Negative padding counts as 0 here: a fixed width of 200 with left -5 and right 10 leaves
		// 190.
		const int32_t width = style.width ? *style.width - std::max(p.right, 0) - std::max(p.left, 0) : contentSize.width;
		return { width, contentSize.height };
	}

	Point2 GUIData::widgetPos(const GUIEntry& e) const
	{
		// With the window at (100, 50), padding 10 and a title bar of 28, an entry at (50, 0) is
		// at (160, 88) on screen.
		return { pos.x + style.padding.left + e.pos.x, pos.y + titleHeight() + style.padding.top + e.pos.y };
	}

	// contentSize is the area of the whole window, not the widget's own size. The input pointer
	// refers to the caller's sample and is null while drawing, so a widget must not keep it beyond
	// the call.
	WidgetState GUIData::widgetState(const GUIEntry& e, const GUIInput* input) const
	{
		WidgetState s;
		s.pos = widgetPos(e);
		s.contentSize = widgetArea();
		s.showBoxModel = style.showBoxModel;
		s.enabled = style.enabled;
		s.input = input;
		return s;
	}

	// [SECTION] service

	CGUI::CGUI()
		: m_windows(u"GUI")
	{
	}

	CGUI::~CGUI() = default;

	bool CGUI::init()
	{
		// Size 11 of the medium typeface; its cell height is 22.
		m_font = Font(11, Typeface::Medium, FontStyle::Regular);
		// Window 0 is what a handle refers to when creation failed. Reads through such a handle
		// still find data, while add, setTitle and setPos ignore ID 0.
		auto null = std::make_shared<GUIData>();
		null->style.font = m_font;
		m_windows.addNull(std::move(null));
		if (!m_windows.get(0))
		{
			Log::Write(LogLevel::Fail, u"CGUI: Null GUI の作成に失敗しました。");
			return false;
		}
		return true;
	}

	GUIInput CGUI::SampleInput()
	{
		GUIInput in;
		IKelvoInput* input = KelvoEngine::GetInput();
		IKelvoWindow* window = KelvoEngine::GetWindow();
		const WindowState* state = window ? window->getState() : nullptr;
		if (state) in.client = state->clientSize;
		if (!input) return in;
		const MouseState& m = input->getMouse();
		in.cursor = m.pos;
		in.delta = { m.pos.x - m.previousPos.x, m.pos.y - m.previousPos.y };
		// Cursor and movement are reported without focus too; only the button flags depend on it.
		// For a button read as 0, 1, 1, 0 over four frames, down is set in the second, held in the
		// second and third, up in the fourth.
		if (state && state->focused)
		{
			const KeyboardState& k = input->getKeyboard();
			const bool now = k.current[1] != 0, before = k.previous[1] != 0;
			in.down = now && !before;
			in.held = now;
			in.up = !now && before;
		}
		return in;
	}

	void CGUI::update()
	{
		update(SampleInput());
	}

	// Rebuilt on every call, so a changed drawOrder counts at once. The result is a shared member
	// list of plain pointers: it is refilled by the next call and does not keep windows alive, so
	// no window may be released while a caller walks it.
	const std::vector<GUIData*>& CGUI::ordered()
	{
		m_orderItems.clear();
		m_windows.forEach([this](const uint32_t id, const std::shared_ptr<GUIData>& d) {
			m_orderItems.push_back({ d->style.drawOrder, id, d.get() });
		});
		// std::sort does not keep equal elements in order; the ID comparison settles ties, so
		// windows of equal drawOrder do not swap between frames.
		std::sort(m_orderItems.begin(), m_orderItems.end(), [](const OrderItem& a, const OrderItem& b) {
			return a.drawOrder != b.drawOrder ? a.drawOrder < b.drawOrder : a.id < b.id;
		});
		m_order.clear();
		for (const OrderItem& item : m_orderItems) m_order.push_back(item.data);
		return m_order;
	}

	void CGUI::update(const GUIInput& in)
	{
		for (GUIData* d : ordered())
		{
			// Comes first because the clamping below needs the current size, and widget sizes may
			// have changed since the last frame.
			d->layout();
			if (d->style.movable && d->style.showTitle && !d->entries.empty())
			{
				// The anchor ends with the button: released, or lost with the focus.
				if (in.up || !in.held) d->dragAnchor.reset();
				// The anchor is the cursor's offset inside the window. Pressing at (110, 60) on a
				// window at (100, 50) stores (10, 10); with the cursor at (150, 90) the window
				// moves to (140, 80).
				if (d->dragAnchor) d->pos = { in.cursor.x - d->dragAnchor->x, in.cursor.y - d->dragAnchor->y };
				const Rect2 r = d->rect();
				const int32_t th = d->titleHeight();
				// Runs every frame, so it also pulls a window back after setPos or a smaller
				// client area. Horizontally the whole window stays inside: 100 wide in 800 stops
				// at 700. Vertically only the title bar does. The outer max comes last, so a
				// window larger than the client sits at 0, not at a negative position.
				d->pos.x = std::max(std::min(d->pos.x, in.client.width - r.width), 0);
				d->pos.y = std::max(std::min(d->pos.y, in.client.height - th), 0);
				// Uses the clamped position, so the anchor fits the place where the window is
				// drawn. A drag starting here first moves the window in the next update.
				if (in.down && Inside({ d->pos.x, d->pos.y, r.width, th }, in.cursor))
				{
					d->dragAnchor = Point2{ in.cursor.x - d->pos.x, in.cursor.y - d->pos.y };
				}
			}
			// After the move, so widgets test the cursor against the positions that draw will use.
			for (const GUIEntry& e : d->entries) e.widget->update(d->widgetState(e, &in));
		}
	}

	void CGUI::draw()
	{
		for (GUIData* d : ordered())
		{
			// The visible flag matters to drawing alone; update does not look at it.
			if (d->entries.empty() || !d->style.visible) continue;
			drawWindow(*d);
		}
	}

	// Returns a reference to title itself or to scratch, so the result is valid only as long as
	// both are unchanged. drawWindow compares its address to learn whether the title was cut.
	const String& CGUI::CutTitle(const Font& font, const String& title, const int32_t width, const int32_t titleHeight, String& scratch,
		const Size2* measured)
	{
		static const String kDots = u"...";
		const int32_t titleWidth = measured ? measured->width : GUITextOps::Measure(font, title).width;
		if (titleWidth <= width - titleHeight) return title;
		const int32_t dots = GUITextOps::Measure(font, kDots).width;
		// With a bar 200 wide and 28 high, titles up to 172 stay whole. If the dots take 12, a
		// longer one is cut at 160. The clamp keeps the index within the string; at 0 only the
		// dots remain.
		int32_t n = GUITextOps::CharacterIndexAt(font, title, double(width) - dots - titleHeight);
		n = std::clamp(n, 0, int32_t(title.size()));
		// A high surrogate as the last kept unit has lost its second half to the cut, so it goes
		// too.
		if (n > 0 && IsHighSurrogate(title[size_t(n - 1)])) --n;
		scratch.assign(title, 0, size_t(n));
		scratch += kDots;
		return scratch;
	}

	// Paints from back to front: shadow, colour, texture, border, title bar, widgets. Later parts
	// cover earlier ones, so reordering the blocks changes the look.
	void CGUI::drawWindow(GUIData& d)
	{
		IKelvoSprite* s = KelvoEngine::GetSprite();
		if (!s) return;
		const GUIStyle& st = d.style;
		const Rect2 R = d.rect();
		const double r = st.borderRadius;
		if (st.shadowColor)
		{
			// Left, top, right, bottom, moved down by 2: a window at (100, 50) of 100x98 gives
			// 100, 52, 201, 149.
			const double rect[4] = { double(R.x), double(R.y + 2), double(R.x) + R.width + 1, double(R.y + 2) + R.height - 1 };
			s->drawBoxShadow(rect, { 0, 5 }, 20, 2, Color(*st.shadowColor));
		}
		if (st.background.color)
		{
			if (r > 0) s->drawRoundRect(R.x, R.y, R.width, R.height, r, *st.background.color);
			else
			{
				const float rect[4] = { float(R.x), float(R.y), float(R.x + R.width), float(R.y + R.height) };
				s->drawRect(rect, *st.background.color);
			}
		}
		if (st.background.texture)
		{
			const Texture& t = *st.background.texture;
			const Size2 ts = t.size();
			const double tw = ts.width, th = ts.height, w = R.width, h = R.height;
			// A missing mode and one outside 0 to 6 both end as 6, the default branch.
			int32_t mode = st.background.textureMode.value_or(6);
			if (mode < 0 || mode > 6) mode = 6;
			const Color white(255, 255, 255, 255);
			TextureRegion region;
			// For a 64x64 texture in a 100x40 window, mode 0 takes 64x40, mode 1 takes 64x40 and
			// sets its width to 100, mode 2 takes 64x64 and sets its height to 40, and mode 3
			// resizes to 100x40. Modes 4 to 6 call map with 100x40, 64x40 and 100x40.
			switch (mode)
			{
			case 0: region = t(0, 0, std::min(tw, w), std::min(th, h)); break;
			case 1: region = t(0, 0, tw, std::min(th, h)); region.size[0] = w; break;
			case 2: region = t(0, 0, std::min(tw, w), th); region.size[1] = h; break;
			case 3: region = t.resize(w, h); break;
			case 4: region = t.map(w, std::min(h, th)); break;
			case 5: region = t.map(std::min(w, tw), h); break;
			default: region = t.map(w, h); break;
			}
			region.draw(R.x, R.y, white);
		}
		if (st.borderColor)
		{
			if (r > 0) GUIShapes::DrawRoundedFrame(*s, R.x, R.y, R.width, R.height, r, 0, 1, *st.borderColor);
			else
			{
				const float rect[4] = { float(R.x), float(R.y), float(R.x + R.width), float(R.y + R.height) };
				s->drawRectFrame(rect, 1, *st.borderColor);
			}
		}
		if (st.showTitle)
		{
			const int32_t th = d.titleHeight();
			const Rect2 T{ R.x, R.y, R.width, th };
			const Color bar(226, 226, 226, 255);
			if (r > 0) GUIShapes::DrawTopRoundedFill(*s, T.x, T.y, T.width, th, r, bar);
			else
			{
				const float rect[4] = { float(T.x), float(T.y), float(T.x + T.width), float(T.y + th) };
				s->drawRect(rect, bar);
			}
			const float shade[4] = { float(T.x), float(T.y + 7), float(T.x + T.width), float(T.y + th) };
			const Color shades[4] = { Color(0, 0, 0, 0), Color(0, 0, 0, 0), Color(0, 0, 0, 16), Color(0, 0, 0, 16) };
			s->drawRectColors(shade, shades);
			const Size2 whole = d.titleSize.get(st.font, d.title);
			const String& shown = CutTitle(st.font, d.title, T.width, th, m_titleScratch, &whole);
			// An uncut title comes back as the same object, so its size is already known; only a
			// shortened one is measured again.
			const Size2 m = &shown == &d.title ? whole : GUITextOps::Measure(st.font, shown);
			GUITextOps::Draw(st.font, shown, T.x + T.width / 2 - m.width / 2, T.y + th / 2 - m.height / 2, Color(0, 0, 0, 255));
			// The half-pixel offsets put the line on pixel centres, in the row directly below the
			// bar.
			const Float2 a{ float(T.x + 0.5), float(T.y + th + 0.5) }, b{ float(T.x + T.width + 0.5), float(T.y + th + 0.5) };
			s->drawLine(a, b, 1, Color(160, 160, 160, 255), Color(160, 160, 160, 255));
		}
		for (const GUIEntry& e : d.entries) e.widget->draw(d.widgetState(e, nullptr));
	}

	uint32_t CGUI::create()
	{
		auto data = std::make_shared<GUIData>();
		// Applies to callers of create alone; the GUI constructor afterwards replaces the whole
		// style, font included.
		data->style.font = m_font;
		const uint32_t id = m_windows.add(std::move(data));
		if (id == 0) Log::Write(LogLevel::Fail, u"CGUI: GUI の作成に失敗しました。");
		return id;
	}

	void CGUI::release(const uint32_t id)
	{
		m_windows.erase(id);
	}

	std::shared_ptr<IWidget> CGUI::widget(const uint32_t id, const StringView type, const String& name) const
	{
		const auto d = m_windows.get(id);
		if (!d) return nullptr;
		// The earliest added match wins. Type and name must both agree, so a text and a button may
		// share a name, and an empty name finds the first unnamed widget of the type.
		for (const GUIEntry& e : d->entries)
		{
			if (e.widget->widgetType() == type && e.name == name) return e.widget;
		}
		return nullptr;
	}

	void CGUI::reportMissing(const StringView type, const String& name)
	{
		String key(type);
		key += u'\n';
		key += name;
		// The set is shared by all windows: a pair already reported for one window stays silent
		// for the others.
		if (!m_reportedMissing.insert(key).second) return;
		Log::Write(LogLevel::Warning, u"CGUI: " + String(type) + u" \"" + name + u"\" はどの GUI にもありません。");
	}

	void CGUI::add(const uint32_t id, const String& name, std::shared_ptr<IWidget> widget)
	{
		if (id == 0 || !m_windows.contains(id)) return;
		if (!widget)
		{
			Log::Write(LogLevel::Fail, u"CGUI: 空のウィジェット \"" + name + u"\" は追加できません。");
			return;
		}
		GUIData& d = *m_windows.get(id);
		if (!name.empty() && this->widget(id, widget->widgetType(), name))
		{
			Log::Write(LogLevel::Warning, u"CGUI: " + String(widget->widgetType()) + u" \"" + name
				+ u"\" はこの GUI にすでにあります。名前で見つかるのは最初のものです。");
		}
		d.entries.push_back({ name, std::move(widget), {} });
		// Keeps the rectangle current at once, so getRect and setCenter work before the next
		// update lays the window out.
		d.placeLast();
	}

	// The ID must be 0 or a window that still exists, since the lookup is dereferenced unchecked.
	// The same holds for position, rect and data.
	String CGUI::title(const uint32_t id) const { return m_windows.get(id)->title; }

	void CGUI::setTitle(const uint32_t id, const String& title)
	{
		if (id == 0 || !m_windows.contains(id)) return;
		GUIData& d = *m_windows.get(id);
		d.title = title;
		// Setting a title, even an empty one, turns the bar on. That makes the window taller by
		// titleHeight and gives a movable window its drag area.
		d.style.showTitle = true;
	}

	Point2 CGUI::position(const uint32_t id) const { return m_windows.get(id)->pos; }

	void CGUI::setPos(const uint32_t id, const Point2 pos)
	{
		if (id == 0 || !m_windows.contains(id)) return;
		m_windows.get(id)->pos = pos;
	}

	Rect2 CGUI::rect(const uint32_t id) const { return m_windows.get(id)->rect(); }

	GUIData& CGUI::data(const uint32_t id) { return *m_windows.get(id); }

	ServicePtr<IKelvoGUI> KelvoEngine::CreateGUI()
	{
		return MakeService<CGUI>{};
	}

	// [SECTION] handle

	GUI::GUI(const GUIStyle& style)
	{
		CGUI* gui = Service();
		const uint32_t id = gui ? gui->create() : 0;
		m_handle = Handle::Make(id);
		// Skipped for ID 0, so a failed creation does not overwrite the style of the shared null
		// window.
		if (id != 0) gui->data(id).style = style;
	}

	void GUI::add(const String& name, std::shared_ptr<IWidget> widget)
	{
		if (CGUI* gui = Service()) gui->add(id(), name, std::move(widget));
	}

	void GUI::addln(const String& name, std::shared_ptr<IWidget> widget)
	{
		add(name, std::move(widget));
		// The break is an unnamed entry of its own, so one addln adds two entries.
		add(String(), GUINewLine::Create());
	}

	GUIStyle& GUI::style()
	{
		// Without the service (after shutdown) a style of no window.
		static GUIStyle detached;
		CGUI* gui = Service();
		// Refers straight into the window's data: changes need no setter, but the reference must
		// not be kept past the window's release.
		return gui ? gui->data(id()).style : detached;
	}

	void GUI::setTitle(const String& title)
	{
		if (CGUI* gui = Service()) gui->setTitle(id(), title);
	}

	void GUI::setPos(const Point2 pos)
	{
		if (CGUI* gui = Service()) gui->setPos(id(), pos);
	}

	Rect2 GUI::getRect() const
	{
		CGUI* gui = Service();
		return gui ? gui->rect(id()) : Rect2{};
	}

	void GUI::setCenter(const Point2 centre)
	{
		// Uses the size at this moment; widgets added later grow the window to the right and down
		// without centring it again. A 100x98 window centred on (400, 300) goes to (350, 251).
		const Rect2 r = getRect();
		setPos({ centre.x - r.width / 2, centre.y - r.height / 2 });
	}

	namespace
	{
		// The cast is unchecked, so the type string must be the one that class W reports as its
		// widgetType. A failed lookup returns a fresh widget instead of null, so callers can chain
		// on it, but changes to it appear in no window.
		template <class W>
		std::shared_ptr<W> Find(const uint32_t id, const StringView type, const String& name, std::shared_ptr<W> (*make)())
		{
			CGUI* gui = Service();
			if (gui)
			{
				if (auto w = gui->widget(id, type, name)) return std::static_pointer_cast<W>(w);
				gui->reportMissing(type, name);
			}
			return make();
		}
	}

	std::shared_ptr<GUIText> GUI::text(const String& name) const
	{
		return Find<GUIText>(id(), u"Text", name, [] { return GUIText::Create(); });
	}

	std::shared_ptr<GUIButton> GUI::button(const String& name) const
	{
		return Find<GUIButton>(id(), u"Button", name, [] { return GUIButton::Create(); });
	}

	std::shared_ptr<GUISlider> GUI::slider(const String& name) const
	{
		return Find<GUISlider>(id(), u"Slider", name, [] { return GUISlider::Create(); });
	}
}
