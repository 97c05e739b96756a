// The cursor service: the system arrow or hand over the client area, or no system cursor at all for any other kind
// (the custom kind is a texture region the sprite batcher draws each frame at Mouse::Pos minus the hot spot). A new
// kind applies on the window thread at once; the window procedure applies it again whenever the pointer enters the
// client area.
// Threads: init and onSetCursor on the window thread; setPos, getStyle, setStyle and draw on the application
// thread. The kind is one atomic word shared by both; the region and the hot spot stay on the application thread.
#pragma once

#include <atomic>
#include "Core/Interfaces/IKelvoCursor.hpp"

namespace kvo
{
	class CCursor : public IKelvoCursor
	{
	public:
		bool init(NativeWindowHandle window) override;
		void setPos(const Point2& client) override;
		CursorStyle getStyle() const override { return { m_kind.load(), m_region, m_hotSpot }; }
		void setStyle(const CursorStyle& style) override;
		void onSetCursor() override;
		void draw() override;

	private:
		NativeWindowHandle m_window = 0;
		std::atomic<int32_t> m_kind{ CursorKind::Arrow };
		CursorPicture m_region;
		Point2 m_hotSpot;
	};
}
