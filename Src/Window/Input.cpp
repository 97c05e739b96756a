// The input service: the per-frame sample of keys, pointer, wheel, text and touches, and the application's key and
// mouse functions.
//   [SECTION] scan list
//   [SECTION] window thread
//   [SECTION] update
//   [SECTION] transform and ray
//   [SECTION] application functions
#include "Input.hpp"
#include <cstring>
#include <utility>
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Interfaces/IKelvoScene.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Platform/Desktop.hpp"

namespace kvo
{
	namespace
	{
		// Process-wide, as the window procedure may run before the service exists and after it is gone.
		std::atomic<int32_t> s_wheel{ 0 };
		std::atomic<int32_t> s_wheelH{ 0 };
		std::atomic<int32_t> s_deviceChanges{ 0 };

		// Truncating toward zero, as float-to-int conversion does.
		Point2 Map(const MouseTransform& inv, const Point2& p)
		{
			const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
			return { static_cast<int32_t>(inv.m[0] * x + inv.m[2] * y + inv.m[4]),
				static_cast<int32_t>(inv.m[1] * x + inv.m[3] * y + inv.m[5]) };
		}
	}

	// [SECTION] scan list

	const uint8_t kScanList[109] = {
		0x03, 0x08, 0x09, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x1B, 0x20,
		0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2A, 0x2D, 0x2E,
		0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
		0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
		0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D,
		0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
		0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
		0x90,
		0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
		0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0,
		0xDB, 0xDC, 0xDD, 0xDE, 0xE2,
		0xB0, 0xB1, 0xB2, 0xB3,
	};

	void CInput::ResetCounters()
	{
		s_wheel = 0;
		s_wheelH = 0;
		s_deviceChanges = 0;
	}

	bool CInput::init(const NativeWindowHandle window)
	{
		m_window = window;
		m_keyboard.activeKeys.reserve(std::size(kScanList));
		if (plat::Desktop::Exists())
		{
			const plat::PointerPosition p = plat::Desktop::Get().window().pointer();
			if (p.valid)
			{
				m_mouse.screenPos = m_mouse.previousScreenPos = p.screen;
				m_mouse.clientPos = m_mouse.previousClientPos = p.client;
			}
		}
		m_mouse.ray = Ray{};
		// No desktop of ours reports a multi-touch digitizer yet.
		Log::Write(LogLevel::Info, u"マルチタッチには対応していません。");
		return true;
	}

	// [SECTION] window thread

	void CInput::onWheel(const int32_t step)
	{
		if (step == 1 || step == -1) s_wheel.fetch_add(step);
	}

	void CInput::onWheelH(const int32_t step)
	{
		if (step == 1 || step == -1) s_wheelH.fetch_add(step);
	}

	void CInput::onDeviceChange()
	{
		s_deviceChanges.fetch_add(1);
	}

	void CInput::onChar(const char16_t unit)
	{
		std::lock_guard lock(m_textMutex);
		m_pendingText.push_back(unit);
	}

	Point2 CInput::clientOf(const Point2& screen) const
	{
		if (!plat::Desktop::Exists()) return screen;
		const plat::WindowSnapshot s = plat::Desktop::Get().window().snapshot();
		return { screen.x - (s.pos.x + s.extents.left), screen.y - (s.pos.y + s.extents.top) };
	}

	void CInput::onTouch(const TouchRecord* records, const size_t count)
	{
		std::lock_guard lock(m_touchMutex);
		m_rawTouches.clear();
		for (size_t i = 0; i < count; ++i)
		{
			if (!m_primaryTouch && !records[i].up)
			{
				m_primaryTouch = records[i].id;
				break;
			}
			// A lifting first record ends the primary touch, whatever its id; a later record may take over.
			if (records[0].up) m_primaryTouch.reset();
		}
		for (size_t i = 0; i < count; ++i)
		{
			const Point2 screen{ records[i].x / 100, records[i].y / 100 };
			m_rawTouches.push_back({ clientOf(screen), screen, records[i].id });
		}
	}

	String CInput::getText() const
	{
		std::lock_guard lock(m_textMutex);
		return m_frameText;
	}

	// [SECTION] update

	void CInput::update()
	{
		// Pen tablets, game controllers and XInput would be refreshed with this flag; none is served here.
		const bool changed = s_deviceChanges.exchange(0) != 0;
		(void)changed;

		KeyboardState& k = m_keyboard;
		std::memcpy(k.previous, k.current, sizeof k.current);
		std::memset(k.current, 0, sizeof k.current);
		const IKelvoWindow* window = KelvoEngine::GetWindow();
		const bool focused = window && window->getState()->focused;
		if (focused && plat::Desktop::Exists()) plat::Desktop::Get().keys().copy(k.current);
		k.activeKeys.clear();
		k.anyClicked = k.anyPressed = k.anyReleased = false;
		for (const uint8_t code : kScanList)
		{
			const bool now = k.current[code] != 0, before = k.previous[code] != 0;
			if (!now && !before) continue;
			k.activeKeys.push_back(code);
			k.anyClicked = k.anyClicked || (now && !before);
			k.anyPressed = k.anyPressed || now;
			k.anyReleased = k.anyReleased || (!now && before);
		}

		{
			std::lock_guard lock(m_textMutex);
			// Swapping keeps both buffers' capacity: no allocation once warm.
			std::swap(m_frameText, m_pendingText);
			m_pendingText.clear();
		}

		updateMouse();
		if (m_touchMode) k.current[0x01] = 1;
	}

	void CInput::updateMouse()
	{
		MouseState& m = m_mouse;
		m.wheel = s_wheel.exchange(0);
		m.wheelH = s_wheelH.exchange(0);
		m.previousScreenPos = m.screenPos;
		m.previousClientPos = m.clientPos;
		std::vector<Touch> previousTouches;
		previousTouches.swap(m.touches);
		m.touches.swap(m_touchScratch);
		m.touches.clear();

		std::unique_lock lock(m_touchMutex);
		m_touchMode = m_primaryTouch.has_value();
		if (m_touchMode)
		{
			for (const RawTouch& r : m_rawTouches)
			{
				if (r.id == *m_primaryTouch)
				{
					m.screenPos = r.screen;
					m.clientPos = r.client;
				}
				Touch t{ r.client, r.screen, std::nullopt, std::nullopt, r.id };
				for (const Touch& p : previousTouches)
				{
					if (p.id == r.id)
					{
						t.previousClient = p.client;
						t.previousScreen = p.screen;
						break;
					}
				}
				m.touches.push_back(t);
			}
			lock.unlock();
		}
		else
		{
			lock.unlock();
			if (plat::Desktop::Exists())
			{
				const plat::PointerPosition p = plat::Desktop::Get().window().pointer();
				if (p.valid)
				{
					m.screenPos = p.screen;
					m.clientPos = p.client;
				}
			}
		}
		// No mouse-move history here: the midpoint of this frame's and the previous frame's point.
		m.rayPoint = { (m.clientPos.x + m.previousClientPos.x) / 2, (m.clientPos.y + m.previousClientPos.y) / 2 };
		m_touchScratch.swap(previousTouches);
		mapPositions();
		updateMouseRay();
	}

	// [SECTION] transform and ray

	void CInput::mapPositions()
	{
		m_mouse.pos = Map(m_mouse.inverse, m_mouse.clientPos);
		m_mouse.previousPos = Map(m_mouse.inverse, m_mouse.previousClientPos);
		m_mouse.rayPos = Map(m_mouse.inverse, m_mouse.rayPoint);
	}

	void CInput::setMouseTransform(const MouseTransform& t)
	{
		if (std::memcmp(t.m, m_mouse.transform.m, sizeof t.m) == 0) return;
		m_mouse.transform = t;
		const float* m = t.m;
		const float d = m[0] * m[3] - m[1] * m[2];
		// A singular transform has no inverse: keep the previous one, so positions stay finite.
		if (d != 0.0f)
		{
			m_mouse.inverse = MouseTransform{ { m[3] / d, -m[1] / d, -m[2] / d, m[0] / d,
				(m[5] * m[2] - m[4] * m[3]) / d, (m[4] * m[1] - m[5] * m[0]) / d } };
		}
		mapPositions();
	}

	void CInput::updateMouseRay()
	{
		// From the camera through rayPoint on the near plane; while the scene has no valid camera (or no scene
		// exists) the ray keeps its last value.
		const IKelvoScene* scene = KelvoEngine::GetScene();
		Ray ray;
		if (scene && scene->rayThrough(m_mouse.rayPoint.x, m_mouse.rayPoint.y, ray.origin, ray.direction)) m_mouse.ray = ray;
	}

	// [SECTION] application functions

	namespace
	{
		const KeyboardState& Keys() { return KelvoEngine::GetInput()->getKeyboard(); }
		const MouseState& MouseSample() { return KelvoEngine::GetInput()->getMouse(); }
	}

	bool Key::clicked() const { return Keys().current[m_code] && !Keys().previous[m_code]; }
	bool Key::pressed() const { return Keys().current[m_code] != 0; }
	bool Key::released() const { return !Keys().current[m_code] && Keys().previous[m_code]; }

	namespace Mouse
	{
		Point2 Pos() { return MouseSample().pos; }
		Point2 Delta()
		{
			const MouseState& m = MouseSample();
			return { m.pos.x - m.previousPos.x, m.pos.y - m.previousPos.y };
		}
		Ray GetRay() { return MouseSample().ray; }
		MouseTransform GetTransform() { return MouseSample().transform; }
		void SetTransform(const MouseTransform& transform) { KelvoEngine::GetInput()->setMouseTransform(transform); }
		int32_t Wheel() { return MouseSample().wheel; }
		int32_t WheelH() { return MouseSample().wheelH; }

		bool mouseOver(const Rect2& r)
		{
			const Point2 p = Pos();
			return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
		}
		bool mouseOver(const RectF& r)
		{
			const Point2 p = Pos();
			const double x = p.x, y = p.y;
			return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
		}
		bool leftClicked(const Rect2& rect) { return MouseL.clicked() && mouseOver(rect); }
		bool leftPressed(const Rect2& rect) { return MouseL.pressed() && mouseOver(rect); }
		bool leftReleased(const Rect2& rect) { return MouseL.released() && mouseOver(rect); }
	}

	ServicePtr<IKelvoInput> KelvoEngine::CreateInput() { return MakeService<CInput>{}; }
}
