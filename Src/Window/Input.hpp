// The input service and the application's key and mouse functions. The window thread keeps the platform's key table
// (Platform/KeyStates.hpp) and hands wheel notches, characters, touches and device changes to the service; the
// application thread samples all of it once per frame in update, so every read during a frame sees the same values
// and a key counts as clicked in exactly one frame. The pointer is read at update straight from the window system
// (the window host's pointer query), never from a cached event position.
// The mouse ray comes from the 3D scene's camera (updateMouseRay, also called by the scene after every camera change).
// Threads: on* on the window thread; everything else on the application thread. The counters are process-wide
// atomics; pendingText and the touch records each have a lock.
#pragma once

#include <atomic>
#include <mutex>
#include "Core/Interfaces/IKelvoInput.hpp"

namespace kvo
{
	// The 109 codes that update scans for activeKeys, in their order; no mouse button, and 2A where the key
	// objects hold Print Screen as 2C.
	extern const uint8_t kScanList[109];

	class CInput : public IKelvoInput
	{
	public:
		bool init(NativeWindowHandle window) override;
		void update() override;
		const MouseState& getMouse() const override { return m_mouse; }
		const KeyboardState& getKeyboard() const override { return m_keyboard; }
		void setMouseTransform(const MouseTransform& transform) override;
		void updateMouseRay() override;
		void onWheel(int32_t step) override;
		void onWheelH(int32_t step) override;
		void onTouch(const TouchRecord* records, size_t count) override;
		void onDeviceChange() override;
		void onChar(char16_t unit) override;
		String getText() const override;

		// The process-wide counters back to 0 (tests; a process has one set).
		static void ResetCounters();

	private:
		void updateMouse();
		void mapPositions();
		Point2 clientOf(const Point2& screen) const;

		NativeWindowHandle m_window = 0;
		MouseState m_mouse;
		KeyboardState m_keyboard;
		// Touch lock: guards the two below (window thread writes, update reads).
		mutable std::mutex m_touchMutex;
		std::optional<int32_t> m_primaryTouch;
		std::vector<RawTouch> m_rawTouches;
		bool m_touchMode = false;   // primaryTouch was set at the last update
		std::vector<Touch> m_touchScratch;   // the list before last, kept for its capacity
		mutable std::mutex m_textMutex;
		String m_pendingText;
		String m_frameText;
	};

	// A key or mouse button: one virtual-key code, read from the last sample.
	class Key
	{
	public:
		constexpr explicit Key(const uint8_t code) : m_code(code) {}
		constexpr uint8_t code() const { return m_code; }
		bool clicked() const;
		bool pressed() const;
		bool released() const;

	private:
		uint8_t m_code;
	};

	inline constexpr Key MouseL{ 0x01 }, MouseR{ 0x02 }, MouseM{ 0x04 }, MouseX1{ 0x05 }, MouseX2{ 0x06 };
	inline constexpr Key KeyBackspace{ 0x08 }, KeyTab{ 0x09 }, KeyEnter{ 0x0D }, KeyShift{ 0x10 }, KeyControl{ 0x11 },
		KeyAlt{ 0x12 }, KeyPause{ 0x13 }, KeyEscape{ 0x1B }, KeySpace{ 0x20 };
	inline constexpr Key KeyLeft{ 0x25 }, KeyUp{ 0x26 }, KeyRight{ 0x27 }, KeyDown{ 0x28 }, KeyPrintScreen{ 0x2C },
		KeyDelete{ 0x2E };
	inline constexpr Key KeyF1{ 0x70 }, KeyF2{ 0x71 }, KeyF3{ 0x72 }, KeyF4{ 0x73 }, KeyF5{ 0x74 }, KeyF6{ 0x75 };

	namespace Mouse
	{
		Point2 Pos();
		Point2 Delta();
		Ray GetRay();
		MouseTransform GetTransform();
		void SetTransform(const MouseTransform& transform);
		int32_t Wheel();
		int32_t WheelH();
		bool mouseOver(const Rect2& rect);
		bool mouseOver(const RectF& rect);
		bool leftClicked(const Rect2& rect);
		bool leftPressed(const Rect2& rect);
		bool leftReleased(const Rect2& rect);
	}
}
