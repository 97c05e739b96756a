// The cursor service.
#include "Cursor.hpp"
#include "Core/KelvoEngine.hpp"
#include "Input.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo
{
	bool CCursor::init(const NativeWindowHandle window)
	{
		m_window = window;
		return true;
	}

	void CCursor::setPos(const Point2& client)
	{
		// The null test comes first because the focus test reads through the pointer. An unfocused
		// window leaves the pointer where it is.
		const IKelvoWindow* window = KelvoEngine::GetWindow();
		if (!window || !window->getState()->focused || !plat::Desktop::Exists()) return;
		plat::Desktop::Get().window().warpPointer(client);
	}

	void CCursor::setStyle(const CursorStyle& style)
	{
		// The new kind is stored before the window-thread call because onSetCursor reads it from
		// m_kind. The exchanged old value limits that call to real changes of kind; a new region
		// or hot spot alone just shows at the next draw.
		const int32_t before = m_kind.exchange(style.kind);
		m_region = style.region;
		m_hotSpot = style.hotSpot;
		if (before != style.kind && plat::Desktop::Exists())
		{
			plat::WindowThreadCalls::run([this] { onSetCursor(); });
		}
	}

	void CCursor::onSetCursor()
	{
		if (plat::Desktop::Exists()) plat::Desktop::Get().window().setCursorShape(m_kind.load());
	}

	void CCursor::draw()
	{
		// The system cursor is hidden for this kind (onSetCursor); the region goes into this frame's 2D batch.
		if (m_kind.load() != CursorKind::Custom || m_region.isEmpty() || !KelvoEngine::GetInput()) return;
		const Point2 at = Mouse::Pos();
		// Puts the hot spot under the pointer: with the mouse at (100, 80) and a hot spot of (4,
		// 6), the region's origin is (96, 74).
		m_region.draw(double(at.x - m_hotSpot.x), double(at.y - m_hotSpot.y), Color(255, 255, 255, 255));
	}

	ServicePtr<IKelvoCursor> KelvoEngine::CreateCursor() { return MakeService<CCursor>{}; }
}
