// The GUI service's interface: floating windows of stacked widgets, each window an ID in the handle manager "GUI"
// (ID 0 the null window, which has no widgets and is never drawn). init on the window thread during start-up;
// update and draw by the frame loop, and every other operation, on the application thread.
#pragma once

#include <cstdint>
#include <memory>
#include "Base/Geometry.hpp"
#include "Base/String.hpp"

namespace kvo
{
	class GUIData;
	class Font;
	class IWidget;

	class IKelvoGUI
	{
	public:
		virtual ~IKelvoGUI() = default;
		// Creates the GUI font and the null window.
		virtual bool init() = 0;
		virtual const Font& defaultFont() const = 0;
		// Once per frame, update first: lays out, moves and updates every window, then draws them.
		virtual void update() = 0;
		virtual void draw() = 0;
		// A new window with the default style; 0 on failure.
		virtual uint32_t create() = 0;
		virtual void release(uint32_t id) = 0;
		// The first entry whose widget has the type and whose name is the name; null when none.
		virtual std::shared_ptr<IWidget> widget(uint32_t id, StringView type, const String& name) const = 0;
		// add, setTitle and setPos do nothing for ID 0.
		virtual void add(uint32_t id, const String& name, std::shared_ptr<IWidget> widget) = 0;
		virtual String title(uint32_t id) const = 0;
		virtual void setTitle(uint32_t id, const String& title) = 0;
		virtual Point2 position(uint32_t id) const = 0;
		virtual void setPos(uint32_t id, Point2 pos) = 0;
		virtual Rect2 rect(uint32_t id) const = 0;
		virtual GUIData& data(uint32_t id) = 0;
	};
}
