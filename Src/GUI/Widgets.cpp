// The four widgets: sizes, per-frame input and drawing.
#include "GUI/Widgets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/KelvoEngine.hpp"
#include "GUI/GUIShapes.hpp"

namespace kvo
{
	namespace
	{
		const GUIInput kNoInput{};

		bool Inside(const Rect2& r, const Point2 p)
		{
			// Right and bottom edges are outside, so an empty box contains no point. The sums are
			// 64-bit because x + width can exceed int32.
			return p.x >= r.x && p.y >= r.y && int64_t(p.x) < int64_t(r.x) + r.width && int64_t(p.y) < int64_t(r.y) + r.height;
		}

		bool InsideF(const double r[4], const Point2 p)
		{
			return p.x >= r[0] && p.y >= r[1] && p.x < r[0] + r[2] && p.y < r[1] + r[3];
		}

		// Fill and frame colours of buttons and slider handles for an animation state.
		Color FillColor(const double t) { return Color(ColorF(1 - 0.6 * t, 1 - 0.3 * t, 1 - 0.05 * t, 1)); }
		Color FrameColor(const double t) { return Color(ColorF(0.66 - 0.15 * t, 0.66 + 0.15 * t, 0.66 + 0.3 * t, 1)); }

		bool Shadow(IKelvoSprite& s, double x, double y, double w, double h, Double2 offset, double blur, double spread, const ColorF& c)
		{
			const double rect[4] = { x, y, x + w, y + h };
			return s.drawBoxShadow(rect, offset, blur, spread, Color(c));
		}

		void Fill(IKelvoSprite& s, const Rect2& r, const Color c)
		{
			const float rect[4] = { float(r.x), float(r.y), float(r.x + r.width), float(r.y + r.height) };
			s.drawRect(rect, c);
		}

		// A one-pixel frame lying inside the box.
		void FrameInside(IKelvoSprite& s, const Rect2& r, const Color c)
		{
			if (r.width < 2 || r.height < 2)
			{
				if (r.width > 0 && r.height > 0) Fill(s, r, c);
				return;
			}
			// The frame is drawn around the given rectangle, hence one pixel less on each side: a
			// box from 5 to 15 passes 6 to 14.
			const float inner[4] = { float(r.x + 1), float(r.y + 1), float(r.x + r.width - 1), float(r.y + r.height - 1) };
			s.drawRectFrame(inner, 1, c);
		}

		const GUIInput& In(const WidgetState& state) { return state.input ? *state.input : kNoInput; }
	}

	// [SECTION] box model

	Size2 StyledWidget::size() const
	{
		const Size2 c = contentSize();
		const GUISpacing& p = m_style.padding;
		const GUISpacing& m = m_style.margin;
		// Must add up as boxes().outer does, or the layout reserves another area than the widget
		// draws in. Content 40, paddings -3 and 4, margins 5 and 5: 40 + 0 + 4 + 10 = 54.
		return { c.width + std::max(p.left, 0) + std::max(p.right, 0) + m.left + m.right,
			c.height + std::max(p.top, 0) + std::max(p.bottom, 0) + m.top + m.bottom };
	}

	WidgetBoxes StyledWidget::boxes(const Point2 pos) const
	{
		const Size2 c = contentSize();
		const int32_t pt = std::max(m_style.padding.top, 0), pr = std::max(m_style.padding.right, 0);
		const int32_t pb = std::max(m_style.padding.bottom, 0), pl = std::max(m_style.padding.left, 0);
		const GUISpacing& m = m_style.margin;
		WidgetBoxes b;
		b.outer = { pos.x, pos.y, c.width + pl + pr + m.left + m.right, c.height + pt + pb + m.top + m.bottom };
		b.background = { pos.x + m.left, pos.y + m.top, c.width + pl + pr, c.height + pt + pb };
		b.content = { pos.x + m.left + pl, pos.y + m.top + pt, c.width, c.height };
		return b;
	}

	void StyledWidget::drawBoxModel(const WidgetBoxes& b) const
	{
		IKelvoSprite* s = KelvoEngine::GetSprite();
		if (!s) return;
		FrameInside(*s, b.outer, Color(255, 0, 0, 255));
		FrameInside(*s, b.background, Color(0, 127, 0, 255));
		FrameInside(*s, b.content, Color(0, 0, 127, 255));
	}

	// [SECTION] text

	std::shared_ptr<GUIText> GUIText::Create(const String& text, const WidgetStyle& style)
	{
		return std::make_shared<GUIText>(text, style);
	}

	Size2 GUIText::contentSize() const
	{
		const Size2 m = m_measured.get(m_style.font, text);
		return { m_style.width ? *m_style.width : m.width, m.height };
	}

	void GUIText::draw(const WidgetState& state) const
	{
		const WidgetBoxes b = boxes(state.pos);
		const Rect2& c = b.content;
		IKelvoSprite* s = KelvoEngine::GetSprite();
		if (s && m_style.backgroundColor) Fill(*s, c, *m_style.backgroundColor);
		const int32_t tw = m_measured.get(m_style.font, text).width;
		const int32_t align = m_style.alignment.value_or(0);
		// Text wider than a fixed width gets a negative offset: 80 in a box of 50 starts at -15
		// centred and at -30 right-aligned. Other alignment values count as left.
		const int32_t offset = align == 2 ? (c.width - tw) / 2 : (align == 1 ? c.width - tw : 0);
		GUITextOps::Draw(m_style.font, text, c.x + offset, c.y, m_style.textColor.value_or(Color(0, 0, 0, 255)));
		if (state.showBoxModel) drawBoxModel(b);
	}

	// [SECTION] button

	std::shared_ptr<GUIButton> GUIButton::Create(const String& label, const WidgetStyle& style)
	{
		return std::make_shared<GUIButton>(label, style);
	}

	Size2 GUIButton::contentSize() const
	{
		const Size2 m = m_measured.get(m_style.font, m_label);
		// A fixed width replaces the label's width and the side room together. Otherwise font
		// height 20 and a label of 60 x 20 give 110 x 24.
		const int32_t width = m_style.width ? *m_style.width : int32_t(m_style.font.height() * 2.5 + m.width);
		return { width, int32_t(m.height * 1.2) };
	}

	void GUIButton::update(const WidgetState& state)
	{
		const GUIInput& in = In(state);
		const Rect2 c = boxes(state.pos).content;
		const bool e = state.enabled;
		const bool over = Inside(c, in.cursor);
		m_mouseOver = e && m_enabled && over;
		// Reads m_pressed before the next lines change it: on release the button is no longer
		// held, m_pressed is cleared, and a later test would miss the click. Press and release
		// must both fall on the content box; leaving it in between does not cancel.
		pushed = e && m_enabled && m_pressed && in.up && over;
		if (m_enabled && in.down && over) m_pressed = true;
		else if (!(e && m_enabled && in.held)) m_pressed = false;
		double& t = m_transition;
		// Held over the box, t climbs from 0 to 1 in four updates. Hovering caps it at 0.2, so a
		// release over the button drops it there at once. Held outside, it sinks to 0.4 or jumps
		// up to it; otherwise it fades to 0.
		if (!e || !m_enabled) t = 0;
		else if (m_pressed && in.held && over) t = std::min(t + 0.25, 1.0);
		else if (m_mouseOver) t = std::min(t + 0.04, 0.2);
		else if (m_pressed) t = std::max(t - 0.1, 0.4);
		else t = std::max(t - 0.08, 0.0);
	}

	void GUIButton::draw(const WidgetState& state) const
	{
		const WidgetBoxes b = boxes(state.pos);
		const Rect2& c = b.content;
		IKelvoSprite* s = KelvoEngine::GetSprite();
		if (!s) return;
		const Size2 m = m_measured.get(m_style.font, m_label);
		const int32_t lx = c.x + (c.width - m.width) / 2, ly = c.y + (c.height - m.height) / 2;
		if (m_enabled && state.enabled)
		{
			const double t = m_transition;
			// Without its shadow a pressed button looks sunk in. Shadow, fill, frame and label are
			// painted in this order, each over the one before.
			if (!m_pressed) Shadow(*s, c.x + 1, c.y, c.width - 2, c.height, { 0, 3.2 }, 7, -2, ColorF(0, 0, 0, 0.5));
			s->drawRoundRect(c.x, c.y, c.width, c.height, 7, FillColor(t));
			GUIShapes::DrawRoundedFrame(*s, c.x, c.y, c.width, c.height, 7, 0.5, 0.5, FrameColor(t));
			GUITextOps::Draw(m_style.font, m_label, lx, ly, m_style.textColor.value_or(Color(0, 0, 0, 255)));
		}
		else
		{
			s->drawRoundRect(c.x, c.y, c.width, c.height, 7, Color(255, 255, 255, 255));
			GUIShapes::DrawRoundedFrame(*s, c.x, c.y, c.width, c.height, 7, 0.5, 0.5, Color(192, 192, 192, 255));
			GUITextOps::Draw(m_style.font, m_label, lx, ly, Color(216, 216, 216, 255));
		}
		if (state.showBoxModel) drawBoxModel(b);
	}

	// [SECTION] slider

	std::shared_ptr<GUISlider> GUISlider::Create(const double min, const double max, const double initialValue, const WidgetStyle& style)
	{
		return std::make_shared<GUISlider>(min, max, initialValue, style);
	}

	GUISlider::GUISlider(double min, double max, double initialValue, const WidgetStyle& style)
		: StyledWidget(style)
	{
		// Two finite ends can still overflow in their difference: -1e308 and 1e308 give infinity,
		// which would spoil the handle position and the value.
		if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(max - min))
		{
			Log::Write(LogLevel::Fail, u"GUISlider::Create: 最小値と最大値には有限の値を指定してください。");
			min = max = 0;
		}
		if (std::isnan(initialValue)) initialValue = min;
		m_min = min;
		m_max = max;
		m_trackWidth = m_style.font.height() * 5;
		if (max != min)
		{
			// min may be above max, while std::clamp needs its bounds ordered. From 10 down to 0
			// with 7 and a track of 100: (7 - 10) * 100 / -10 = 30, and value() gives 7 back.
			const double v = std::clamp(initialValue, std::min(min, max), std::max(min, max));
			m_handlePos = (v - min) * m_trackWidth / (max - min);
		}
	}

	Size2 GUISlider::contentSize() const
	{
		const int32_t h = m_style.font.height();
		// h / 2 is room for the handle where it overhangs the track's ends; the style's width is
		// not used. Font height 20: track 100, content 110 x 24.
		return { h / 2 + m_trackWidth, int32_t(h * 1.2) };
	}

	double GUISlider::value() const
	{
		if (m_max == m_min || m_trackWidth == 0) return m_min;
		return m_min + m_handlePos / m_trackWidth * (m_max - m_min);
	}

	int32_t GUISlider::valueInt() const
	{
		const double v = std::round(value());
		// NaN and out-of-range values are settled before the cast, which is undefined for them.
		if (std::isnan(v)) return 0;
		if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
		if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
		return int32_t(v);
	}

	void GUISlider::handleRect(const Rect2& c, double r[4]) const
	{
		const int32_t h = c.height;
		const int32_t x0 = c.x + (c.width - m_trackWidth) / 2;
		// Centred on x0 + m_handlePos. Content 110 x 24 at x 0, track 100, handle position 30: x0
		// is 5 and the handle, 12 wide, runs from 29 to 41.
		r[0] = x0 + m_handlePos - (h / 2) * 0.5;
		r[1] = c.y + h / 2 - h * 0.5;
		r[2] = h / 2;
		r[3] = h;
	}

	void GUISlider::update(const WidgetState& state)
	{
		const GUIInput& in = In(state);
		const Rect2 c = boxes(state.pos).content;
		const bool e = state.enabled;
		const bool over = Inside(c, in.cursor);
		m_mouseOver = e && m_enabled && over;
		hasChanged = false;
		if (e)
		{
			if (m_anchor)
			{
				// Measured from the grab, not summed from deltas: past an end of the track the
				// handle waits until the cursor comes back. Anchor (30, 200) and cursor 245 give
				// 75.
				const double p = double(m_anchor->first) + in.cursor.x - m_anchor->second;
				m_handlePos = std::clamp(p, 0.0, double(m_trackWidth));
				// A cursor movement during the drag counts even when the handle stays, as with a
				// vertical one.
				if (in.delta.x != 0 || in.delta.y != 0 || in.up) hasChanged = true;
			}
			if (m_enabled && in.down && over)
			{
				double r[4];
				handleRect(c, r);
				// On the handle the cursor keeps its offset to it. Elsewhere the anchor is the
				// handle's centre, so the next update centres the handle on the cursor: position
				// 30, centre 35, click at 80 gives 30 + 80 - 35 = 75.
				if (InsideF(r, in.cursor)) m_anchor = std::pair{ int32_t(m_handlePos), in.cursor.x };
				else m_anchor = std::pair{ int32_t(m_handlePos), int32_t(r[0] + r[2] * 0.5) };
			}
			else if (!(m_enabled && in.held))
			{
				// Comes after the move above, so the release update still applies the last
				// position and sets hasChanged.
				m_anchor.reset();
			}
		}
		else
		{
			m_anchor.reset();
		}
		double& t = m_transition;
		// As for the button, but a drag that has left the box goes on rising, by 0.04 up to 1.
		if (!e || !m_enabled) t = 0;
		else if (m_anchor && in.held && over) t = std::min(t + 0.25, 1.0);
		else if (m_mouseOver) t = std::min(t + 0.04, 0.2);
		else if (m_anchor) t = std::min(t + 0.04, 1.0);
		else t = std::max(t - 0.08, 0.0);
	}

	void GUISlider::draw(const WidgetState& state) const
	{
		const WidgetBoxes b = boxes(state.pos);
		const Rect2& c = b.content;
		IKelvoSprite* s = KelvoEngine::GetSprite();
		if (!s) return;
		const int32_t h = c.height, q = h / 4;
		const int32_t x0 = c.x + (c.width - m_trackWidth) / 2;
		const double ty = c.y + (h - q) / 2;
		// The rectangle of handleRect less one pixel on each side, which leaves room for the
		// frame's 0.7 outward.
		const double hx = x0 + m_handlePos - (h / 2) * 0.5 + 1, hy = c.y + h / 2 - h * 0.5 + 1;
		const double hw = h / 2 - 2, hh = h - 2, hr = h / 8;
		if (m_enabled && state.enabled)
		{
			s->drawRoundRect(x0, ty, m_trackWidth, q, q / 2, Color(ColorF(0.65, 0.65, 0.65, 1)));
			s->drawRoundRect(x0, ty, m_handlePos, q, q * 0.5, Color(ColorF(0.4, 0.7, 0.95, 1)));
			Shadow(*s, hx, hy, hw, hh, { 0, 2 }, 6, -1, ColorF(0, 0, 0, 0.5));
			s->drawRoundRect(hx, hy, hw, hh, hr, FillColor(m_transition));
			GUIShapes::DrawRoundedFrame(*s, hx, hy, hw, hh, hr, 0.6, 0.7, FrameColor(m_transition));
		}
		else
		{
			s->drawRoundRect(x0, ty, m_trackWidth, q, q / 2, Color(216, 216, 216, 255));
			s->drawRoundRect(x0, ty, m_handlePos, q, q * 0.5, Color(ColorF(0.7, 0.85, 0.95, 1)));
			s->drawRoundRect(hx, hy, hw, hh, hr, Color(255, 255, 255, 255));
			GUIShapes::DrawRoundedFrame(*s, hx, hy, hw, hh, hr, 0.6, 0.7, Color(192, 192, 192, 255));
		}
		if (state.showBoxModel) drawBoxModel(b);
	}

	// [SECTION] new line

	std::shared_ptr<GUINewLine> GUINewLine::Create()
	{
		return std::make_shared<GUINewLine>();
	}

	// Takes the default font as it is now; the row height follows this font from then on.
	GUINewLine::GUINewLine()
		: m_font(DefaultGUIFont())
	{
	}
}
