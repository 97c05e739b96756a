// The GUI's widgets: text, button, slider and the row break, shared between their window and the application by
// reference counting. A widget reports its outer size for the layout, reacts to one input sample per update (the
// left button only: there is no focus, keys belong to the application) and draws itself through the 2D batcher;
// drawing creates no resource.
// Threads: the application thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include "Base/Geometry.hpp"
#include "GUI/GUIStyle.hpp"

namespace kvo
{
	// One frame's input as the GUI reads it: the cursor in client pixels, its movement since the last frame, the
	// left button's down (pressed this frame, not in the last), held and up (released this frame), and the
	// client size windows are kept inside.
	struct GUIInput
	{
		Point2 cursor;
		Point2 delta;
		bool down = false;
		bool held = false;
		bool up = false;
		Size2 client;
	};

	struct WidgetState
	{
		// The widget's top-left (absolute) and its window's content size.
		Point2 pos;
		Size2 contentSize;
		bool showBoxModel = false;
		// The window's enabled flag.
		bool enabled = true;
		// This frame's sample (update only).
		const GUIInput* input = nullptr;
	};

	// The three boxes of a widget at a position.
	struct WidgetBoxes
	{
		Rect2 outer;
		Rect2 background;
		Rect2 content;
	};

	class IWidget
	{
	public:
		virtual ~IWidget() = default;
		// "Text", "Button", "Slider", "NewLine".
		virtual StringView widgetType() const = 0;
		// What the layout reserves.
		virtual Size2 size() const = 0;
		virtual bool forceNewLineBefore() const = 0;
		virtual bool forceNewLineAfter() const = 0;
		virtual void update(const WidgetState& state) = 0;
		virtual void draw(const WidgetState& state) const = 0;
	};

	// A widget with a style and a content size: the box model shared by text, button and slider.
	class StyledWidget : public IWidget
	{
	public:
		explicit StyledWidget(const WidgetStyle& style) : m_style(style) {}
		Size2 size() const override;
		bool forceNewLineBefore() const override { return false; }
		bool forceNewLineAfter() const override { return false; }
		virtual Size2 contentSize() const = 0;
		WidgetBoxes boxes(Point2 pos) const;
		const WidgetStyle& style() const { return m_style; }
		WidgetStyle& style() { return m_style; }

	protected:
		// The three boxes framed in red, green and blue (showBoxModel).
		void drawBoxModel(const WidgetBoxes& boxes) const;

		WidgetStyle m_style;
	};

	class GUIText : public StyledWidget
	{
	public:
		static std::shared_ptr<GUIText> Create(const String& text = String(), const WidgetStyle& style = WidgetStyle());
		GUIText(const String& text, const WidgetStyle& style) : StyledWidget(style), text(text) {}

		StringView widgetType() const override { return u"Text"; }
		Size2 contentSize() const override;
		void update(const WidgetState&) override {}
		void draw(const WidgetState& state) const override;

		String text;

	private:
		GUITextOps::MeasuredText m_measured;
	};

	class GUIButton : public StyledWidget
	{
	public:
		static std::shared_ptr<GUIButton> Create(const String& label = String(), const WidgetStyle& style = WidgetStyle());
		GUIButton(const String& label, const WidgetStyle& style) : StyledWidget(style), m_label(label) {}

		StringView widgetType() const override { return u"Button"; }
		Size2 contentSize() const override;
		void update(const WidgetState& state) override;
		void draw(const WidgetState& state) const override;

		const String& label() const { return m_label; }
		void setLabel(const String& label) { m_label = label; }
		bool enabled() const { return m_enabled; }
		void setEnabled(bool enabled) { m_enabled = enabled; }
		bool pressed() const { return m_pressed; }
		bool mouseOver() const { return m_mouseOver; }
		double transition() const { return m_transition; }

		// The click completed in the last update.
		bool pushed = false;

	private:
		String m_label;
		GUITextOps::MeasuredText m_measured;
		bool m_enabled = true;
		bool m_pressed = false;
		bool m_mouseOver = false;
		double m_transition = 0;
	};

	class GUISlider : public StyledWidget
	{
	public:
		// min, max or max - min not finite: a fail line and min = max = 0; a NaN initial value starts at min.
		static std::shared_ptr<GUISlider> Create(double min = 0, double max = 1, double initialValue = 0, const WidgetStyle& style = WidgetStyle());
		GUISlider(double min, double max, double initialValue, const WidgetStyle& style);

		StringView widgetType() const override { return u"Slider"; }
		Size2 contentSize() const override;
		void update(const WidgetState& state) override;
		void draw(const WidgetState& state) const override;

		double min() const { return m_min; }
		double max() const { return m_max; }
		double handlePos() const { return m_handlePos; }
		int32_t trackWidth() const { return m_trackWidth; }
		// min + handlePos / trackWidth x (max - min); min when max equals min.
		double value() const;
		// value() rounded half away from zero, saturated to the int32 range.
		int32_t valueInt() const;
		bool enabled() const { return m_enabled; }
		void setEnabled(bool enabled) { m_enabled = enabled; }
		bool mouseOver() const { return m_mouseOver; }
		double transition() const { return m_transition; }
		bool dragging() const { return m_anchor.has_value(); }

		// The handle moved in the last update (or the drag ended in it).
		bool hasChanged = false;

	private:
		// The handle rectangle for a content box: x, y, width, height.
		void handleRect(const Rect2& content, double r[4]) const;

		double m_min = 0;
		double m_max = 0;
		double m_handlePos = 0;
		int32_t m_trackWidth = 0;
		bool m_enabled = true;
		bool m_mouseOver = false;
		double m_transition = 0;
		// Handle position and cursor x at the grab.
		std::optional<std::pair<int32_t, int32_t>> m_anchor;
	};

	class GUINewLine : public IWidget
	{
	public:
		static std::shared_ptr<GUINewLine> Create();
		GUINewLine();

		StringView widgetType() const override { return u"NewLine"; }
		// (0, font height) with no margins or paddings.
		Size2 size() const override { return { 0, m_font.height() }; }
		bool forceNewLineBefore() const override { return false; }
		bool forceNewLineAfter() const override { return true; }
		void update(const WidgetState&) override {}
		void draw(const WidgetState&) const override {}

	private:
		Font m_font;
	};
}
