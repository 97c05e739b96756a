// The graphics service on the headless desktop and llvmpipe: device creation with its lines, attempts and the WARP
// box; the target set's formats, sizes, samples and clear values; sizes the driver cannot hold; the composition
// order the render hooks see; the forced 4x resolve; screenshots; display modes. The EGL context goes back to its
// device when a service is destroyed, so the executable makes one context however many services it starts.
#include <gtest/gtest.h>
#include <epoxy/gl.h>
#include <filesystem>
#include <fstream>
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"
#include "Common/CurrentDir.hpp"
#include "Core/Interfaces/IKelvoConfig.hpp"
#include "Core/KelvoEngine.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/FullScreenTriangle.hpp"
#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/Module.hpp"
#include "Platform/WindowThreadCalls.hpp"

using namespace kvo;
using gpu::PixelFormat;

namespace
{
	// One whole record as the headless desktop keeps it, tab-separated. The test compares it
	// exactly, so the title, the text and both trailing fields must all match.
	const char* const kWarpBox = "messagebox\t初期化エラー\tGPU が Direct3D 11 に対応していないため、WARP ドライバーでグラフィックスを処理します。"
		"アプリケーションの動作が遅くなる場合があります。\t0\t1";

	// An engine on the headless desktop in a temporary folder holding engine/config.ini (and the GL shaders);
	// the test's thread is the window thread and the application thread.
	struct Harness
	{
		// Sets up everything up to, but not including, the graphics start. The members are built
		// before this body runs, so the relative paths below fall in the temporary folder. Tests
		// call init() themselves and can install hooks or display modes first.
		explicit Harness(const std::string& configLines = "", Size2 client = { 64, 48 })
		{
			// Mesa reads this when it sets up a context, so it has to be in the environment before
			// the first device is created.
			setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
			plat::WindowThreadCalls::setWindowThread();
			plat::Desktop::SetCurrent(&desktop);
			std::filesystem::create_directories("engine/shaders");
			std::filesystem::copy(KELVO_TEST_SHADER_DIR, "engine/shaders/gl", std::filesystem::copy_options::recursive);
			// The config lines follow an empty [Window] section. A caller that needs another
			// section starts its text with that header, as the rows with "[D3D11]\r\n..." do. The
			// file must exist before the config's init() below.
			std::ofstream("engine/config.ini") << "[Window]\r\n" << configLines << "\r\n";
			engine = std::make_unique<KelvoEngine>();
			KelvoEngine::GetConfig()->init();
			plat::WindowParams params;
			params.clientSize = client;
			desktop.window().create(params);
			// A borrowed pointer: the engine owns the service, so this one must not be used after
			// the engine is reset.
			graphics = static_cast<CD3D11*>(KelvoEngine::GetGraphics());
		}
		~Harness()
		{
			// The engine goes first, while its window and the current desktop still exist. The
			// module hooks and the device options are not members of the harness, so they are put
			// back here. Otherwise a hidden DLL from one table row would still be hidden in the
			// next.
			engine.reset();
			desktop.window().destroy();
			plat::Desktop::SetCurrent(nullptr);
			plat::Module::ClearTestHooks();
			d3d11::Options() = {};
		}
		bool init() { return graphics->init(desktop.window().nativeHandle(), nullptr, true); }
		std::vector<std::string> boxes() const
		{
			std::vector<std::string> list;
			for (const auto& r : desktop.records())
			{
				// rfind with position 0 can only match at the start, so this is a prefix test and
				// does not search the rest of the record.
				if (r.rfind("messagebox", 0) == 0) list.push_back(r);
			}
			return list;
		}
		// Counts as zero when there is no device, so rows that fail before creating one can share
		// the same final check.
		uint32_t glErrors() const { return graphics->record().device ? graphics->record().device->errorCount() : 0; }

		// Declared first, so it is built before the other members and destroyed after them. The
		// log and the engine therefore live entirely inside the temporary folder.
		test::InTempDir dir;
		test::LogCapture log;
		plat::HeadlessDesktop desktop;
		std::unique_ptr<KelvoEngine> engine;
		CD3D11* graphics = nullptr;
	};

	// The texts logged from the first line containing `from`, in order.
	std::vector<String> LinesFrom(const test::LogCapture& log, const String& from)
	{
		std::vector<String> lines;
		bool on = false;
		for (const auto& l : log.lines())
		{
			// The match is on the whole text, and the flag never goes back, so the starting line
			// is included and everything after it is kept. Without a match the result is empty.
			on = on || l.text == from;
			if (on) lines.push_back(l.text);
		}
		return lines;
	}

	// A quad in clip space drawn with a flat colour, for markers in the hooks.
	struct Painter
	{
		// Needs a live GL context to compile its shaders, so build it after init() succeeds.
		// Declared after the Harness in a test, it is also destroyed before it, while the context
		// still exists.
		explicit Painter(gpu::GpuDevice& device) : d(device)
		{
			std::string log;
			// The corner comes from the vertex number alone, with no vertex buffer: bit 0 picks
			// left or right, bit 1 top or bottom. Vertices 0 to 3 are left-top, right-top,
			// left-bottom and right-bottom.
			vs = gpu::GpuShaderStage::Create(gpu::Stage::Vertex, R"(#version 450 core
layout(std140, binding = 0) uniform Quad { vec4 rect; };
void main() {
	vec2 corner = vec2(gl_VertexID & 1, (gl_VertexID >> 1) & 1);
	gl_Position = vec4(mix(rect.xy, rect.zw, corner), 0.0, 1.0);
})", &log);
			ps = gpu::GpuShaderStage::Create(gpu::Stage::Pixel, R"(#version 450 core
layout(std140, binding = 14) uniform Colour { vec4 colour; };
layout(location = 0) out vec4 result;
void main() { result = colour; })", &log);
			rect = gpu::GpuBuffer::Create(gpu::BufferKind::Uniform, 16);
			colour = gpu::GpuBuffer::Create(gpu::BufferKind::Uniform, 16);
		}
		// A triangle (three corners of the rectangle) when `triangle`, else the rectangle as two triangles.
		void draw(float left, float top, float right, float bottom, const float rgba[4], bool triangle = false)
		{
			const float r[4] = { left, top, right, bottom };
			rect->write(0, r, 16, gpu::WriteMode::Discard);
			colour->write(0, rgba, 16, gpu::WriteMode::Discard);
			d.setBlendState(gpu::Preset::Blend[1]);
			// The two halves of the rectangle wind in opposite directions, so this state must not
			// cull either side, or half of the marker would vanish.
			d.setRasterizerState(gpu::Preset::Raster[2]);
			d.setDepthStencilState(gpu::Preset::DepthStencil[0]);
			d.setVertexStage(vs.get());
			d.setPixelStage(ps.get());
			d.setLayout(nullptr);
			d.setUniformBuffer(gpu::Stage::Vertex, 0, rect.get());
			d.setUniformBuffer(gpu::Stage::Pixel, 0, colour.get());
			d.draw(triangle ? 3 : 3, 0);
			// Starting at vertex 1 gives right-top, left-bottom, right-bottom: the other half,
			// sharing the diagonal with the first triangle.
			if (!triangle) d.draw(3, 1);
		}
		gpu::GpuDevice& d;
		std::unique_ptr<gpu::GpuShaderStage> vs, ps;
		std::unique_ptr<gpu::GpuBuffer> rect, colour;
	};
}

// Table-driven: each row gets its own harness, breaks or configures one step, then checks the
// result of init(), the order of the log lines, the message box and the GL error count.
TEST(D3D11GLTest, DeviceCreationLogsItsStepsAndFailsWhereEachStepFails)
{
	struct Row
	{
		const char* name;
		// Runs between the harness's construction and init(). The harness's destructor undoes the
		// hooks it installs.
		std::function<void()> arrange;
		std::string config;
		const char* options;
		bool ok;
		std::vector<String> lines;   // in order, from the first
		bool warpBox;
	};
	const String adapters = u"1 個のグラフィックスアダプターを検出しました。";
	const String byDefault = u"デフォルトのグラフィックスアダプターのグラフィックスデバイスを作成します。";
	const String warp = u"Direct3D 11 driver type: WARP (feature level: 11_0)";
	const String failed = u"D3D11 デバイスの作成に失敗しました。";
	// An adapter that is chosen but fails is not the end: the row with index 0 logs the failure,
	// goes on to the default adapter and still succeeds. Index 1 lies past the single adapter
	// found, so that row logs the same lines as one with no choice.
	const std::vector<Row> rows = {
		{ "llvmpipe is WARP", [] {}, "", nullptr, true,
			{ u"d3d11.dll をロードしました。", adapters, byDefault, warp }, true },
		{ "d3d11.dll hidden", [] { plat::Module::Hide(u"d3d11.dll"); }, "", nullptr, false,
			{ u"d3d11.dll が見つかりませんでした。" }, false },
		{ "entry point missing", [] { plat::Module::OverrideSymbol(u"d3d11.dll", "D3D11CreateDevice", nullptr); }, "", nullptr, false,
			{ u"d3d11.dll をロードしました。", u"D3D11CreateDevice が見つかりませんでした。" }, false },
		{ "dxgi.dll hidden", [] { plat::Module::Hide(u"dxgi.dll"); }, "", nullptr, false,
			{ u"d3d11.dll をロードしました。", u"dxgi.dll のロードに失敗", u"failed : adapterSelector.init()" }, false },
		{ "factory missing", [] { plat::Module::OverrideSymbol(u"dxgi.dll", "CreateDXGIFactory1", nullptr); }, "", nullptr, false,
			{ u"d3d11.dll をロードしました。", u"CreateDXGIFactory1 のロードに失敗", u"failed : adapterSelector.init()" }, false },
		{ "WARP forced", [] {}, "[D3D11]\r\neDriverType = WARP", nullptr, true,
			{ u"d3d11.dll をロードしました。", u"D3D_DRIVER_TYPE_WARP デバイスの作成を試みます。", adapters, byDefault, warp }, true },
		{ "both WARP attempts fail", [] {}, "", "fail=4", false, { u"d3d11.dll をロードしました。", adapters, byDefault, failed }, false },
		{ "uniform blocks too small", [] {}, "", "ubo=16384", false, { u"d3d11.dll をロードしました。", adapters, byDefault, failed }, false },
		{ "adapter chosen", [] {}, "[D3D11]\r\nuAdapterIndex = 0", nullptr, true,
			{ u"d3d11.dll をロードしました。", adapters, u"ユーザによって指定されたグラフィックスアダプター: [0]",
				u"グラフィックスアダプター [0] のグラフィックスデバイスを作成します。",
				u"グラフィックスアダプター [0] のグラフィックスデバイス作成に失敗しました。", byDefault, warp }, true },
		{ "adapter index past the list", [] {}, "[D3D11]\r\nuAdapterIndex = 1", nullptr, true,
			{ u"d3d11.dll をロードしました。", adapters, byDefault, warp }, true },
		{ "texture manager fails", [] {}, "", "manager=3", false,
			{ u"d3d11.dll をロードしました。", adapters, byDefault, warp, u"Texture マネージャーの初期化に失敗しました。" }, true },
	};
	for (const Row& row : rows)
	{
		SCOPED_TRACE(row.name);
		// The environment belongs to the process, so each row either sets or clears the variable.
		// A row without options would otherwise inherit those of the row before it.
		if (row.options) setenv("KELVO_GRAPHICS_TEST", row.options, 1);
		else unsetenv("KELVO_GRAPHICS_TEST");
		Harness h(row.config);
		row.arrange();
		EXPECT_EQ(h.init(), row.ok);
		// Every line of the row appears, in the row's order, among the graphics lines.
		std::vector<String> got = LinesFrom(h.log, row.lines.front());
		// Index of the next expected line. Other lines in between are skipped, but the order must
		// hold: if the second of five is missing, this stays at 1 however many later ones appear,
		// and the message below names the second.
		size_t at = 0;
		for (const String& line : got)
		{
			if (at < row.lines.size() && line == row.lines[at]) ++at;
		}
		EXPECT_EQ(at, row.lines.size()) << "missing: " << (at < row.lines.size() ? ToUTF8(row.lines[at]) : "");
		// The box depends on the device, not on the final result: the texture manager row fails
		// and still shows it, because the WARP device had already been created.
		EXPECT_EQ(h.boxes().size(), row.warpBox ? 1u : 0u);
		if (row.warpBox && !h.boxes().empty())
		{
			EXPECT_EQ(h.boxes()[0], kWarpBox);
		}
		if (row.name == std::string("uniform blocks too small") || row.name == std::string("adapter index past the list"))
		{
			// The ordered search above ignores extra lines, so it cannot prove that one is absent.
			// The rejected index needs this check of its own.
			EXPECT_FALSE(h.log.contains(LogLevel::Info, u"ユーザによって指定されたグラフィックスアダプター: [1]"));
		}
		EXPECT_EQ(h.glErrors(), 0u);
	}
	unsetenv("KELVO_GRAPHICS_TEST");
}

TEST(D3D11GLTest, TheTargetSetHasItsFormatsSizesSamplesAndClearValues)
{
	for (const int32_t forced : { 0, 4 })
	{
		SCOPED_TRACE(forced);
		if (forced) setenv("KELVO_GRAPHICS_TEST", "samples=4", 1);
		else unsetenv("KELVO_GRAPHICS_TEST");
		Harness h("", { 40, 30 });
		ASSERT_TRUE(h.init());
		const auto* t = h.graphics->targets();
		ASSERT_TRUE(t);
		const int32_t samples = forced ? 4 : 1;   // WARP takes one sample unless a test forces four
		EXPECT_EQ(h.graphics->multisample().count, samples);
		// Only the main colour and its depth buffer follow the sample count. Every other target
		// stays at one sample in both passes of the loop.
		const struct { const gpu::GpuTexture* texture; PixelFormat format; int32_t samples; } expected[] = {
			{ t->back.get(), PixelFormat::RGBA8, 1 }, { t->main.get(), PixelFormat::RGBA8, samples },
			{ t->sceneColour.get(), PixelFormat::RGBA8_SRGB, 1 }, { t->albedo.get(), PixelFormat::RGBA8_SRGB, 1 },
			{ t->sceneDepth.get(), PixelFormat::R32F, 1 }, { t->normal.get(), PixelFormat::RGB10A2, 1 },
			{ t->light.get(), PixelFormat::RGBA16F, 1 }, { t->mainDepth.get(), PixelFormat::D24S8, samples },
			{ t->sceneDepthBuffer.get(), PixelFormat::D32FS8X24, 1 },
		};
		for (const auto& e : expected)
		{
			EXPECT_EQ(e.texture->desc().format, e.format);
			EXPECT_EQ(e.texture->desc().samples, e.samples);
			EXPECT_EQ(e.texture->desc().width, 40);
			EXPECT_EQ(e.texture->desc().height, 30);
		}
		h.graphics->setBackground(ColorF(Color(11, 22, 33, 255)));
		h.graphics->clear();
		EXPECT_EQ(t->backTarget->readPixels()(39, 29), Color(11, 22, 33, 255));
		EXPECT_EQ(t->sceneColourTarget->readPixels()(0, 0), Color(3, 14, 27, 255));
		// The mask keeps the lowest ten bits, one channel of the packed pixel. 512 is the middle
		// of its 0 to 1023 range: 0.5 x 1023 = 511.5, rounded up.
		EXPECT_EQ(t->geometry->readPacked1010102(2)[0] & 1023u, 512u);
		EXPECT_EQ(t->geometry->readFloats(1, 1)[0], 0.0f);
		EXPECT_EQ(t->lightTarget->readFloats(0, 4)[3], 0.0f);
		EXPECT_EQ(t->geometry->readDepth()[0], 0.0f);
		// The main target reaches the back buffer unchanged (resolved when it has samples).
		const float red[4] = { 1, 0, 0, 1 };
		// clear() has already given the back buffer the background colour. Painting it red first
		// means the check below can only pass if renderFrame() really wrote the pixel.
		h.graphics->getContext()->clearColour(*t->backTarget, 0, red);
		ASSERT_TRUE(h.graphics->renderFrame());
		EXPECT_EQ(t->backTarget->readPixels()(20, 15), Color(11, 22, 33, 255));
		EXPECT_EQ(h.glErrors(), 0u);
	}
	unsetenv("KELVO_GRAPHICS_TEST");
}

TEST(D3D11GLTest, ClientSizesFromOnePixelToTheDriverLimit)
{
	Harness h("", { 1, 1 });
	ASSERT_TRUE(h.init());
	EXPECT_EQ(h.graphics->targets()->light->desc().width, 4);    // the light target keeps 4 x 4
	EXPECT_EQ(h.graphics->targets()->light->desc().height, 4);
	// The percentage applies to the area, so each side scales by its square root: 25 gives 0.5,
	// and 64 becomes 32. The render size stays at 64, as only the light target shrinks.
	h.graphics->setSceneResolution(25);
	EXPECT_TRUE(h.graphics->resizeBuffers(64, 48));
	EXPECT_EQ(h.graphics->targets()->light->desc().width, 32);
	EXPECT_EQ(h.graphics->getRenderSize().width, 64);
	// Comparing the pointers shows that the target set was not rebuilt, which equal sizes alone
	// would not.
	const auto* before = h.graphics->targets();
	EXPECT_TRUE(h.graphics->resizeBuffers(64, 48));               // the same size changes nothing
	EXPECT_EQ(h.graphics->targets(), before);
	const int32_t limit = h.graphics->record().device->caps().maxTextureSize;
	// Emptied so that the failure lines checked below can only come from the oversized resize.
	h.log.clear();
	EXPECT_FALSE(h.graphics->resizeBuffers(limit + 1, 16));
	EXPECT_TRUE(h.log.contains(LogLevel::Fail, u"Core11SwapChain::resizeTarget() : m_swapChain->ResizeBuffers() failed."));
	EXPECT_TRUE(h.log.contains(LogLevel::Fail, u"スワップチェーンからのバックバッファ取得に失敗しました。"));
	// After a failed resize no frame can be drawn, but the service is not lost: the next resize to
	// a valid size makes it work again.
	EXPECT_FALSE(h.graphics->renderFrame());
	EXPECT_TRUE(h.graphics->resizeBuffers(8, 8));
	EXPECT_TRUE(h.graphics->renderFrame());
	EXPECT_EQ(h.glErrors(), 0u);
}

TEST(D3D11GLTest, RenderHooksSeeTheCompositionOrderAndItsTargets)
{
	Harness h;
	ASSERT_TRUE(h.init());
	const auto* t = h.graphics->targets();
	std::vector<std::pair<int32_t, GLint>> seen;
	for (int32_t stage = 0; stage < 4; ++stage)
	{
		// Each hook gets its own number, 100 to 103, and notes the framebuffer bound at that
		// moment. One list then holds both the order of the calls and the target of each.
		h.graphics->setRenderHook([&seen](int32_t value) {
			GLint framebuffer = 0;
			glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
			seen.push_back({ value, framebuffer });
		}, stage, 100 + stage);
	}
	ASSERT_TRUE(h.graphics->renderFrame());
	const std::vector<std::pair<int32_t, GLint>> expected = {
		{ 100, static_cast<GLint>(t->geometry->framebuffer()) },
		{ 101, static_cast<GLint>(t->sceneColourTarget->framebuffer()) },
		{ 102, static_cast<GLint>(t->mainTarget->framebuffer()) },
		{ 103, static_cast<GLint>(t->mainWithDepth->framebuffer()) },
	};
	// Comparing the whole list also catches a hook that is called twice or not at all.
	EXPECT_EQ(seen, expected);
	EXPECT_EQ(h.glErrors(), 0u);
}

TEST(D3D11GLTest, TheForcedFourSampleResolveEqualsTheDriversBlit)
{
	setenv("KELVO_GRAPHICS_TEST", "samples=4", 1);
	Harness h("", { 32, 32 });
	ASSERT_TRUE(h.init());
	// The targets exist by now, so the variable can go. Clearing it here keeps it from later tests
	// even if an assertion below ends this one early.
	unsetenv("KELVO_GRAPHICS_TEST");
	const auto* t = h.graphics->targets();
	ASSERT_EQ(t->main->desc().samples, 4);
	Painter painter(*h.graphics->getContext());
	const float white[4] = { 1, 1, 1, 1 };
	// Stage 3 draws into the main target before it is resolved. The slanted edge runs from (0.8,
	// 0.9) to (-0.9, -0.7), crossing many pixels partway. The hook holds the painter by reference,
	// so no frame may be rendered once the painter is gone.
	h.graphics->setRenderHook([&](int32_t) { painter.draw(-0.9f, 0.9f, 0.8f, -0.7f, white, true); }, 3, 0);
	h.graphics->clear();
	ASSERT_TRUE(h.graphics->renderFrame());
	const Image resolved = t->backTarget->readPixels();
	auto reference = gpu::GpuTarget::Create({ std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ PixelFormat::RGBA8, 32, 32, 1, 1 })) }, nullptr);
	// A blit from a multisampled to a single-sampled framebuffer makes the driver resolve the
	// samples. GL requires both rectangles to have the same size for that.
	glBlitNamedFramebuffer(t->mainTarget->framebuffer(), reference->framebuffer(), 0, 0, 32, 32, 0, 0, 32, 32, GL_COLOR_BUFFER_BIT, GL_NEAREST);
	const Image blitted = reference->readPixels();
	int partial = 0;
	for (uint32_t y = 0; y < 32; ++y)
	{
		for (uint32_t x = 0; x < 32; ++x)
		{
			EXPECT_EQ(resolved(x, y), blitted(x, y)) << x << "," << y;
			// Red is 11 in the background and 255 in the triangle, so any other value is a mix.
			// With two of four samples covered, the average is (2 x 255 + 2 x 11) / 4 = 133.
			// Without such pixels the two images could agree and prove nothing about the resolve.
			partial += resolved(x, y).r != 11 && resolved(x, y).r != 255;
		}
	}
	EXPECT_GT(partial, 10);   // the slanted edge has partly covered pixels
	EXPECT_EQ(h.glErrors(), 0u);
}

TEST(D3D11GLTest, ScreenshotsCaptureThePresentedFrameOnceWithTheTopRowFirst)
{
	Harness h("", { 16, 8 });
	ASSERT_TRUE(h.init());
	Painter painter(*h.graphics->getContext());
	const float red[4] = { 1, 0, 0, 1 };
	// A marker over the top-left 4 x 2 pixels of the 2D layer.
	h.graphics->setRenderHook([&](int32_t) { painter.draw(-1.0f, 1.0f, -0.5f, 0.5f, red); }, 3, 0);
	h.graphics->clear();
	ASSERT_TRUE(h.graphics->renderFrame());
	h.graphics->requestScreenshot(String(u"first.png"));
	// Replaces the request before it: one present takes one screenshot, under the last name asked
	// for, so first.png is never written.
	h.graphics->requestScreenshot(String(u"shots/second.png"));
	ASSERT_TRUE(h.graphics->present());
	ASSERT_TRUE(h.graphics->hasScreenshot());
	EXPECT_FALSE(std::filesystem::exists("first.png"));
	ASSERT_TRUE(std::filesystem::exists("shots/second.png"));   // the folder is made
	// Taking the image also removes it from the service, so hasScreenshot() is false until another
	// present captures one.
	const Image shot = h.graphics->takeScreenshot();
	EXPECT_FALSE(h.graphics->hasScreenshot());
	EXPECT_EQ(shot(0, 0), Color(255, 0, 0, 255));
	// The last marked pixel: 0.5 of clip space is 4 of 16 columns and 2 of 8 rows. The next two
	// checks look just right of the marker and at the bottom row, which would be red if the image
	// were upside down.
	EXPECT_EQ(shot(3, 1), Color(255, 0, 0, 255));
	EXPECT_EQ(shot(4, 0), Color(11, 22, 33, 255));
	EXPECT_EQ(shot(0, 7), Color(11, 22, 33, 255));
	const Image saved(u"shots/second.png");
	ASSERT_EQ(saved.width(), 16u);
	EXPECT_TRUE(std::equal(saved.data(), saved.data() + 16 * 8, shot.data()));
	// Without a request the next present captures nothing; a folder that cannot be made is logged, the run goes on.
	ASSERT_TRUE(h.graphics->present());
	EXPECT_FALSE(h.graphics->hasScreenshot());
	std::ofstream("blocked") << "a file where a folder should be";
	h.graphics->requestScreenshot(String(u"blocked/shot.png"));
	EXPECT_TRUE(h.graphics->present());
	// Only the file is lost. The captured image is still there to be taken, and present() reported
	// success.
	EXPECT_TRUE(h.graphics->hasScreenshot());
	EXPECT_TRUE(h.log.contains(LogLevel::Fail, u"スクリーンショットの保存に失敗しました: \"blocked/shot.png\""));
	EXPECT_EQ(h.glErrors(), 0u);
}

TEST(D3D11GLTest, DisplayModesGiveTheFullScreenListAndTheModeChange)
{
	Harness h;
	// The 75 Hz mode is left out of the list, which puts the two 59 Hz entries side by side, where
	// they merge. Four modes therefore give two sizes.
	h.desktop.control().setDisplayModes({ { 800, 600, 59 }, { 800, 600, 75 }, { 800, 600, 59 }, { 1024, 768, 60 } });
	ASSERT_TRUE(h.init());
	const auto list = h.graphics->getFullscreenResolutions();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].width, 800);
	EXPECT_EQ(list[1].width, 1024);
	EXPECT_FALSE(h.graphics->changeScreenMode(true, 640, 480));   // no mode of the size: refused, nothing logged
	EXPECT_TRUE(h.graphics->changeScreenMode(true, 800, 600));
	EXPECT_TRUE(h.log.contains(LogLevel::Info, u"解像度を 800x600(Fullscreen) に変更しました。"));
	EXPECT_EQ(h.graphics->getRenderSize().width, 800);
	h.desktop.control().failFullscreen(true);
	// Going back to a window is refused too, since it passes through the same full-screen switch
	// that now fails.
	EXPECT_FALSE(h.graphics->changeScreenMode(false, 1024, 768));
	EXPECT_TRUE(h.log.contains(LogLevel::Fail, u"D3D11SwapChain::changeScreenMode : failed : m_swapChain->SetFullscreenState()"));
	EXPECT_TRUE(h.graphics->renderFrame());                        // the frame goes on at the old size
	EXPECT_EQ(h.glErrors(), 0u);
}
