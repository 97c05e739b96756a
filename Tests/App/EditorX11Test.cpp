// CubeMapBuilder's editor on a real X server (Xvfb with openbox), driven as a user would: six pictures of six
// formats dropped through XDND on the face rows, F1..F6 and F3 again, thumbnail clicks, a drag that orbits the
// camera to the south face, the slider, ".dds出力" and a name typed into the GTK save dialog (while a drop lands
// on the window); the file then equals cubemap-export's of the same pictures, the message shows and goes, and the
// program ends on Escape with status 0. Each step waits by polling the client window's pixels (XGetImage), a file
// or the process, with a time limit; the only fixed pause is the one before Return after typing a name. And the
// desktop entry of scripts/install-desktop.sh: installed with its icons, started through gio as a desktop starts
// it, removed with them. Skipped without Xvfb, openbox, xdotool, ImageMagick's identify, gio or desktop-file-utils.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "Common/ProgramRun.hpp"
#include "Common/XServer.hpp"
#include "Image/Image.hpp"
// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace kvo::test;

namespace
{
	constexpr const char* kIdentify = "/usr/bin/identify";

	// Instrumented builds draw several times slower and start far slower (every program compiles at the first
	// frames), so every time limit grows with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr int kSlowdown = 4;
#else
	constexpr int kSlowdown = 1;
#endif

	struct Rgb
	{
		int r, g, b;
	};

	// Quadrant q (0 top left, 1 top right, 2 bottom left, 3 bottom right) of face k's picture.
	Rgb QuadrantColour(const int k, const int q) { return { 15 * k + 45 * q, 250 - 30 * q, 15 * k + 40 * q }; }

	kvo::Image Quadrants(const int k, const uint32_t w, const uint32_t h)
	{
		kvo::Image image(w, h);
		for (uint32_t y = 0; y < h; ++y)
		{
			for (uint32_t x = 0; x < w; ++x)
			{
				const Rgb c = QuadrantColour(k, (x >= w / 2) + 2 * (y >= h / 2));
				image(x, y) = kvo::Color(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255);
			}
		}
		return image;
	}

	// Which source quadrant shows at top left, top right, bottom left, bottom right once the picture is mirrored
	// (odd count) and turned clockwise the given number of quarter turns.
	std::array<int, 4> Shown(const int mirrors, const int turns)
	{
		std::array<int, 4> q = { 0, 1, 2, 3 };
		if (mirrors % 2) q = { q[1], q[0], q[3], q[2] };
		for (int i = 0; i < (turns & 3); ++i) q = { q[2], q[0], q[3], q[1] };
		return q;
	}

	bool Near(const Rgb a, const Rgb b, const int tolerance)
	{
		return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
	}

	// The program's client area as the server holds it.
	class ClientPixels
	{
	public:
		ClientPixels(Display* display, const unsigned long window) : m_display(display), m_window(window) {}
		~ClientPixels() { release(); }

		bool grab()
		{
			release();
			m_image = XGetImage(m_display, m_window, 0, 0, 640, 480, AllPlanes, ZPixmap);
			return m_image != nullptr;
		}
		Rgb at(const int x, const int y) const
		{
			const unsigned long p = XGetPixel(m_image, x, y);
			return { int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255) };
		}

	private:
		void release()
		{
			if (m_image) XDestroyImage(m_image);
			m_image = nullptr;
		}

		Display* m_display;
		unsigned long m_window;
		XImage* m_image = nullptr;
	};

	// Polls every 20 ms until the condition holds or the time (scaled) runs out.
	bool WaitUntil(const std::function<bool()>& done, const int timeoutMs)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs * kSlowdown);
		for (;;)
		{
			if (done()) return true;
			if (std::chrono::steady_clock::now() > deadline) return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
	}

	std::string Quote(const std::string& s) { return "'" + s + "'"; }

	// The standard output of a shell command.
	std::string Output(const std::string& command)
	{
		std::string out;
		if (FILE* pipe = ::popen(command.c_str(), "r"))
		{
			char buffer[256];
			while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
			::pclose(pipe);
		}
		return out;
	}
}

TEST(EditorX11Test, DroppedPicturesMirroredTurnedAndOrbitedExportThroughTheSaveDialogAsCubemapExportWritesThem)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool, kIdentify }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	RunFolder folder;

	// Six formats, one picture not square, one with a Japanese name and a space.
	const char* const names[6] = { "east.png", "west.jpg", "up.webp", "down.bmp", "north.tga", "南 面.tiff" };
	std::vector<std::string> pictures;
	for (int k = 0; k < 6; ++k)
	{
		pictures.push_back(folder.file(names[k]));
		ASSERT_TRUE(Quadrants(k, k == 0 ? 800 : 64, k == 0 ? 600 : 64).save(kvo::FromUTF8(pictures.back()))) << names[k];
	}
	const std::string later = folder.file("later.png");
	ASSERT_TRUE(Quadrants(7, 32, 32).save(kvo::FromUTF8(later)));

	const int pid = Spawn({ ProgramPath() }, folder.path(), ProgramEnvironmentOnX(folder, server.display()));
	ASSERT_GT(pid, 0);
	const int box = DismissSoftwareRenderingBox(server.display());
	const unsigned long main = server.findClient("環境マップ作成 - [F1]～[F6]で鏡転", 60000 * kSlowdown);
	if (box > 0) WaitStatus(box, 5);
	if (!main) Stop(pid);
	ASSERT_NE(main, 0u) << "no mapped window titled as the editor";
	EXPECT_EQ(server.run({ kXdotool, "windowactivate", std::to_string(main) }), 0);
	Display* display = server.connection();
	ClientPixels screen(display, main);
	const auto xdotool = [&](std::vector<std::string> args) {
		args.insert(args.begin(), kXdotool);
		EXPECT_EQ(server.run(args), 0) << args[1];
	};
	// Client points: the manager may still move the window after it first showed.
	const auto moveTo = [&](const int x, const int y) { xdotool({ "mousemove", "--window", std::to_string(main), std::to_string(x), std::to_string(y) }); };
	const auto drop = [&](const int x, const int y, const std::vector<std::string>& paths) {
		const auto [ox, oy] = server.clientOrigin(main);
		std::vector<std::string> argv = { std::string(KELVO_TEST_TOOLS) + "/kelvo-xdnd-drop", std::to_string(main),
			std::to_string(ox + x), std::to_string(oy + y) };
		argv.insert(argv.end(), paths.begin(), paths.end());
		return Spawn(argv, "/", { { "DISPLAY", server.display() } });
	};
	// Thumbnail k shows face k's picture mirrored and turned so (quadrant centres of the 64 x 64 thumbnail).
	const auto thumbnailShows = [&](const int k, const int picture, const int mirrors, const int turns) {
		if (!screen.grab()) return false;
		const std::array<int, 4> q = Shown(mirrors, turns);
		const int y = 40 + 80 * k;
		const int points[4][2] = { { 24, y - 16 }, { 56, y - 16 }, { 24, y + 16 }, { 56, y + 16 } };
		for (int i = 0; i < 4; ++i)
		{
			if (!Near(screen.at(points[i][0], points[i][1]), QuadrantColour(picture, q[i]), 12)) return false;
		}
		return true;
	};
	// The frame loop samples the buttons once a frame, so a release and the next press must not fall into one
	// frame. The button ".dds出力" shows a frame that has seen the pointer: its fill leaves white as soon as the
	// pointer is over it (and a press darkens its red below anything a hover shows). After a release the pointer
	// goes over the button until that shows, then away until the fill is white again.
	const auto buttonFill = [&] { return screen.grab() ? screen.at(456, 440) : Rgb{ -1, -1, -1 }; };
	const auto released = [&] {
		xdotool({ "mouseup", "1" });
		moveTo(560, 446);
		EXPECT_TRUE(WaitUntil([&] { return buttonFill().b != 255 || buttonFill().r != 255; }, 10000)) << "no hover on the button";
		moveTo(320, 20);
		EXPECT_TRUE(WaitUntil([&] { const Rgb c = buttonFill(); return c.r == 255 && c.g == 255 && c.b == 255; }, 10000));
	};
	// The slider's handle held at a track point (a press beside the handle moves it there) until it shows there
	// (the handle is the only thing above the track's line), then released without moving, since the handle
	// follows the pointer until a frame has seen the release: that frame writes the new size beside the slider.
	const auto sizeText = [&] {
		std::vector<int> pixels;
		for (int y = 402; y < 424 && screen.grab(); ++y)
		{
			for (int x = 575; x < 636; ++x) pixels.push_back(screen.at(x, y).r);
		}
		return pixels;
	};
	// After a dialog the window shows the dialog's pixels until the program draws again: every wait looks for
	// something only a drawn frame shows.
	const auto slideTo = [&](const int x) {
		EXPECT_TRUE(WaitUntil([&] { return screen.grab() && Near(screen.at(x, 406), { 242, 242, 242 }, 0); }, 10000)) << "the menu is not drawn";
		moveTo(x, 412);
		xdotool({ "mousedown", "1" });
		// The handle's fill as held: red below anything a hover shows.
		EXPECT_TRUE(WaitUntil([&] {
			if (!screen.grab()) return false;
			const Rgb c = screen.at(x, 406);
			return c.r <= 217 && c.b >= 240;
		}, 10000)) << "the handle did not come to " << x;
		const std::vector<int> before = sizeText();
		xdotool({ "mouseup", "1" });
		EXPECT_TRUE(WaitUntil([&] { return sizeText() != before; }, 10000)) << "the size beside the slider did not change";
	};

	// KELVO_EDITOR_SCREENSHOTS=<folder> keeps pictures of the run for the README (scripts/editor-screenshots.sh):
	// the window with its frame, and with the dialog when one is given.
	const char* const shots = std::getenv("KELVO_EDITOR_SCREENSHOTS");
	const auto shot = [&](const std::string& name, const unsigned long other = 0) {
		if (!shots || !*shots) return;
		int x0 = 1 << 20, y0 = 1 << 20, x1 = 0, y1 = 0;
		for (const unsigned long w : { main, other })
		{
			if (!w) continue;
			const auto [x, y] = server.clientOrigin(w);
			const auto [width, height] = server.size(w);
			std::vector<long> e = server.extents(w);
			if (e.size() != 4) e = { 0, 0, 0, 0 };
			x0 = std::min(x0, x - int(e[0]));
			y0 = std::min(y0, y - int(e[2]));
			x1 = std::max(x1, x + width + int(e[1]));
			y1 = std::max(y1, y + height + int(e[3]));
		}
		const std::string crop = std::to_string(x1 - x0) + "x" + std::to_string(y1 - y0) + "+" + std::to_string(x0) + "+" + std::to_string(y0);
		EXPECT_EQ(server.run({ "/usr/bin/import", "-window", "root", "-crop", crop, "+repage", std::string(shots) + "/" + name + ".png" }), 0);
	};

	// The default faces first: thumbnail 0 silver.
	ASSERT_TRUE(WaitUntil([&] { return screen.grab() && Near(screen.at(24, 24), { 192, 192, 192 }, 2); }, 30000));
	shot("start");

	// Drops at rows 40 + 80k: face 3's at x 400, face 5's with a second file that is ignored.
	for (int k = 0; k < 6; ++k)
	{
		std::vector<std::string> paths = { pictures[k] };
		if (k == 5) paths.push_back(later);
		const int drag = drop(k == 3 ? 400 : 40, 40 + 80 * k, paths);
		EXPECT_EQ(WaitStatus(drag, 10 * kSlowdown), 0) << "drop " << k;
		EXPECT_TRUE(WaitUntil([&] { return thumbnailShows(k, k, 0, 0); }, 10000)) << "thumbnail " << k << " after its drop";
	}
	shot("pictures");

	// F1..F6 mirror faces 0..5, F3 again mirrors face 2 back; each key held until its thumbnail shows it.
	const auto key = [&](const int k, const int mirrors) {
		const std::string name = "F" + std::to_string(k + 1);
		xdotool({ "keydown", name });
		EXPECT_TRUE(WaitUntil([&] { return thumbnailShows(k, k, mirrors, 0); }, 10000)) << name;
		xdotool({ "keyup", name });
	};
	for (int k = 0; k < 6; ++k) key(k, 1);
	key(2, 2);

	// Thumbnail 1 clicked once, thumbnail 4 three times; a press held until the face turned.
	const auto press = [&](const int k, const int turns) {
		moveTo(40, 40 + 80 * k);
		xdotool({ "mousedown", "1" });
		EXPECT_TRUE(WaitUntil([&] { return thumbnailShows(k, k, 1, turns); }, 10000)) << "thumbnail " << k << " turn " << turns;
	};
	press(1, 1);
	released();
	press(4, 1);
	released();
	press(4, 2);
	released();
	// The third press drags 157 px to the right: yaw -1.57, the camera on -Z looking at 南面, the cube's middle
	// one of face 5's colours at half light.
	press(4, 3);
	moveTo(40 + 157, 40 + 80 * 4);
	const auto southFaces = [&] {
		if (!screen.grab()) return false;
		for (const auto& p : { std::pair{ 285, 205 }, std::pair{ 355, 275 } })
		{
			bool any = false;
			for (int q = 0; q < 4; ++q)
			{
				const Rgb c = QuadrantColour(5, q);
				any = any || Near(screen.at(p.first, p.second), { c.r / 2, c.g / 2, c.b / 2 }, 3);
			}
			if (!any) return false;
		}
		return true;
	};
	EXPECT_TRUE(WaitUntil(southFaces, 10000)) << "the drag did not turn 南面 to the camera";
	released();

	// The slider to 8 (256 pixels; its track runs from x 456 for 5 to 566 for 12).
	slideTo(503);

	// ".dds出力": pressed until the button shows it, released, and the save dialog comes.
	const auto openSaveDialog = [&] {
		EXPECT_TRUE(WaitUntil([&] { const Rgb c = buttonFill(); return c.r >= 224 && c.g >= 240 && c.b >= 252; }, 10000)) << "the button is not drawn";
		moveTo(560, 446);
		xdotool({ "mousedown", "1" });
		EXPECT_TRUE(WaitUntil([&] { return buttonFill().r < 220; }, 10000)) << "the button did not show the press";
		xdotool({ "mouseup", "1" });
		const unsigned long dialog = server.findClient("名前をつけて保存", 20000 * kSlowdown);
		if (dialog) xdotool({ "windowactivate", std::to_string(dialog) });
		return dialog;
	};
	// A name typed into the dialog, then Return after the typing pause (GTK takes a Return sent right after the
	// typing as typed before the last letters).
	const auto typeName = [&](const std::string& name, const std::function<void()>& typed = {}) {
		xdotool({ "type", "--delay", "40", name });
		std::this_thread::sleep_for(std::chrono::milliseconds(700));
		if (typed) typed();
		xdotool({ "key", "Return" });
	};
	const std::string logPage = folder.file("CubeMapBuilder_log.html");
	const auto logCount = [&](const std::string& text) {
		int n = 0;
		for (const auto& line : ParseLog(ReadFileBytes(logPage))) n += line.level == 4 && line.text == text;
		return n;
	};
	const unsigned long dialog = openSaveDialog();
	ASSERT_NE(dialog, 0u) << "no save dialog";

	// A drop while the dialog is open waits for the export, which writes the faces as they were.
	const int lateDrop = drop(40, 280, { later });
	EXPECT_EQ(WaitStatus(lateDrop, 10 * kSlowdown), 0);
	typeName("sky box", [&] { shot("save-dialog", dialog); });

	// "出力しました": white text above the cube (nothing else there is brighter than half light), then gone; in a
	// drawn frame (thumbnail 0's frame shows, where the dialog covered the window).
	const auto message = [&](const bool shown) {
		if (!screen.grab() || !Near(screen.at(6, 40), { 255, 69, 0 }, 0)) return false;
		for (int y = 0; y < 130; ++y)
		{
			for (int x = 240; x < 400; ++x)
			{
				const Rgb c = screen.at(x, y);
				if (c.r > 200 && c.g > 200 && c.b > 200) return shown;
			}
		}
		return !shown;
	};
	ASSERT_TRUE(WaitUntil([&] { return message(true); }, 30000)) << "no message after the export";
	shot("message");
	const auto shownAt = std::chrono::steady_clock::now();
	EXPECT_TRUE(WaitUntil([&] { return message(false); }, 8000)) << "the message did not go";
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - shownAt).count(), 6.0);
	// The face of the later drop, taken after the export.
	EXPECT_TRUE(WaitUntil([&] { return thumbnailShows(3, 7, 1, 0); }, 10000)) << "thumbnail 3 after the dialog's drop";

	const std::string out = folder.file("sky box.dds");
	const std::string dds = ReadFileBytes(out);

	// Escape in the dialog: no message, no file.
	ASSERT_NE(openSaveDialog(), 0u);
	xdotool({ "key", "Escape" });
	EXPECT_TRUE(WaitUntil([&] { return server.findClient("名前をつけて保存", 0) == 0; }, 10000)) << "Escape left the dialog open";
	// A folder the program cannot write to: the failure's message, the folder as it was.
	const std::string locked = ::geteuid() == 0 ? "/proc" : folder.file("locked");
	if (::geteuid() != 0) std::filesystem::create_directory(locked), std::filesystem::permissions(locked, std::filesystem::perms(0555));
	ASSERT_NE(openSaveDialog(), 0u);
	typeName(locked + "/sky box");
	EXPECT_TRUE(WaitUntil([&] { return logCount("出力に失敗しました") == 1; }, 20000)) << "no failure message for " << locked;
	EXPECT_FALSE(std::filesystem::exists(locked + "/sky box.dds"));
	// The slider fully left (32 pixels) and the same name again, overwritten after our question's Yes.
	slideTo(457);
	ASSERT_NE(openSaveDialog(), 0u);
	typeName("sky box");
	const unsigned long question = server.findClient("上書き確認", 20000 * kSlowdown);
	EXPECT_NE(question, 0u) << "no overwrite question";
	if (question) xdotool({ "windowactivate", std::to_string(question) });
	xdotool({ "key", "alt+y" });
	EXPECT_TRUE(WaitUntil([&] { return logCount("出力しました") == 2; }, 20000)) << "the overwrite did not export";
	EXPECT_EQ(ReadFileBytes(out).size(), 3200u);

	xdotool({ "windowactivate", std::to_string(main) });
	xdotool({ "key", "Escape" });
	EXPECT_EQ(WaitStatus(pid, 60 * kSlowdown), 0);

	const auto log = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html")));
	int exported = 0, failed = 0;
	for (const auto& line : log)
	{
		exported += line.level == 4 && line.text == "出力しました";
		failed += line.level == 4 && line.text == "出力に失敗しました";
		// The one fail line of the program's own is the refused folder's.
		EXPECT_NE(line.level, 0) << line.text;
		if (line.level == 1 && line.text.rfind("CubeMapBuilder", 0) == 0)
		{
			EXPECT_EQ(line.text.rfind("CubeMapBuilder: export to " + locked + "/sky box.dds failed: ", 0), 0u) << line.text;
		}
	}
	EXPECT_EQ(exported, 2);
	EXPECT_EQ(failed, 1);
	for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
	{
		EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
	}

	ASSERT_EQ(dds.size(), 196736u);
	const std::string expected = folder.file("expected.dds");
	std::string command = Quote(CUBEMAP_EXPORT_PATH) + " --quiet --size 256 --mirror 0,1,3,4,5 --rotate 1=1,4=3 -o " + Quote(expected);
	for (const auto& p : pictures) command += " " + Quote(p);
	const int raw = std::system(command.c_str());
	ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
	EXPECT_TRUE(dds == ReadFileBytes(expected)) << "the editor's file differs from cubemap-export's";
	// An outside reader takes it as a 256-pixel DDS.
	const std::string first = Output(std::string(kIdentify) + " -format '%m %w %h\\n' " + Quote(expected) + " 2>/dev/null");
	EXPECT_EQ(first.substr(0, first.find('\n')), "DDS 256 256");
}

TEST(EditorX11Test, TheDesktopEntryInstallsItsIconsStartsTheEditorUnderItsClassAndUninstallsCleanly)
{
	constexpr const char* kGio = "/usr/bin/gio";
	constexpr const char* kValidate = "/usr/bin/desktop-file-validate";
	if (const std::string missing = MissingTool({ kXvfb, kXdotool, kGio, kValidate }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	// A run folder of its own (the program and the icons of the build's) and a data folder of its own.
	RunFolder folder;
	std::filesystem::create_symlink(ProgramPath(), folder.file("CubeMapBuilder"));
	std::filesystem::create_directory_symlink(BuildRunFolder() + "/icons", folder.file("icons"));
	const std::string data = folder.file("data");
	const std::string script = std::string(KELVO_TEST_SOURCE_DIR) + "/scripts/install-desktop.sh";
	const std::map<std::string, std::string> environment = { { "KELVO_RUN_FOLDER", folder.path() }, { "XDG_DATA_HOME", data } };
	ASSERT_EQ(WaitStatus(Spawn({ "/bin/bash", script }, "/", environment), 60), 0);

	const std::string entry = data + "/applications/kelvo-cubemap-builder.desktop";
	const std::string text = ReadFileBytes(entry);
	EXPECT_NE(text.find("\nIcon=kelvo-cubemap-builder\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\nStartupWMClass=CubeMapBuilder\n"), std::string::npos) << text;
	EXPECT_EQ(WaitStatus(Spawn({ kValidate, entry }, "/", {}), 30), 0);
	std::vector<std::string> icons;
	for (const uint32_t n : { 16u, 32u, 48u, 64u, 128u, 256u })
	{
		icons.push_back(data + "/icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) + "/apps/kelvo-cubemap-builder.png");
		const kvo::Image icon(kvo::FromUTF8(icons.back()));
		EXPECT_EQ(icon.width(), n) << icons.back();
		EXPECT_EQ(icon.height(), n);
	}

	// Started as a desktop starts it: the window, with the icon, of the class the entry names.
	XServer server;
	ASSERT_TRUE(server.ready()) << "Xvfb did not come up";
	std::map<std::string, std::string> onX = ProgramEnvironmentOnX(folder, server.display());
	onX["XDG_DATA_HOME"] = data;
	ASSERT_EQ(WaitStatus(Spawn({ kGio, "launch", entry }, "/", onX), 30), 0);
	const int box = DismissSoftwareRenderingBox(server.display());
	const unsigned long main = server.findClient("環境マップ作成 - [F1]～[F6]で鏡転", 60000 * kSlowdown);
	if (box > 0) WaitStatus(box, 5);
	ASSERT_NE(main, 0u) << "gio launch showed no editor window";
	Display* display = server.connection();
	XClassHint hint{};
	ASSERT_TRUE(XGetClassHint(display, main, &hint));
	EXPECT_STREQ(hint.res_class, "CubeMapBuilder");
	XFree(hint.res_name);
	XFree(hint.res_class);
	Atom type = 0;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char* icon = nullptr;
	XGetWindowProperty(display, main, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False, AnyPropertyType, &type, &format, &count, &after, &icon);
	ASSERT_NE(icon, nullptr);
	ASSERT_EQ(count, 2u);
	EXPECT_GT(reinterpret_cast<long*>(icon)[0], 0) << "no icon width";
	XFree(icon);
	// The program is not our child: Escape ends it, found by the process number on its window.
	unsigned char* pidData = nullptr;
	XGetWindowProperty(display, main, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &pidData);
	ASSERT_NE(pidData, nullptr);
	const pid_t pid = pid_t(reinterpret_cast<long*>(pidData)[0]);
	XFree(pidData);
	EXPECT_EQ(server.run({ kXdotool, "key", "--window", std::to_string(main), "Escape" }), 0);
	// Ended: gone, or a zombie where nothing reaps the orphans.
	const auto ended = [&] {
		const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
		const size_t paren = stat.rfind(')');
		return ::kill(pid, 0) != 0 || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0);
	};
	EXPECT_TRUE(WaitUntil(ended, 30000)) << "Escape did not end it";

	ASSERT_EQ(WaitStatus(Spawn({ "/bin/bash", script, "--uninstall" }, "/", environment), 60), 0);
	EXPECT_FALSE(std::filesystem::exists(entry));
	for (const auto& path : icons) EXPECT_FALSE(std::filesystem::exists(path)) << path;
}
