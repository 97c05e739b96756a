// Input and the save dialog on a real X server (Xvfb with openbox, driven by xdotool), in this process: keys from
// the server give the engine's codes (Print and Pause, which the server grabbed under xdotool, excepted), buttons and typed text arrive, the pointer reads the exact client point, and
// the GTK save dialog typed into appends the filter's extension, asks our question for an existing name (whose No
// keeps the dialog open) and is cancelled by Escape. Skipped without Xvfb, openbox or xdotool.
// KELVO_X11_SCREENSHOT=<file.png> saves the screen while our overwrite question is up.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>
#include "Common/TempDir.hpp"
#include "Common/XServer.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Notifier.hpp"
#include "Engine/System.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Window/Dialog.hpp"
#include "Window/Input.hpp"
#include "Window/Window.hpp"

using namespace kvo::test;

extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libgtk-3.so\nleak:libglib-2.0.so\n";
}

TEST(InputX11Test, KeysButtonsTextPointerAndTheSaveDialogFromARealServer)
{
	if (::access(kXvfb, X_OK) != 0 || ::access(kOpenbox, X_OK) != 0 || ::access(kXdotool, X_OK) != 0)
	{
		GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
	}
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	::setenv("DISPLAY", server.display().c_str(), 1);
	::setenv("KELVO_PLATFORM", "sdl2", 1);
	::setenv("GSETTINGS_BACKEND", "memory", 1);
	::unsetenv("WAYLAND_DISPLAY");
	kvo::plat::WindowThreadCalls::setWindowThread();
	kvo::CSystem::ResetPendingEvents();
	kvo::CNotifier::Reset();
	std::unique_ptr<kvo::plat::Desktop> desktop = kvo::plat::Desktop::Create();
	ASSERT_TRUE(desktop);
	kvo::plat::Desktop::SetCurrent(desktop.get());
	{
		kvo::KelvoEngine engine;
		auto* window = static_cast<kvo::CWindow*>(kvo::KelvoEngine::GetWindow());
		ASSERT_TRUE(window->create(kvo::WindowConfig{ 400, 300, false }));
		window->setTitle(u"Kelvo Input Test");
		window->show();
		kvo::IKelvoInput* input = kvo::KelvoEngine::GetInput();
		input->init(window->getHandle());
		// This thread is the window thread: it pumps, serves the notifier and samples, until the condition holds.
		auto pumpUntil = [&](const std::function<bool()>& done, const int timeoutMs) {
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
		};
		unsigned long client = 0;
		ASSERT_TRUE(pumpUntil([&] { client = server.findClient("Kelvo Input Test", 0); return client != 0; }, 10000));
		// No --sync: xdotool would wait without end for a window manager that never activates it.
		ASSERT_EQ(server.run({ kXdotool, "windowactivate", std::to_string(client) }), 0);
		ASSERT_TRUE(pumpUntil([&] { return window->getState()->focused == 1; }, 5000));

		struct KeyCase
		{
			const char* keysym;
			uint8_t vk;
		};
		const KeyCase keys[] = {
			{ "F1", 0x70 }, { "F12", 0x7B }, { "Escape", 0x1B }, { "Left", 0x25 },
			{ "Down", 0x28 }, { "a", 0x41 }, { "1", 0x31 }, { "0", 0x30 }, { "comma", 0xBC }, { "bracketleft", 0xDB },
			{ "apostrophe", 0xDE }, { "shift", 0xA0 }, { "KP_Multiply", 0x6A },
		};
		for (const KeyCase& k : keys)
		{
			SCOPED_TRACE(k.keysym);
			ASSERT_EQ(server.run({ kXdotool, "keydown", k.keysym }), 0);
			EXPECT_TRUE(pumpUntil([&] { return input->getKeyboard().current[k.vk] == 1; }, 3000));
			ASSERT_EQ(server.run({ kXdotool, "keyup", k.keysym }), 0);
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
			ASSERT_EQ(server.run({ kXdotool, "mousemove", "--window", std::to_string(client), "200", "150", "mousedown", b.button }), 0);
			EXPECT_TRUE(pumpUntil([&] { return input->getKeyboard().current[b.vk] == 1; }, 3000));
			ASSERT_EQ(server.run({ kXdotool, "mouseup", b.button }), 0);
			EXPECT_TRUE(pumpUntil([&] { return input->getKeyboard().current[b.vk] == 0; }, 3000));
		}

		// Wheel: two notches toward the user.
		ASSERT_EQ(server.run({ kXdotool, "click", "5", "click", "5" }), 0);
		int32_t notches = 0;
		EXPECT_TRUE(pumpUntil([&] { notches += kvo::Mouse::Wheel(); return notches == 2; }, 3000)) << notches;

		// Typed text and Ctrl+A. (Characters of no key, which xdotool maps for the moment, did not arrive here.)
		kvo::String typed;
		ASSERT_EQ(server.run({ kXdotool, "type", "--delay", "40", "ab" }), 0);
		ASSERT_EQ(server.run({ kXdotool, "key", "ctrl+a" }), 0);
		EXPECT_TRUE(pumpUntil([&] { typed += input->getText(); return typed.size() >= 3; }, 3000));
		EXPECT_EQ(typed, u"ab\x01");

		// The pointer at an exact client point.
		const auto origin = server.clientOrigin(client);
		ASSERT_EQ(server.run({ kXdotool, "mousemove", std::to_string(origin.first + 37), std::to_string(origin.second + 53) }), 0);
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
		auto xdotool = [&](std::vector<std::string> args) {
			args.insert(args.begin(), kXdotool);
			return server.run(args);
		};
		const auto first = askSave([&] {
			xdotool({ "search", "--sync", "--name", "名前をつけて保存" });
			xdotool({ "type", "--delay", "40", "out1" });
			std::this_thread::sleep_for(std::chrono::milliseconds(700));
			xdotool({ "key", "Return" });
		});
		EXPECT_EQ(first, folder + u"/out1.dds");

		std::ofstream(dir.path() + "/out2.dds") << "x";
		const auto second = askSave([&] {
			xdotool({ "search", "--sync", "--name", "名前をつけて保存" });
			xdotool({ "type", "--delay", "40", "out2" });
			std::this_thread::sleep_for(std::chrono::milliseconds(700));
			xdotool({ "key", "Return" });
			// Our question for the name with its extension; Return takes its default, No.
			xdotool({ "search", "--sync", "--name", "上書き確認" });
			std::this_thread::sleep_for(std::chrono::milliseconds(500));
			if (const char* shot = std::getenv("KELVO_X11_SCREENSHOT"); shot && *shot) server.run({ "/usr/bin/import", "-window", "root", shot });
			xdotool({ "key", "Return" });
			// The save dialog is still there; Escape cancels it.
			std::this_thread::sleep_for(std::chrono::milliseconds(700));
			xdotool({ "search", "--sync", "--name", "名前をつけて保存" });
			xdotool({ "key", "Escape" });
		});
		EXPECT_EQ(second, std::nullopt);
		window->destroyWindow();
	}
	kvo::plat::Desktop::SetCurrent(nullptr);
}
