// The input service's interface and the per-frame state it hands out: every key and mouse button in this frame and
// the previous one, the pointer mapped into the application's 2D drawing space, wheel notches, typed characters and
// touches. The application thread samples once per frame (update, the last step of the frame) and reads; the window
// procedure hands over what arrives on the window thread. The thread of each operation is named at it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	// The application's 2D drawing transform in row-vector form: x' = m0*x + m2*y + m4, y' = m1*x + m3*y + m5.
	struct MouseTransform
	{
		float m[6] = { 1, 0, 0, 1, 0, 0 };
	};

	struct KeyboardState
	{
		uint8_t current[256] = {};    // 1 while the code is down in this frame
		uint8_t previous[256] = {};
		// Codes of the scan list whose current or previous byte is 1, in scan-list order (no mouse button).
		std::vector<uint8_t> activeKeys;
		bool anyClicked = false;
		bool anyPressed = false;
		bool anyReleased = false;
	};

	// One record of a touch message: the screen point in hundredths of a pixel, the touch's id, and whether it
	// lifts.
	struct TouchRecord
	{
		int32_t x = 0;
		int32_t y = 0;
		int32_t id = 0;
		bool up = false;
	};

	struct RawTouch
	{
		Point2 client;
		Point2 screen;
		int32_t id = 0;
	};

	struct Touch
	{
		Point2 client;
		Point2 screen;
		std::optional<Point2> previousClient;
		std::optional<Point2> previousScreen;
		int32_t id = 0;
	};

	struct Ray
	{
		double origin[3] = { 0, 4, -16 };
		double direction[3] = { 0, 0, 1 };
	};

	struct MouseState
	{
		MouseTransform transform;
		MouseTransform inverse;
		Point2 clientPos;
		Point2 screenPos;
		Point2 previousClientPos;
		Point2 previousScreenPos;
		Point2 rayPoint;
		Point2 pos;            // clientPos, previousClientPos and rayPoint through the inverse transform
		Point2 previousPos;
		Point2 rayPos;
		int32_t wheel = 0;     // notches of this frame, + toward the user
		int32_t wheelH = 0;    // + to the right
		std::vector<Touch> touches;
		Ray ray;
		bool touchSupported = false;
	};

	class IKelvoInput
	{
	public:
		virtual ~IKelvoInput() = default;
		// Window thread, at start-up, after the window exists.
		virtual bool init(NativeWindowHandle window) = 0;
		// Application thread, the last step of every frame: the sample the next frame reads.
		virtual void update() = 0;
		// Application thread; valid for the life of the service, changed only by update and setMouseTransform.
		virtual const MouseState& getMouse() const = 0;
		virtual const KeyboardState& getKeyboard() const = 0;
		// Application thread: stores the transform and maps the positions at once.
		virtual void setMouseTransform(const MouseTransform& transform) = 0;
		// Application thread: the ray through rayPoint into the 3D scene.
		virtual void updateMouseRay() = 0;
		// Window procedure: a wheel notch (+1 toward the user / to the right; other steps are ignored), touch
		// records, a device arrived or left, one character unit typed.
		virtual void onWheel(int32_t step) = 0;
		virtual void onWheelH(int32_t step) = 0;
		virtual void onTouch(const TouchRecord* records, size_t count) = 0;
		virtual void onDeviceChange() = 0;
		virtual void onChar(char16_t unit) = 0;
		// Application thread: the characters typed during the last completed frame.
		virtual String getText() const = 0;
	};
}
