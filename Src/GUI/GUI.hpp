// The immediate GUI: CGUI keeps the windows (GUIData) in the handle manager "GUI", lays every window out, moves it
// by its title bar and hands the frame's input sample to its widgets (update), then draws the windows through the
// 2D batcher above everything the application drew (draw); the frame loop calls both once per frame. kvo::GUI is
// the application's handle over a window. There is no focus and no capture: widgets of overlapping windows all
// answer the same click. Windows run in ascending drawOrder, equal values in creation order.
// Threads: init on the window thread during start-up; everything else on the application thread.
//   [SECTION] window data
//   [SECTION] service
//   [SECTION] handle
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>
#include "Base/HandleManager.hpp"
#include "Base/KelvoHandle.hpp"
#include "Core/Interfaces/IKelvoGUI.hpp"
#include "GUI/Widgets.hpp"

namespace kvo
{
	// [SECTION] window data

	struct GUIEntry
	{
		String name;
		std::shared_ptr<IWidget> widget;
		// Inside the content area.
		Point2 pos;
	};

	class GUIData
	{
	public:
		// Lays every entry out from the start.
		void layout();
		// Places the last entry after the ones already placed (one layout step).
		void placeLast();

		// int(font height x 1.3) with a title bar, else 0.
		int32_t titleHeight() const;
		// (0, 0, 0, 0) without entries.
		Rect2 rect() const;
		// The content size handed to widgets.
		Size2 widgetArea() const;
		Point2 widgetPos(const GUIEntry& entry) const;
		WidgetState widgetState(const GUIEntry& entry, const GUIInput* input) const;

		GUIStyle style;
		std::vector<GUIEntry> entries;
		String title;
		Point2 pos;
		std::optional<Point2> dragAnchor;
		Point2 cursor;
		Size2 contentSize;
		// The title's measured size.
		GUITextOps::MeasuredText titleSize;

	private:
		void place(GUIEntry& entry);
	};

	struct GUITag;

	// [SECTION] service

	class CGUI : public IKelvoGUI, private IHandleOwner
	{
	public:
		CGUI();
		~CGUI() override;

		bool init() override;
		const Font& defaultFont() const override { return m_font; }
		// Reads this frame's sample from the input and window services and updates with it.
		void update() override;
		void draw() override;
		uint32_t create() override;
		void release(uint32_t id) override;
		std::shared_ptr<IWidget> widget(uint32_t id, StringView type, const String& name) const override;
		void add(uint32_t id, const String& name, std::shared_ptr<IWidget> widget) override;
		String title(uint32_t id) const override;
		void setTitle(uint32_t id, const String& title) override;
		Point2 position(uint32_t id) const override;
		void setPos(uint32_t id, Point2 pos) override;
		Rect2 rect(uint32_t id) const override;
		GUIData& data(uint32_t id) override;

		// Updates every window with the given sample (what update does after sampling).
		void update(const GUIInput& input);
		// The sample update would read now: nothing pressed while the main window has no focus, so a drag or a
		// press that focus loss interrupts ends without a push.
		static GUIInput SampleInput();
		// The title as the bar shows it: whole when it fits width - titleHeight, else cut on a character boundary
		// (never inside a surrogate pair) and ended with "..." (in scratch).
		static const String& CutTitle(const Font& font, const String& title, int32_t width, int32_t titleHeight, String& scratch,
			const Size2* measured = nullptr);
		// A lookup by the handle that found nothing: a warning, once per type and name.
		void reportMissing(StringView type, const String& name);
		size_t windowCount() const { return m_windows.size(); }

	private:
		void releaseHandle(uint32_t id) override { release(id); }
		// The windows in update and draw order.
		const std::vector<GUIData*>& ordered();
		void drawWindow(GUIData& d);

		Font m_font;
		HandleManager<GUIData> m_windows;
		HandleOwnerRegistration<GUITag> m_registration{ this };
		struct OrderItem
		{
			int32_t drawOrder;
			uint32_t id;
			GUIData* data;
		};
		std::vector<OrderItem> m_orderItems;
		std::vector<GUIData*> m_order;
		std::unordered_set<String> m_reportedMissing;
		String m_titleScratch;
	};

	// [SECTION] handle

	class GUI
	{
	public:
		using Handle = KelvoHandle<GUITag>;

		// A new window with the style (the null window, ID 0, when creation failed).
		explicit GUI(const GUIStyle& style = GUIStyle());

		uint32_t id() const { return m_handle->id(); }
		// Appends the widget; addln then starts a new row.
		void add(const String& name, std::shared_ptr<IWidget> widget);
		void add(std::shared_ptr<IWidget> widget) { add(String(), std::move(widget)); }
		void addln(const String& name, std::shared_ptr<IWidget> widget);
		void addln(std::shared_ptr<IWidget> widget) { addln(String(), std::move(widget)); }
		GUIStyle& style();
		void setTitle(const String& title);
		void setPos(Point2 pos);
		Rect2 getRect() const;
		// Centres the window's current rectangle on the point (integer halving).
		void setCenter(Point2 centre);
		// The first widget of the type under the name, or a new default one that belongs to no window.
		std::shared_ptr<GUIText> text(const String& name) const;
		std::shared_ptr<GUIButton> button(const String& name) const;
		std::shared_ptr<GUISlider> slider(const String& name) const;

	private:
		std::shared_ptr<const Handle> m_handle;
	};
}
