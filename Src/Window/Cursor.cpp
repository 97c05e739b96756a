// The cursor service.
#include "Cursor.hpp"
#include "Core/KelvoEngine.hpp"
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
		const IKelvoWindow* window = KelvoEngine::GetWindow();
		if (!window || !window->getState()->focused || !plat::Desktop::Exists()) return;
		plat::Desktop::Get().window().warpPointer(client);
	}

	void CCursor::setStyle(const CursorStyle& style)
	{
		const int32_t before = m_kind.exchange(style.kind);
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
		// The custom kind's picture is drawn by the sprite batcher at Mouse::Pos - hotSpot, in white; the batcher
		// and its texture regions do not exist yet, so nothing is drawn for now. The system cursor is already
		// hidden for that kind.
	}

	ServicePtr<IKelvoCursor> KelvoEngine::CreateCursor() { return MakeService<CCursor>{}; }
}
