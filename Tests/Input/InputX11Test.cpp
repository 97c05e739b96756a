// Input, drops, the clipboard and the save dialog on a real X server (Xvfb with openbox, driven by xdotool), in
// this process: keys from the server give the engine's codes (Print, Pause and the keypad with NumLock off and on
// among them), buttons and typed text arrive, the pointer reads the exact client point; drops of three and of a
// thousand files from a real XDND source arrive whole, in order, at their exact point; text and pictures cross the
// clipboard both ways and a file list comes in, against xclip; the GTK save dialog typed into appends the filter's
// extension, asks our question for an existing name (whose No keeps the dialog open) and is cancelled by Escape;
// each message-box style gives its codes for Return and Escape.
// Skipped without Xvfb, openbox, xdotool or xclip. Every wait is bounded.
// KELVO_X11_SCREENSHOT=<file.png> saves the screen while our overwrite question is up.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>
#include "Common/ProgramRun.hpp"
#include "Common/TempDir.hpp"
#include "Common/XServer.hpp"
#include "Core/Interfaces/IKelvoClipboard.hpp"
#include "Core/Interfaces/IKelvoDragdrop.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Notifier.hpp"
#include "Engine/System.hpp"
#include "Image/Image.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/Process.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Window/Dialog.hpp"
#include "Window/Input.hpp"
#include "Window/Window.hpp"

using namespace kvo::test;

extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libgtk-3.so\nleak:libglib-2.0.so\n";
}

namespace
{
	constexpr const char* kXclip = "/usr/bin/xclip";

	// Xvfb with openbox, the SDL2 desktop on it and the engine's main window (400 x 300) focused, made at the first
	// test and kept for all of them: GTK, once started for a dialog or the clipboard, keeps its connection to the
	// server for the rest of the process. This thread is the window thread. Skips the test when a tool is missing.
	class InputX11Test : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool, kXclip }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
			if (!server)
			{
				server = std::make_unique<XServer>(XServer::Manager::Openbox);
				ASSERT_TRUE(server->ready()) << "Xvfb with openbox did not come up";
				::setenv("DISPLAY", server->display().c_str(), 1);
				::setenv("KELVO_PLATFORM", "sdl2", 1);
				::setenv("GSETTINGS_BACKEND", "memory", 1);
				::unsetenv("WAYLAND_DISPLAY");
				kvo::plat::WindowThreadCalls::setWindowThread();
				// As the program's entry does: text input needs a UTF-8 locale (in "C" the input method gives Latin-1).
				kvo::plat::Process::setProcessLocale();
				kvo::CSystem::ResetPendingEvents();
				kvo::CNotifier::Reset();
				desktop = kvo::plat::Desktop::Create();
				ASSERT_TRUE(desktop);
				kvo::plat::Desktop::SetCurrent(desktop.get());
				engine = std::make_unique<kvo::KelvoEngine>();
				window = static_cast<kvo::CWindow*>(kvo::KelvoEngine::GetWindow());
				ASSERT_TRUE(window->create(kvo::WindowConfig{ 400, 300, false }));
				window->setTitle(u"Kelvo Input Test");
				window->show();
				input = kvo::KelvoEngine::GetInput();
				input->init(window->getHandle());
				ASSERT_TRUE(pumpUntil([&] { client = server->findClient("Kelvo Input Test", 0); return client != 0; }, 10000));
			}
			ASSERT_NE(client, 0u);
			// No --sync: xdotool would wait without end for a window manager that never activates it.
			ASSERT_EQ(xdotool({ "windowactivate", std::to_string(client) }), 0);
			ASSERT_TRUE(pumpUntil([&] { return window->getState()->focused == 1; }, 5000));
		}

		static void TearDownTestSuite()
		{
			if (window) window->destroyWindow();
			window = nullptr;
			engine.reset();
			kvo::plat::Desktop::SetCurrent(nullptr);
			desktop.reset();
			kvo::CSystem::ResetPendingEvents();
			server.reset();
		}

		// Pumps (serving the notifier and sampling the input) until the condition holds; false after the timeout.
		static bool pumpUntil(const std::function<bool()>& done, const int timeoutMs)
		{
			for (int waited = 0; waited < timeoutMs; waited += 5)
			{
				kvo::plat::Message m;
				while (desktop->peek(m)) if (m.kind != kvo::plat::MessageKind::Quit) desktop->dispatch(m);
				kvo::ServeNotifier();
				window->update();
				input->update();
				if (done()) return true;
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
			return false;
		}

		static int xdotool(std::vector<std::string> args)
		{
			args.insert(args.begin(), kXdotool);
			return server->run(args);
		}

		// Standard output of a shell command run on another thread while this one keeps pumping (the command may
		// ask our window for the clipboard); empty after 10 seconds.
		static std::string outputWhilePumping(const std::string& command)
		{
			std::string out;
			std::atomic<bool> done{ false };
			std::thread reader([&] {
				if (FILE* pipe = ::popen(("timeout 10 " + command).c_str(), "r"))
				{
					char buffer[4096];
					for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
					::pclose(pipe);
				}
				done = true;
			});
			EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 15000)) << command;
			reader.join();
			return out;
		}

		static inline std::unique_ptr<XServer> server;
		static inline std::unique_ptr<kvo::plat::Desktop> desktop;
		static inline std::unique_ptr<kvo::KelvoEngine> engine;
		static inline kvo::CWindow* window = nullptr;
		static inline kvo::IKelvoInput* input = nullptr;
		static inline unsigned long client = 0;
	};
}

TEST_F(InputX11Test, KeysButtonsTextPointerAndTheSaveDialogFromARealServer)
{
	struct KeyCase
	{
		const char* keysym;
		uint8_t vk;
	};
	const KeyCase keys[] = {
		{ "F1", 0x70 }, { "F12", 0x7B }, { "Escape", 0x1B }, { "Left", 0x25 },
		{ "Down", 0x28 }, { "a", 0x41 }, { "1", 0x31 }, { "0", 0x30 }, { "comma", 0xBC }, { "bracketleft", 0xDB },
		{ "apostrophe", 0xDE }, { "shift", 0xA0 }, { "KP_Multiply", 0x6A }, { "Print", 0x2C }, { "Pause", 0x13 },
		// The keypad's digit keys by their unshifted names: the navigation codes while NumLock is off, then
		// NumLock on gives the digits from the same keys.
		{ "KP_End", 0x23 }, { "KP_Begin", 0x0C }, { "KP_Delete", 0x2E }, { "Num_Lock", 0x90 },
		{ "KP_End", 0x61 }, { "KP_Begin", 0x65 }, { "KP_Delete", 0x6E }, { "KP_Insert", 0x60 }, { "Num_Lock", 0x90 },
	};
	for (const KeyCase& k : keys)
	{
		SCOPED_TRACE(k.keysym);
		ASSERT_EQ(xdotool({ "keydown", k.keysym }), 0);
		EXPECT_TRUE(pumpUntil([&] { return input->getKeyboard().current[k.vk] == 1; }, 3000));
		ASSERT_EQ(xdotool({ "keyup", k.keysym }), 0);
		EXPECT_TRUE(pumpUntil([&] { return input->getKeyboard().current[k.vk] == 0; }, 3000));
	}
	struct ButtonCase
	{
		const char* button;
		uint8_t vk;
	};
	const ButtonCase buttons[] = { { "1", 0x01 }, { "2", 0x04 }, { "3", 0x02 }, { "8", 0x05 }, { "9", 0x06 } };
	for (const ButtonCase& b : buttons)
	{
		SCOPED_TRACE(b.button);
		ASSERT_EQ(xdotool({ "mousemove", "--window", std::to_string(client), "200", "150", "mousedown", b.button }), 0);
		EXPECT_TRUE(pumpUntil([&] { return input->getKeyboard().current[b.vk] == 1; }, 3000));
		ASSERT_EQ(xdotool({ "mouseup", b.button }), 0);
		EXPECT_TRUE(pumpUntil([&] { return input->getKeyboard().current[b.vk] == 0; }, 3000));
	}

	// Wheel buttons 4 to 7: toward the user is +, away -, right +, left -.
	struct WheelCase
	{
		std::vector<std::string> clicks;
		int32_t vertical, horizontal;
	};
	const WheelCase wheels[] = {
		{ { "click", "5", "click", "5" }, 2, 0 },
		{ { "click", "4", "click", "4", "click", "4" }, -3, 0 },
		{ { "click", "6", "click", "7", "click", "7" }, 0, 1 },
	};
	for (const WheelCase& w : wheels)
	{
		SCOPED_TRACE(w.vertical * 10 + w.horizontal);
		ASSERT_EQ(xdotool(w.clicks), 0);
		int32_t vertical = 0, horizontal = 0;
		// Each sum reaches its value only with the last click; nothing follows it.
		EXPECT_TRUE(pumpUntil([&] {
			vertical += kvo::Mouse::Wheel();
			horizontal += kvo::Mouse::WheelH();
			return vertical == w.vertical && horizontal == w.horizontal;
		}, 3000)) << vertical << " " << horizontal;
		int32_t later = 0;
		pumpUntil([&] { later += std::abs(kvo::Mouse::Wheel()) + std::abs(kvo::Mouse::WheelH()); return false; }, 100);
		EXPECT_EQ(later, 0);
	}

	// Typed text and Ctrl+A. (Characters of no key, which xdotool maps to a spare key for the moment, give SDL no
	// text: see docs/decisions.md.)
	kvo::String typed;
	ASSERT_EQ(xdotool({ "type", "--delay", "40", "ab" }), 0);
	ASSERT_EQ(xdotool({ "key", "ctrl+a" }), 0);
	EXPECT_TRUE(pumpUntil([&] { typed += input->getText(); return typed.size() >= 3; }, 3000));
	EXPECT_EQ(typed, u"ab\x01");

	// The pointer at an exact client point.
	const auto origin = server->clientOrigin(client);
	ASSERT_EQ(xdotool({ "mousemove", std::to_string(origin.first + 37), std::to_string(origin.second + 53) }), 0);
	EXPECT_TRUE(pumpUntil([&] { return kvo::Mouse::Pos() == kvo::Point2{ 37, 53 }; }, 3000))
		<< kvo::Mouse::Pos().x << "," << kvo::Mouse::Pos().y;

	// The save dialog, asked for on an application thread while this thread serves it and xdotool types.
	TempDir dir;
	const kvo::String folder = kvo::FromUTF8(dir.path());
	auto askSave = [&](const std::function<void()>& user) {
		std::optional<kvo::String> result;
		std::atomic<bool> answered{ false };
		std::thread app([&] {
			result = kvo::Dialog::GetSave({ { u"環境マップ(*.dds)", u"*.dds" } }, u"名前をつけて保存", folder);
			answered = true;
		});
		std::thread typist(user);
		EXPECT_TRUE(pumpUntil([&] { return answered.load(); }, 30000));
		typist.join();
		app.join();
		return result;
	};
	// The dialogs' windows by their _NET_WM_NAME: xdotool's own search does not match these titles here.
	auto awaitWindow = [&](const char* title) { EXPECT_NE(server->findClient(title, 10000), 0u) << title; };
	const auto first = askSave([&] {
		awaitWindow("名前をつけて保存");
		xdotool({ "type", "--delay", "40", "out1" });
		std::this_thread::sleep_for(std::chrono::milliseconds(700));
		xdotool({ "key", "Return" });
	});
	EXPECT_EQ(first, folder + u"/out1.dds");

	std::ofstream(dir.path() + "/out2.dds") << "x";
	const auto second = askSave([&] {
		awaitWindow("名前をつけて保存");
		xdotool({ "type", "--delay", "40", "out2" });
		std::this_thread::sleep_for(std::chrono::milliseconds(700));
		xdotool({ "key", "Return" });
		// Our question for the name with its extension; Return takes its default, No.
		awaitWindow("上書き確認");
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		if (const char* shot = std::getenv("KELVO_X11_SCREENSHOT"); shot && *shot) server->run({ "/usr/bin/import", "-window", "root", shot });
		xdotool({ "key", "Return" });
		// The save dialog is still there; Escape cancels it.
		std::this_thread::sleep_for(std::chrono::milliseconds(700));
		awaitWindow("名前をつけて保存");
		xdotool({ "key", "Escape" });
	});
	EXPECT_EQ(second, std::nullopt);
}

TEST_F(InputX11Test, DropsOfThreeAndOfAThousandFilesArriveWholeInOrderAtTheirPoint)
{
	const std::string tool = std::string(KELVO_TEST_TOOLS) + "/kelvo-xdnd-drop";
	auto* dragdrop = kvo::KelvoEngine::GetDragdrop();
	const auto origin = server->clientOrigin(client);
	std::vector<std::string> three{ "/tmp/a b.png", "/tmp/日本語 の名前.dds", "/tmp/100%.png" };
	std::vector<std::string> thousand;
	for (int i = 0; i < 1000; ++i) thousand.push_back("/tmp/drop/face " + std::to_string(i) + ".png");
	struct DropCase
	{
		const std::vector<std::string>& paths;
		int x, y;
	};
	for (const DropCase& d : { DropCase{ three, 37, 53 }, DropCase{ thousand, 399, 0 } })
	{
		SCOPED_TRACE(d.paths.size());
		std::vector<std::string> argv{ tool, std::to_string(client), std::to_string(origin.first + d.x), std::to_string(origin.second + d.y) };
		argv.insert(argv.end(), d.paths.begin(), d.paths.end());
		const int drag = Spawn(argv, "/", { { "DISPLAY", server->display() } });
		// The first frame that sees the drop sees all of it.
		ASSERT_TRUE(pumpUntil([&] { return dragdrop->hasItems(); }, 10000));
		kvo::Point2 at;
		const std::vector<kvo::String> taken = dragdrop->takeDrop(at);
		EXPECT_EQ(WaitStatus(drag, 10), 0);
		EXPECT_EQ(at, (kvo::Point2{ d.x, d.y }));
		std::vector<kvo::String> expected;
		for (const std::string& p : d.paths) expected.push_back(kvo::FromUTF8(p));
		EXPECT_EQ(taken, expected);
		EXPECT_FALSE(dragdrop->hasItems());
	}
}

TEST_F(InputX11Test, TextAndPicturesCrossTheClipboardBothWaysAndAFileListComesInAgainstXclip)
{
	auto* clipboard = kvo::KelvoEngine::GetClipboard();
	TempDir dir;
	const std::string xclip = std::string(kXclip) + " -selection clipboard ";

	// Ours, read by xclip: the text as UTF-8, the picture as PNG with its alpha dropped.
	clipboard->setText(u"環境マップ aé日");
	EXPECT_EQ(outputWhilePumping(xclip + "-o -t UTF8_STRING"), "環境マップ aé日");
	kvo::Image picture(5, 3);
	for (uint32_t y = 0; y < 3; ++y)
		for (uint32_t x = 0; x < 5; ++x) picture(x, y) = kvo::Color(uint8_t(x * 50), uint8_t(y * 100), 7, uint8_t(60 + x));
	clipboard->setImage(picture);
	WriteFileBytes(dir.file("out.png"), outputWhilePumping(xclip + "-o -t image/png"));
	const kvo::Image read(kvo::FromUTF8(dir.file("out.png")));
	ASSERT_EQ(read.width(), 5u);
	ASSERT_EQ(read.height(), 3u);
	for (uint32_t y = 0; y < 3; ++y)
		for (uint32_t x = 0; x < 5; ++x)
		{
			const kvo::Color c = picture(x, y);
			EXPECT_EQ(read(x, y), kvo::Color(c.r, c.g, c.b, 255)) << x << "," << y;
		}

	// xclip's, read by us (xclip keeps serving from the background until another owner takes the selection). The
	// new owner counts once GTK has seen that the selection left the old one, which pumping brings.
	WriteFileBytes(dir.file("in.txt"), "テキスト\xE2\x80\x94ok");
	ASSERT_EQ(std::system((xclip + "-t UTF8_STRING -i " + dir.file("in.txt")).c_str()), 0);
	EXPECT_TRUE(pumpUntil([&] { return clipboard->getContentKind() == 1; }, 5000));
	EXPECT_EQ(clipboard->getText(), u"テキスト\u2014ok");

	kvo::Image opaque(2, 2, kvo::Color(10, 20, 30, 40));
	opaque(1, 1) = kvo::Color(200, 100, 0, 255);
	ASSERT_TRUE(opaque.save(kvo::FromUTF8(dir.file("in.png"))));
	ASSERT_EQ(std::system((xclip + "-t image/png -i " + dir.file("in.png")).c_str()), 0);
	EXPECT_TRUE(pumpUntil([&] { return clipboard->getContentKind() == 2; }, 5000));
	const kvo::Image pasted = clipboard->getImage();
	ASSERT_EQ(pasted.width(), 2u);
	EXPECT_EQ(pasted(0, 0), kvo::Color(10, 20, 30, 255));
	EXPECT_EQ(pasted(1, 1), kvo::Color(200, 100, 0, 255));

	WriteFileBytes(dir.file("in.uri"), "file:///tmp/a%20b.png\r\nfile:///tmp/%E6%97%A5%E6%9C%AC.dds\r\n");
	ASSERT_EQ(std::system((xclip + "-t text/uri-list -i " + dir.file("in.uri")).c_str()), 0);
	EXPECT_TRUE(pumpUntil([&] { return clipboard->getContentKind() == 3; }, 5000));
	EXPECT_EQ(clipboard->getFilePaths(), (std::vector<kvo::String>{ u"/tmp/a b.png", u"/tmp/日本.dds" }));
}

TEST_F(InputX11Test, EachMessageBoxStyleAnswersItsCodesForReturnAndEscape)
{
	namespace Style = kvo::plat::MessageBoxStyle;
	namespace Result = kvo::plat::MessageBoxResult;
	struct BoxCase
	{
		uint32_t style;
		std::vector<const char*> keys;
		int32_t expected;
	};
	// Return takes the default button; Escape answers Cancel where there is one, OK for a lone OK, and does nothing
	// for a box that cannot be closed (Return then ends it).
	const BoxCase boxes[] = {
		{ Style::OK | Style::IconInformation, { "Return" }, Result::OK },
		{ Style::OK, { "Escape" }, Result::OK },
		{ Style::OKCancel, { "Return" }, Result::OK },
		{ Style::OKCancel | Style::DefaultButton2, { "Return" }, Result::Cancel },
		{ Style::AbortRetryIgnore | Style::IconError | Style::DefaultButton3, { "Return" }, Result::Ignore },
		{ Style::YesNoCancel | Style::IconQuestion | Style::DefaultButton2, { "Return" }, Result::No },
		{ Style::YesNoCancel, { "Escape" }, Result::Cancel },
		{ Style::YesNo | Style::IconWarning, { "Escape", "Return" }, Result::Yes },
		{ Style::RetryCancel, { "Escape" }, Result::Cancel },
	};
	int n = 0;
	for (const BoxCase& box : boxes)
	{
		const std::string caption = "確認 " + std::to_string(++n);
		SCOPED_TRACE(caption);
		std::thread user([&] {
			EXPECT_NE(server->findClient(caption, 10000), 0u);
			for (const char* key : box.keys)
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(300));
				xdotool({ "key", key });
			}
		});
		const int32_t answer = desktop->messageBox(u"環境マップを書き出しますか?", kvo::FromUTF8(caption), box.style);
		user.join();
		EXPECT_EQ(answer, box.expected);
	}
}
