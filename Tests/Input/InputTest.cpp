// Input, cursor, drag-and-drop, message boxes, dialogs and the clipboard on the headless desktop, driven frame by frame: a step injects
// through the desktop's control, the window thread's pump dispatches, the frame's end samples (window update, then
// input update), and the step's row says what the frame after it reads.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include "Common/LogCapture.hpp"
#include "Base/FileSystem.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Notifier.hpp"
#include "Engine/System.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Image/Image.hpp"
#include "Window/Clipboard.hpp"
#include "Window/Cursor.hpp"
#include "Window/Dialog.hpp"
#include "Window/Dragdrop.hpp"
#include "Window/Input.hpp"
#include "Window/MessageBox.hpp"
#include "Window/Window.hpp"

using namespace kvo;

namespace
{
	// An engine (services made, none started) with its main window on a headless desktop; the test's thread is the
	// window thread and the application thread at once.
	struct Harness
	{
		// The pending events and input counters are static and outlive a Harness, so they are
		// cleared before the engine exists. The desktop must be current before the window is
		// created on it. The closing frame takes in the focus event, so a test starts with a
		// focused window.
		Harness()
		{
			plat::WindowThreadCalls::setWindowThread();
			CSystem::ResetPendingEvents();
			CInput::ResetCounters();
			plat::Desktop::SetCurrent(&desktop);
			control().setFrameExtents(WindowType::Standard, { 3, 26, 3, 3 });
			engine = std::make_unique<KelvoEngine>();
			window = static_cast<CWindow*>(KelvoEngine::GetWindow());
			EXPECT_TRUE(window->create(WindowConfig{}));
			input = KelvoEngine::GetInput();
			input->init(window->getHandle());
			control().pushFocus(true);
			frame();
		}
		// The engine goes first, while the desktop its window lives on is still current. The
		// current pointer is cleared after that, because the desktop is a member and dies with
		// this object.
		~Harness()
		{
			engine.reset();
			plat::Desktop::SetCurrent(nullptr);
			CSystem::ResetPendingEvents();
			CInput::ResetCounters();
		}

		plat::HeadlessControl& control() { return desktop.control(); }

		// The end of a frame: what was injected is dispatched, then the window and the input are sampled.
		void frame()
		{
			plat::Message message;
			while (desktop.peek(message))
			{
				// Quit is taken off the queue but not dispatched; the loop runs until the queue is
				// empty, so whatever a step injected arrives within one frame.
				if (message.kind != plat::MessageKind::Quit) desktop.dispatch(message);
			}
			EXPECT_TRUE(window->update());
			input->update();
		}

		// Puts the pointer at a client point (the headless pointer is set in screen coordinates).
		void pointAt(const int32_t x, const int32_t y)
		{
			// 3 and 26 are the left and top frame extents set in the constructor; the touch test
			// uses them too, so the three places must change together. With the window at (0, 0),
			// client (101, 51) is screen (104, 77).
			const WindowState& s = *window->getState();
			control().setPointer(s.pos.x + 3 + x, s.pos.y + 26 + y);
		}

		// Matches whole lines, tabs included, and counts from the creation of the desktop, so a
		// later check in the same test sees the earlier records as well.
		size_t countRecords(const std::string& line) const
		{
			const auto records = desktop.records();
			return std::count(records.begin(), records.end(), line);
		}

		// Declared before the engine, so it outlives it even if the destructor's explicit order is
		// changed.
		plat::HeadlessDesktop desktop;
		test::LogCapture log;
		std::unique_ptr<KelvoEngine> engine;
		// This pointer and the next are borrowed from the engine and dangle once it is reset.
		CWindow* window = nullptr;
		IKelvoInput* input = nullptr;
	};

	using Inject = std::function<void(Harness&)>;

	// The helpers capture by value, because the returned function runs long after their arguments
	// are gone.
	Inject Hold(const int32_t vk, const bool down) { return [=](Harness& h) { h.control().pushKey(vk, down); }; }
	// Both events go into the queue in one step, so both are dispatched before the input is
	// sampled and the key reads up.
	Inject Tap(const int32_t vk) { return [=](Harness& h) { h.control().pushKey(vk, true); h.control().pushKey(vk, false); }; }
	Inject Focus(const bool gained) { return [=](Harness& h) { h.control().pushFocus(gained); }; }
	Inject Nothing() { return [](Harness&) {}; }

	// One frame of a scenario: inject runs first, then the frame ends, then the flags are
	// compared.
	struct KeyStep
	{
		Inject inject;
		const char* expected;   // clicked, pressed, released of the key under test: "CP-", "-P-", "--R", "---"
	};

	std::string Flags(const kvo::Key& key)
	{
		return std::string(key.clicked() ? "C" : "-") + (key.pressed() ? "P" : "-") + (key.released() ? "R" : "-");
	}
}

// Each case gets a new Harness, so a key left down in one can't show up in the next. Within a case
// the steps build on each other: the focus case gets its second click from the key still being
// held, without a new press.
TEST(InputTest, KeysAreSampledOncePerFrameAndReadUpWhileUnfocused)
{
	struct Case
	{
		const char* name;
		std::vector<KeyStep> steps;
	};
	const Case cases[] = {
		{ "F1 held over frames: clicked once, pressed throughout, released after it is let go",
			{ { Hold(0x70, true), "CP-" }, { Nothing(), "-P-" }, { Nothing(), "-P-" }, { Hold(0x70, false), "--R" }, { Nothing(), "---" } } },
		{ "pressed and let go between two updates: never seen",
			{ { Tap(0x70), "---" }, { Nothing(), "---" } } },
		{ "focus lost while held: up until focus returns, then clicked again",
			{ { Hold(0x70, true), "CP-" }, { Focus(false), "--R" }, { Nothing(), "---" }, { Focus(true), "CP-" },
				{ Hold(0x70, false), "--R" } } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Harness h;
		int n = 0;
		for (const KeyStep& step : c.steps)
		{
			step.inject(h);
			h.frame();
			EXPECT_EQ(Flags(KeyF1), step.expected) << "step " << n++;
		}
	}
}

// The key table and the summary are separate. The current entry is 1 for each code here, while the
// anyClicked, anyPressed and anyReleased flags and activeKeys leave out the codes that aren't in
// the scan list.
TEST(InputTest, AnyKeyCountsScanListCodesOnly)
{
	struct Case
	{
		const char* name;
		int32_t vk;
		bool any;
		// Compared as a whole vector, so order counts: left shift is expected as 0x10 before 0xA0.
		std::vector<uint8_t> active;
	};
	const Case cases[] = {
		{ "a letter", 0x41, true, { 0x41 } },
		{ "left shift also holds Shift", 0xA0, true, { 0x10, 0xA0 } },
		{ "Print Screen (the scan list holds 2A)", 0x2C, false, {} },
		{ "left mouse button", 0x01, false, {} },
		{ "a key outside the table (0xFF)", 0xFF, false, {} },
		{ "a media key", 0xB3, true, { 0xB3 } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Harness h;
		// Codes below 8 are injected as mouse buttons, the rest as keys, yet both end up in the
		// same table under their code.
		if (c.vk < 8) h.control().pushButton(c.vk, true);
		else h.control().pushKey(c.vk, true);
		h.frame();
		const KeyboardState& k = h.input->getKeyboard();
		EXPECT_EQ(k.current[c.vk], 1);
		EXPECT_EQ(k.anyClicked, c.any);
		EXPECT_EQ(k.anyPressed, c.any);
		EXPECT_FALSE(k.anyReleased);
		EXPECT_EQ(k.activeKeys, c.active);
		if (c.vk < 8) h.control().pushButton(c.vk, false);
		else h.control().pushKey(c.vk, false);
		h.frame();
		// The release is reported in the frame that samples it, and just for keys that had counted
		// as pressed.
		EXPECT_EQ(h.input->getKeyboard().anyReleased, c.any);
		h.frame();
		// Looked at one frame after the release, when no key is down or has just gone up.
		EXPECT_TRUE(h.input->getKeyboard().activeKeys.empty());
	}
}

// Notches add up within a frame, so two steps of 1 read as 2, and characters are collected in the
// order they arrive. The empty frame after that must read zero and an empty text, which shows that
// the values don't carry over.
TEST(InputTest, WheelAndTextBelongToTheNextFrameOnly)
{
	Harness h;
	h.control().pushWheel(1);
	h.control().pushWheel(1);
	h.control().pushWheelH(-1);
	h.control().pushChar(u'a');
	h.control().pushChar(u'日');
	// Control characters stay in the text; whoever reads it has to filter them.
	h.control().pushChar(1);   // Ctrl+A
	h.frame();
	EXPECT_EQ(Mouse::Wheel(), 2);
	EXPECT_EQ(Mouse::WheelH(), -1);
	EXPECT_EQ(h.input->getText(), u"a日\x01");
	h.frame();
	EXPECT_EQ(Mouse::Wheel(), 0);
	EXPECT_EQ(Mouse::WheelH(), 0);
	EXPECT_EQ(h.input->getText(), u"");
	// Steps other than one notch are not notches.
	h.input->onWheel(3);
	// These calls go straight to the input object. A step of 3 is dropped, not cut down to 1 or
	// counted as three.
	h.input->onWheelH(0);
	h.frame();
	EXPECT_EQ(Mouse::Wheel(), 0);
	EXPECT_EQ(Mouse::WheelH(), 0);
}

TEST(InputTest, PointerIsMappedThroughTheInverseTransform)
{
	Harness h;
	h.pointAt(101, 51);
	h.frame();
	EXPECT_EQ(Mouse::Pos(), (Point2{ 101, 51 }));
	h.pointAt(103, 55);
	h.frame();
	EXPECT_EQ(Mouse::Delta(), (Point2{ 2, 4 }));
	// The ray point lies halfway between the last two positions: (101 + 103) / 2 = 102 and (51 +
	// 55) / 2 = 53.
	EXPECT_EQ(h.input->getMouse().rayPoint, (Point2{ 102, 53 }));

	struct Case
	{
		const char* name;
		MouseTransform transform;
		Point2 pos;
	};
	// All positions are for the pointer at client (103, 55). Scale 2 gives 51.5 and 27.5, cut to
	// 51 and 27; the translation is undone as 103 - 3 = 100 and 55 + 5 = 60; scale 4 gives 25.75
	// and 13.75, cut to 25 and 13. The rows must keep their order, since the singular one expects
	// the inverse left by the row before it.
	const Case cases[] = {
		{ "uniform scale 2", { { 2, 0, 0, 2, 0, 0 } }, { 51, 27 } },
		{ "translation by (3, -5)", { { 1, 0, 0, 1, 3, -5 } }, { 100, 60 } },
		{ "scale 4 truncates toward zero", { { 4, 0, 0, 4, 0, 0 } }, { 25, 13 } },
		// Determinant 0: stored, but the previous inverse (scale 4) stays and positions stay finite.
		{ "singular", { { 0, 0, 0, 0, 7, 7 } }, { 25, 13 } },
		{ "identity", {}, { 103, 55 } },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The new transform applies at once, within the same frame.
		Mouse::SetTransform(c.transform);
		EXPECT_EQ(Mouse::Pos(), c.pos);
		// The stored matrix has to come back bit for bit, even when it has no inverse and the
		// mapping goes on with an older one.
		EXPECT_EQ(std::memcmp(Mouse::GetTransform().m, c.transform.m, sizeof c.transform.m), 0);
	}

	// Now the transform is set first and the pointer moves afterwards: 50.5 and 25.5 are cut to
	// (50, 25).
	Mouse::SetTransform({ { 2, 0, 0, 2, 0, 0 } });
	h.pointAt(101, 51);
	h.frame();
	EXPECT_EQ(Mouse::Pos(), (Point2{ 50, 25 }));
	// Back to the identity, so the hit tests below work in plain client coordinates.
	Mouse::SetTransform({});

	// The pointer is still at (101, 51), outside the rectangle. The later checks settle the edges:
	// x = 8 on the left is inside, while x = 72, which is 8 + 64, is already outside.
	EXPECT_TRUE(Mouse::mouseOver(Rect2{ 8, 0, 64, 64 }) == false);
	h.pointAt(8, 0);
	h.frame();
	EXPECT_TRUE(Mouse::mouseOver(Rect2{ 8, 0, 64, 64 }));
	EXPECT_TRUE(Mouse::mouseOver(RectF{ 7.5, 0, 1, 1 }));
	h.pointAt(72, 10);
	h.frame();
	EXPECT_FALSE(Mouse::mouseOver(Rect2{ 8, 0, 64, 64 }));
}

TEST(InputTest, APrimaryTouchDrivesThePointerAndHoldsTheLeftButton)
{
	Harness h;
	const WindowState& s = *h.window->getState();
	// The client area's origin on the screen, so that the records below can be written as client
	// points plus an offset.
	const int32_t ox = s.pos.x + 3, oy = s.pos.y + 26;
	// Hundredths of a screen pixel; the second touch is not primary.
	const TouchRecord down[] = { { (ox + 10) * 100 + 99, (oy + 20) * 100, 7, false }, { (ox + 50) * 100, (oy + 60) * 100, 9, false } };
	h.input->onTouch(down, 2);
	h.frame();
	// A reference kept over the whole test: after each later frame it is read again and shows the
	// new state.
	const MouseState& m = h.input->getMouse();
	// The record lies at 10.99 pixels, so the fraction is cut off and not rounded up to 11.
	EXPECT_EQ(m.clientPos, (Point2{ 10, 20 }));
	EXPECT_TRUE(MouseL.pressed());
	ASSERT_EQ(m.touches.size(), 2u);
	// A touch seen for the first time has no earlier position.
	EXPECT_FALSE(m.touches[0].previousClient.has_value());

	// The ids 7 and 9 are the same as before; with them the first touch is known as the same
	// finger and gets its earlier position.
	const TouchRecord moved[] = { { (ox + 14) * 100, (oy + 20) * 100, 7, false }, { (ox + 50) * 100, (oy + 60) * 100, 9, false } };
	h.input->onTouch(moved, 2);
	h.frame();
	EXPECT_EQ(m.clientPos, (Point2{ 14, 20 }));
	// The middle between the old and the new x: (10 + 14) / 2 = 12.
	EXPECT_EQ(m.rayPoint, (Point2{ 12, 20 }));
	ASSERT_EQ(m.touches.size(), 2u);
	EXPECT_EQ(m.touches[0].previousClient, (Point2{ 10, 20 }));

	// A lifting first record ends the primary touch; the next record that is not lifting takes over.
	const TouchRecord lift[] = { { (ox + 14) * 100, (oy + 20) * 100, 7, true }, { (ox + 51) * 100, (oy + 60) * 100, 9, false } };
	h.input->onTouch(lift, 2);
	h.frame();
	// The pointer jumps to touch 9 although touch 7 was lifted in the same batch.
	EXPECT_EQ(m.clientPos, (Point2{ 51, 60 }));
	const TouchRecord allUp[] = { { (ox + 51) * 100, (oy + 60) * 100, 9, true } };
	h.input->onTouch(allUp, 1);
	h.frame();
	// With the last touch lifted, the left button it held goes up too.
	EXPECT_FALSE(MouseL.pressed());
}

TEST(CursorTest, KindsApplyOnTheWindowThreadAndSetPosNeedsTheFocus)
{
	Harness h;
	auto* cursor = KelvoEngine::GetCursor();
	cursor->init(h.window->getHandle());
	cursor->setStyle({ CursorKind::Hand, {}, { 4, 4 } });
	// The changed third field doesn't count: the kind alone decides whether the window is told,
	// hence the single record below.
	cursor->setStyle({ CursorKind::Hand, {}, { 5, 5 } });   // same kind: nothing to apply
	// A bare number is passed on as it is and is read back unchanged.
	cursor->setStyle({ 9, {} });
	EXPECT_EQ(h.countRecords("window.cursor\t1"), 1u);
	EXPECT_EQ(h.countRecords("window.cursor\t9"), 1u);
	EXPECT_EQ(cursor->getStyle().kind, 9);
	// The pointer entering the client area applies the kind again.
	h.control().pushMessage(plat::Message::Of(plat::MessageKind::CursorRefresh));
	h.frame();
	EXPECT_EQ(h.countRecords("window.cursor\t9"), 2u);

	// The position is given in client coordinates and shows up in Mouse::Pos after the next frame
	// has sampled it.
	cursor->setPos({ 30, 40 });
	h.frame();
	EXPECT_EQ(Mouse::Pos(), (Point2{ 30, 40 }));
	h.control().pushFocus(false);
	h.frame();
	cursor->setPos({ 70, 80 });
	h.frame();
	// Without the focus the second setPos had no effect, so the position from before remains.
	EXPECT_EQ(Mouse::Pos(), (Point2{ 30, 40 }));
}

// Taking the paths empties the list but keeps the drop's position. Paths are tidied on arrival: a
// trailing slash goes, and a relative path becomes a full one.
TEST(DragdropTest, DropsReplaceUntakenOnesAndRefusalEmptiesTheList)
{
	Harness h;
	auto* dragdrop = KelvoEngine::GetDragdrop();
	EXPECT_TRUE(Dragdrop::HasItems() == false);
	h.control().pushDrop({ u"/tmp/a b.png", u"/tmp/日本語.png", u"/tmp/100%25.png" }, 49, 230);
	h.control().pushDrop({ u"/tmp/second/", u"rel/c.png" }, 5, 6);
	h.frame();
	ASSERT_TRUE(Dragdrop::HasItems());
	// Both drops were dispatched in one frame, so just the second is left. The check below shows
	// that reading took the items away.
	const auto items = Dragdrop::GetFilePaths();
	ASSERT_EQ(items.size(), 2u);
	EXPECT_EQ(items[0], u"/tmp/second");
	EXPECT_EQ(items[1], FileSystem::FullPath(u"rel/c.png"));
	EXPECT_FALSE(Dragdrop::HasItems());
	EXPECT_EQ(Dragdrop::GetPos(), (Point2{ 5, 6 }));

	// A thousand files, one of them with a path of 4,000 characters, kept whole and in order.
	std::vector<String> many;
	for (int i = 0; i < 1000; ++i) many.push_back(u"/tmp/f" + FromUTF8(std::to_string(i)));
	// 5 characters of "/tmp/" and 3995 more make 4,000.
	many[500] = u"/tmp/" + String(3995, u'x');
	h.control().pushDrop(many, 1, 2);
	h.frame();
	EXPECT_EQ(Dragdrop::GetFilePaths(), many);

	// An empty drop (links or text only) changes nothing.
	dragdrop->onDrop({}, 9, 9);
	// Still the point of the thousand-file drop, not (9, 9): an empty drop doesn't even move the
	// position.
	EXPECT_EQ(Dragdrop::GetPos(), (Point2{ 1, 2 }));

	// Refusing empties the waiting list and the window no longer takes drops; accepting twice changes nothing.
	h.control().pushDrop({ u"/tmp/late.png" }, 3, 3);
	h.frame();
	Dragdrop::AcceptFiles(false);
	EXPECT_FALSE(Dragdrop::HasItems());
	EXPECT_FALSE(dragdrop->isAccepting());
	h.control().pushDrop({ u"/tmp/refused.png" }, 3, 3);
	h.frame();
	EXPECT_FALSE(Dragdrop::HasItems());
	Dragdrop::AcceptFiles(true);
	Dragdrop::AcceptFiles(true);
	// Counted from the window's creation, so one record each means that creating it records no
	// switch and that the repeated call adds none.
	EXPECT_EQ(h.countRecords("window.drops\toff"), 1u);
	EXPECT_EQ(h.countRecords("window.drops\ton"), 1u);
}

TEST(MessageBoxTest, ShowWaitsForTheWindowThreadsAnswer)
{
	Harness h;
	CNotifier::Reset();
	std::atomic<bool> stop{ false };
	// show() blocks until a window thread has answered, and here the test's own thread is the one
	// waiting, so a second thread has to serve the notifier.
	std::thread windowThread([&] { while (!stop) { ServeNotifier(); std::this_thread::sleep_for(std::chrono::milliseconds(1)); } });
	auto* box = KelvoEngine::GetMessageBox();
	// The answer is queued before the question is asked, and it serves one box; the next one finds
	// none and falls back to its default button.
	h.control().answerMessageBox(plat::MessageBoxResult::No);
	EXPECT_EQ(box->show(u"確認", u"上書きしますか?", plat::MessageBoxStyle::YesNo | plat::MessageBoxStyle::IconQuestion), plat::MessageBoxResult::No);
	// Unanswered: the default button (the second, as the style asks).
	EXPECT_EQ(box->show(u"c", u"t", plat::MessageBoxStyle::OKCancel | plat::MessageBoxStyle::DefaultButton2), plat::MessageBoxResult::Cancel);
	stop = true;
	// Must be reached on every path out of the test: the thread uses the local stop flag, and
	// destroying a thread that can still be joined ends the program.
	windowThread.join();
	// The last two fields are the combined style bits and the result that was returned.
	EXPECT_EQ(h.countRecords("messagebox\t確認\t上書きしますか?\t36\t7"), 1u);
	EXPECT_EQ(h.countRecords("messagebox\tc\tt\t257\t2"), 1u);
}

namespace
{
	// The window thread's loop as far as the notifier goes, beside a test that plays the application thread.
	class NotifierServer
	{
	public:
		// The new thread takes over the role of window thread from the test's own. Create this
		// after the Harness: it is then destroyed first, and the Harness is torn down with the
		// role back on the test's thread.
		NotifierServer()
		{
			CNotifier::Reset();
			m_thread = std::thread([this] {
				plat::WindowThreadCalls::setWindowThread();
				while (!m_stop)
				{
					ServeNotifier();
					// Served next to the notifier in one loop, so that neither kind of waiting
					// call can hold up the other.
					plat::WindowThreadCalls::serve();
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}
			});
		}
		~NotifierServer()
		{
			// The flag has to be set before the join, or the loop would not end.
			m_stop = true;
			m_thread.join();
			plat::WindowThreadCalls::setWindowThread();
		}

	private:
		std::atomic<bool> m_stop{ false };
		std::thread m_thread;
	};
}

TEST(DialogTest, RequestsCarryTheirFieldsAndCancelNeverReturnsAnEarlierChoice)
{
	Harness h;
	NotifierServer server;
	// Taken before the first dialog and compared at the very end, so that log lines from setting
	// up the Harness don't count.
	const size_t logged = h.log.count();
	const String cwd = FileSystem::FullPath(u".");
	h.control().answerSave(String(u"/tmp/out"));
	// The answer has no extension, so the one from the filter is added to it.
	EXPECT_EQ(Dialog::GetSave({ { u"環境マップ(*.dds)", u"*.dds" } }, u"名前をつけて保存", u""), String(u"/tmp/out.dds"));
	// The filter travels as name and pattern, each ended by a zero character, with one more zero
	// closing the list; the record shows the zeros as \0.
	EXPECT_EQ(h.countRecords("dialog.save\t名前をつけて保存\t環境マップ(*.dds)\\0*.dds\\0\\0\t\tanswered"), 1u);
	// Cancelled: the earlier path is not handed out again.
	EXPECT_EQ(Dialog::GetSave({ { u"環境マップ(*.dds)", u"*.dds" } }, u"t", u""), std::nullopt);
	// No filters: nothing shown.
	EXPECT_EQ(Dialog::GetSave({}, u"t", u""), std::nullopt);
	EXPECT_EQ(h.countRecords("dialog.save\tt\t環境マップ(*.dds)\\0*.dds\\0\\0\t\tcancelled"), 1u);

	auto* dialog = KelvoEngine::GetDialog();
	h.control().answerOpen(String(u"rel/a.png"));
	// Here the filter comes as one string with newlines, which turn into the same zero-separated
	// form. The relative answer is resolved against the working directory, and the starting folder
	// is passed on unchanged.
	EXPECT_EQ(dialog->getOpen(u"開く", u"PNG (*.png)\n*.png\n\n", u"/no/such/folder"), cwd + u"/rel/a.png");
	EXPECT_EQ(h.countRecords("dialog.open\t開く\tPNG (*.png)\\0*.png\\0\\0\t/no/such/folder\tanswered"), 1u);

	h.control().answerColor(0x000000FFu);   // pure red as the desktop's 0x00BBGGRR word
	// Red sits in the low byte of the desktop's word, so a mix-up of the byte order would give
	// blue. Alpha is filled in as 255.
	EXPECT_EQ(dialog->getColor(), Color(255, 0, 0, 255));
	EXPECT_EQ(h.countRecords("dialog.color\tFFFFFF\tFFFFFF\tanswered"), 1u);
	// An answer is used up by one request, so asking again without a new one reads as cancelled.
	EXPECT_EQ(dialog->getColor(), std::nullopt);

	h.control().answerFolder(String(u"sub"));
	// Both directions are resolved: the record below shows the starting folder as a full path, and
	// so is the result.
	EXPECT_EQ(dialog->getFolder(u"start"), cwd + u"/sub");
	EXPECT_EQ(h.countRecords("dialog.folder\t" + ToUTF8(cwd) + "/start\tanswered"), 1u);

	struct FontCase
	{
		int32_t weight;
		bool italic;
		FontStyle style;
	};
	// The weights close in on the limit for bold: 600 is still regular, while 700 and 900 are
	// bold. Italic is independent of the weight.
	const FontCase fonts[] = {
		{ 700, true, FontStyle::BoldItalic }, { 600, false, FontStyle::Regular }, { 900, false, FontStyle::Bold }, { 400, true, FontStyle::Italic },
	};
	for (const FontCase& f : fonts)
	{
		h.control().answerFont(plat::FontChoice{ u"IPAGothic", 12, f.weight, f.italic });
		const auto chosen = dialog->getFont();
		ASSERT_TRUE(chosen.has_value());
		EXPECT_EQ(chosen->name, u"IPAGothic");
		EXPECT_EQ(chosen->size, 12);
		EXPECT_EQ(chosen->style, f.style) << f.weight;
	}
	EXPECT_EQ(dialog->getFont(), std::nullopt);
	EXPECT_EQ(h.countRecords("dialog.font\tメイリオ\t12\tcancelled"), 1u);
	// Nothing of this is logged.
	EXPECT_EQ(h.log.count(), logged);
}

// The kinds read as 0 for empty, 1 for text and 2 for a picture. Setting one replaces the other:
// after setImage the text is empty again.
TEST(ClipboardTest, KindsComeInOrderAndPicturesReadBackOpaque)
{
	Harness h;
	NotifierServer server;
	auto* clipboard = KelvoEngine::GetClipboard();
	EXPECT_EQ(clipboard->getContentKind(), 0);
	EXPECT_EQ(clipboard->getText(), u"");
	EXPECT_TRUE(clipboard->getImage().isEmpty());

	clipboard->setText(u"環境マップ");
	EXPECT_EQ(clipboard->getContentKind(), 1);
	EXPECT_EQ(clipboard->getText(), u"環境マップ");

	Image picture(2, 1);
	picture.data()[0] = Color(10, 20, 30, 0);
	picture.data()[1] = Color(40, 50, 60, 128);
	clipboard->setImage(picture);
	EXPECT_EQ(clipboard->getContentKind(), 2);
	EXPECT_EQ(clipboard->getText(), u"");
	const Image back = clipboard->getImage();
	ASSERT_EQ(back.width(), 2u);
	// Alpha 0 and 128 both come back as 255, while the colours are unchanged, so they weren't
	// multiplied by alpha on the way.
	EXPECT_EQ(back.data()[0], Color(10, 20, 30, 255));
	EXPECT_EQ(back.data()[1], Color(40, 50, 60, 255));

	// A file manager offers its list as text too: text wins.
	h.control().offerClipboard(String(u"/tmp/a b.png"), std::nullopt, std::vector<String>{ u"/tmp/a b.png", u"rel/x" });
	EXPECT_EQ(clipboard->getContentKind(), 1);
	// The list can still be read although the kind says text, so the kind names the preferred
	// content and not the whole of it.
	EXPECT_EQ(clipboard->getFilePaths(), (std::vector<String>{ u"/tmp/a b.png", FileSystem::FullPath(u"rel/x") }));
	// The buffer has the full 8193 * 4 bytes, so it is the width that gets the picture turned
	// down, and the result is an empty image.
	h.control().offerClipboard(std::nullopt, plat::ClipboardPicture{ 8193, 1, std::vector<uint8_t>(8193 * 4) }, std::nullopt);
	EXPECT_TRUE(clipboard->getImage().isEmpty());
	clipboard->clear();
	EXPECT_EQ(clipboard->getContentKind(), 0);
	EXPECT_TRUE(clipboard->getFilePaths().empty());
}
