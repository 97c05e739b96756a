// The graphics service.
// [SECTION] start-up: device, swap chain, targets, managers
// [SECTION] frame: composition, present, clear, screenshots
// [SECTION] sizes and screen modes
// [SECTION] state forwarding
#include "D3D11.hpp"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/Interfaces/IKelvoConfig.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/Interfaces/IKelvoInputLayout.hpp"
#include "Core/Interfaces/IKelvoMesh.hpp"
#include "Core/Interfaces/IKelvoPrimitive.hpp"
#include "Core/Interfaces/IKelvoScene.hpp"
#include "Core/Interfaces/IKelvoShader.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/Interfaces/IKelvoTexture.hpp"
#include "Core/KelvoEngine.hpp"
#include "FullScreenTriangle.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/VirtualKey.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo
{
	using gpu::PixelFormat;

	namespace
	{
		constexpr const char16_t* kWarpText = u"GPU が Direct3D 11 に対応していないため、WARP ドライバーでグラフィックスを処理します。アプリケーションの動作が遅くなる場合があります。";
		const float kBackBufferClear[4] = { 11 / 255.0f, 22 / 255.0f, 33 / 255.0f, 1.0f };
		// The anti-aliasing split: the marking copy writes depth everywhere (test always, write); the preset is tested
		// at depth 0 against the mark (greater-equal, no write).
		constexpr uint64_t kMarkEdges = 0x1181180000080101ull;
		constexpr uint64_t kMarkedOnly = 0x1181180000070001ull;

		std::optional<String> ConfigText(const StringView name)
		{
			const IKelvoConfig* config = KelvoEngine::GetConfig();
			return config ? config->reader().get(name) : std::nullopt;
		}

		String AdapterLine(const gpu::GpuAdapterInfo& adapter)
		{
			// EGL has no memory query: every size is 0 B.
			return FromUTF8(adapter.description) + u" (VRAM " + d3d11::FormatBytes(0) + u" System " +
				d3d11::FormatBytes(0) + u" Shared " + d3d11::FormatBytes(0) + u")";
		}

		String DefaultScreenshotPath(const String& startDirectory)
		{
			const auto now = std::chrono::system_clock::now();
			const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
			const int millisecond = static_cast<int>(
				std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
			std::tm local{};
			localtime_r(&seconds, &local);
			return startDirectory + u"/Screenshot/" + d3d11::ScreenshotFileName(local.tm_year + 1900, local.tm_mon + 1,
				local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millisecond);
		}

		void ToFloats(const ColorF& c, float out[4], bool srgb)
		{
			const double rgb[3] = { c.r, c.g, c.b };
			for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(srgb ? std::pow(std::max(rgb[i], 0.0), 2.2) : rgb[i]);
			out[3] = static_cast<float>(c.a);
		}

		// Releases the context on the thread that made it current when that thread ends, so the window thread can
		// take it back at shutdown.
		struct ThreadRelease
		{
			std::weak_ptr<gpu::GpuContextProvider> provider;
			~ThreadRelease()
			{
				if (auto p = provider.lock())
				{
					p->release();
					gpu::GpuDevice::ThreadReleased();
				}
			}
		};
		thread_local ThreadRelease t_release;
	}

	CD3D11::CD3D11()
	{
		std::error_code error;
		m_startDirectory = FromUTF8(std::filesystem::current_path(error).string());
		std::replace(m_startDirectory.begin(), m_startDirectory.end(), u'\\', u'/');
	}

	CD3D11::~CD3D11()
	{
		if (!m_record.provider) return;
		// Whichever thread drew last, the context is taken here if it can be (see ensureCurrent).
		if (m_record.provider->makeCurrent()) m_record.device->adoptThread();
		m_presenter.reset();
		m_targets.reset();
		if (auto* fst = dynamic_cast<CFullScreenTriangle*>(KelvoEngine::GetFullScreenTriangle())) fst->init(nullptr);
		m_record.device.reset();
		m_record.provider->release();
		t_release.provider.reset();
		m_record.provider.reset();
	}

	// [SECTION] start-up: device, swap chain, targets, managers

	bool CD3D11::init(const NativeWindowHandle window, const WindowState* state, const bool windowed)
	{
		m_windowState = state;
		// A window of the SDL desktop has a GL framebuffer; the headless desktop's does not, and drawing goes
		// to an EGL surfaceless context.
		m_windowId = plat::Desktop::Exists() && std::string(plat::Desktop::Get().name()) == "sdl2" ? static_cast<uint32_t>(window) : 0;
		if (!createDevice()) return false;
		m_currentThread = std::this_thread::get_id();
		m_record.device->adoptThread();
		const std::vector<int32_t> colour = m_record.device->sampleCounts(PixelFormat::RGBA8);
		const std::vector<int32_t> depth = m_record.device->sampleCounts(PixelFormat::D24S8);
		m_multisample = d3d11::ChooseMultisample(colour, depth, m_record.hardware, d3d11::Options().samples);
		if (!createSwapChain(windowed)) return false;
		int32_t width = 640, height = 480;
		if (m_record.provider->hasWindow())
		{
			const gpu::GpuSize size = m_record.provider->drawableSize();
			width = size.width;
			height = size.height;
		}
		else if (plat::Desktop::Exists())
		{
			const plat::WindowSnapshot s = plat::Desktop::Get().window().snapshot();
			if (s.exists)
			{
				width = s.clientSize.width;
				height = s.clientSize.height;
			}
		}
		if (!createTargets(width, height)) return false;
		m_background = ColorF(11 / 255.0, 22 / 255.0, 33 / 255.0, 1.0);
		// The state caches live in the device and fill on first use.
		if (!startManagers()) return false;
		// Triangle lists are the only topology the GPU layer draws.
		// The application thread takes the context over at its first call.
		m_record.device->leaveThread();
		m_record.provider->release();
		m_currentThread = {};
		return true;
	}

	bool CD3D11::createDevice()
	{
		d3d11::RegisterModules();
		d3d11::ReadTestOptions();
		if (!m_d3d11.open(u"d3d11.dll"))
		{
			Log::Write(LogLevel::Error, u"d3d11.dll が見つかりませんでした。");
			return false;
		}
		Log::Write(LogLevel::Info, u"d3d11.dll をロードしました。");
		m_createDevice = m_d3d11.symbolAs<d3d11::CreateDeviceFunction>("D3D11CreateDevice");
		if (!m_createDevice)
		{
			Log::Write(LogLevel::Error, u"D3D11CreateDevice が見つかりませんでした。");
			return false;
		}
		m_warpRequested = ConfigText(u"D3D11.eDriverType") == std::optional<String>(u"WARP");
		if (m_warpRequested) Log::Write(LogLevel::Info, u"D3D_DRIVER_TYPE_WARP デバイスの作成を試みます。");

		// Adapter selector.
		d3d11::CreateFactoryFunction factory = nullptr;
		if (!m_dxgi.open(u"dxgi.dll"))
		{
			Log::Write(LogLevel::Fail, u"dxgi.dll のロードに失敗");
		}
		else if (!(factory = m_dxgi.symbolAs<d3d11::CreateFactoryFunction>("CreateDXGIFactory1")))
		{
			Log::Write(LogLevel::Fail, u"CreateDXGIFactory1 のロードに失敗");
		}
		if (!factory)
		{
			Log::Write(LogLevel::Fail, u"failed : adapterSelector.init()");
			return false;
		}
		std::vector<gpu::GpuAdapterInfo> adapters;
		if (!factory(adapters))
		{
			Log::Write(LogLevel::Fail, u"failed : CreateDXGIFactory1()");
			adapters.clear();
		}
		// Sorted by video memory, largest first: EGL reports none, so the driver's order stays.
		m_record.adapters = adapters;
		if (!adapters.empty())
		{
			Log::Write(LogLevel::Info, ToString(static_cast<int64_t>(adapters.size())) + u" 個のグラフィックスアダプターを検出しました。");
			for (size_t i = 0; i < adapters.size(); ++i)
			{
				String line(u"[");
				line += ToString(static_cast<int64_t>(i));
				line += u"] ";
				line += AdapterLine(adapters[i]);
				Log::Write(LogLevel::Info, line);
			}
		}
		int32_t selected = -1;
		if (const auto text = ConfigText(u"D3D11.uAdapterIndex"))
		{
			const auto index = ConfigValue::ToInt(*text);
			if (index && *index >= 0 && static_cast<size_t>(*index) < adapters.size())
			{
				selected = *index;
				Log::Write(LogLevel::Info, u"ユーザによって指定されたグラフィックスアダプター: [" + ToString(selected) + u"]");
			}
		}

		const String hardwareLine = u"Direct3D 11 driver type: Hardware (feature level: 11_0)";
		if (selected >= 0)
		{
			Log::Write(LogLevel::Info, u"グラフィックスアダプター [" + ToString(selected) + u"] のグラフィックスデバイスを作成します。");
			if (!m_warpRequested && (attempt(selected, false) || attempt(selected, false)))
			{
				Log::Write(LogLevel::Info, hardwareLine);
				return true;
			}
			Log::Write(LogLevel::Fail, u"グラフィックスアダプター [0] のグラフィックスデバイス作成に失敗しました。");
		}
		Log::Write(LogLevel::Info, u"デフォルトのグラフィックスアダプターのグラフィックスデバイスを作成します。");
		if (!m_warpRequested && (attempt(-1, false) || attempt(-1, false)))
		{
			Log::Write(LogLevel::Info, hardwareLine);
			return true;
		}
		if (attempt(-1, true) || attempt(-1, true))
		{
			Log::Write(LogLevel::Info, u"Direct3D 11 driver type: WARP (feature level: 11_0)");
			if (plat::Desktop::Exists())
			{
				plat::Desktop::Get().messageBox(kWarpText, u"初期化エラー", plat::MessageBoxStyle::OK);
			}
			return true;
		}
		Log::Write(LogLevel::Error, u"D3D11 デバイスの作成に失敗しました。");
		return false;
	}

	bool CD3D11::attempt(const int32_t adapter, const bool software)
	{
		d3d11::DeviceRequest request;
		request.adapter = adapter;
		request.software = software;
		request.windowId = m_windowId;
		const bool ok = m_createDevice(m_record, request);
		if (ok) t_release.provider = m_record.provider;
		return ok;
	}

	bool CD3D11::createSwapChain(const bool windowed)
	{
		// The adapter in use: the EGL device the context was made on, or the one the window's renderer names.
		gpu::GpuAdapterInfo used{ m_record.device->caps().renderer, false };
		if (!m_record.provider->hasWindow() && m_record.contextAdapter >= 0 &&
			static_cast<size_t>(m_record.contextAdapter) < m_record.adapters.size())
		{
			used = m_record.adapters[static_cast<size_t>(m_record.contextAdapter)];
		}
		Log::Write(LogLevel::Info, u"使用するグラフィックスアダプター: " + AdapterLine(used));

		m_modes.clear();
		std::vector<plat::DisplayMode> modes;
		if (plat::Desktop::Exists()) modes = plat::Desktop::Get().displayModes();
		if (modes.empty())
		{
			Log::Write(LogLevel::Fail, u"failed: EnumOutputs");
		}
		for (const auto& m : modes)
		{
			// Whole hertz, and no scaling information: unspecified.
			m_modes.push_back({ m.width, m.height, static_cast<uint32_t>(std::max(m.refreshHz, 0)), 1, 0 });
		}
		if (!windowed && plat::Desktop::Exists())
		{
			plat::Desktop::Get().window().confinePointer(true);
		}
		m_presenter = std::make_unique<gpu::GpuPresenter>(*m_record.provider);
		if (const auto text = ConfigText(u"Window.bSaveScreenshot"))
		{
			m_saveScreenshot = ConfigValue::ToBool(*text).value_or(false);
		}
		return true;
	}

	bool CD3D11::createTargets(const int32_t width, const int32_t height)
	{
		const int32_t limit = m_record.device->caps().maxTextureSize;
		if (width < 1 || height < 1 || width > limit || height > limit)
		{
			// No GL call is made for a size the driver cannot hold.
			Log::Write(LogLevel::Fail, u"スワップチェーンからのバックバッファ取得に失敗しました。");
			return false;
		}
		auto t = std::make_unique<Targets>();
		const auto make = [&](PixelFormat format, int32_t w, int32_t h, int32_t samples = 1) {
			return std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ format, w, h, 1, samples }));
		};
		t->back = make(PixelFormat::RGBA8, width, height);
		if (t->back) t->backTarget = gpu::GpuTarget::Create({ t->back }, nullptr);
		if (!t->backTarget)
		{
			Log::Write(LogLevel::Fail, u"スワップチェーンからのバックバッファ取得に失敗しました。");
			return false;
		}
		const int32_t samples = m_multisample.count;
		const d3d11::Size light = d3d11::SceneResolutionSize(width, height, m_scenePercent);
		t->lightSize = { light.width, light.height };
		t->main = make(PixelFormat::RGBA8, width, height, samples);
		t->sceneColour = make(PixelFormat::RGBA8_SRGB, width, height);
		t->albedo = make(PixelFormat::RGBA8_SRGB, width, height);
		t->sceneDepth = make(PixelFormat::R32F, width, height);
		t->normal = make(PixelFormat::RGB10A2, width, height);
		t->light = make(PixelFormat::RGBA16F, light.width, light.height);
		if (!t->main || !t->sceneColour || !t->albedo || !t->sceneDepth || !t->normal || !t->light)
		{
			Log::Write(LogLevel::Fail, u"レンダリングターゲットビューの作成に失敗しました。");
			return false;
		}
		t->mainDepth = make(PixelFormat::D24S8, width, height, samples);
		t->sceneDepthBuffer = make(PixelFormat::D32FS8X24, width, height);
		if (!t->mainDepth || !t->sceneDepthBuffer)
		{
			Log::Write(LogLevel::Fail, u"深度ステンシルテクスチャの作成に失敗しました。");
			return false;
		}
		t->mainTarget = gpu::GpuTarget::Create({ t->main }, nullptr);
		t->lightTarget = gpu::GpuTarget::Create({ t->light }, nullptr);
		if (!t->mainTarget || !t->lightTarget)
		{
			Log::Write(LogLevel::Fail, u"レンダリングターゲットビューの作成に失敗しました。");
			return false;
		}
		t->mainWithDepth = gpu::GpuTarget::Create({ t->main }, t->mainDepth);
		t->sceneColourTarget = gpu::GpuTarget::Create({ t->sceneColour }, t->sceneDepthBuffer);
		t->geometry = gpu::GpuTarget::Create({ t->albedo, t->sceneDepth, t->normal }, t->sceneDepthBuffer);
		t->geometryAlbedo = gpu::GpuTarget::Create({ t->albedo }, t->sceneDepthBuffer);
		if (!t->mainWithDepth || !t->sceneColourTarget || !t->geometry || !t->geometryAlbedo)
		{
			Log::Write(LogLevel::Fail, u"深度ステンシルビューの作成に失敗しました。");
			return false;
		}
		// Without it the anti-aliasing runs over every pixel, as it must on a multisampled main target.
		if (samples == 1) t->mainOverSceneDepth = gpu::GpuTarget::Create({ t->main }, t->sceneDepthBuffer);
		m_targets = std::move(t);
		m_width = width;
		m_height = height;
		m_record.device->setViewport(0, 0, width, height);
		return true;
	}

	void CD3D11::releaseTargets()
	{
		if (!m_targets) return;
		gpu::GpuDevice& d = *m_record.device;
		d.setTarget(nullptr);
		bindInputs(nullptr, nullptr);
		m_targets.reset();
		m_lastFrameKeyValid = false;
	}

	bool CD3D11::startManagers()
	{
		gpu::GpuDevice* device = m_record.device.get();
		const int32_t failing = d3d11::Options().failManager;
		struct Manager
		{
			std::function<bool()> start;
			const char16_t* failure;
		};
		const Manager managers[] = {
			{ [&] { return KelvoEngine::GetShader()->init(device); }, u"Shader マネージャーの初期化に失敗しました。" },
			{ [&] { return KelvoEngine::GetInputLayout()->init(device); }, u"InputLayout マネージャーの初期化に失敗しました。" },
			{ [&] { return KelvoEngine::GetTexture()->init(device); }, u"Texture マネージャーの初期化に失敗しました。" },
			{ [&] { return KelvoEngine::GetSprite()->init(device); }, u"Sprite マネージャーの初期化に失敗しました。" },
			{ [&] {
				auto* fst = KelvoEngine::GetFullScreenTriangle();
				if (auto* own = dynamic_cast<CFullScreenTriangle*>(fst)) own->setSampleCount(m_multisample.count);
				return fst->init(device);
			}, u"エフェクトマネージャーの初期化に失敗しました。" },
			{ [&] { return KelvoEngine::GetMesh()->init(device); }, u"Mesh マネージャーの初期化に失敗しました。" },
			{ [&] { return KelvoEngine::GetPrimitive()->init(device); }, u"Primitive マネージャーの初期化に失敗しました。" },
			{ [&] { return KelvoEngine::GetScene()->init(device, m_windowState); }, u"シーンマネージャーの初期化に失敗しました。" },
		};
		for (size_t i = 0; i < std::size(managers); ++i)
		{
			const bool started = failing != static_cast<int32_t>(i + 1) && managers[i].start();
			if (!started)
			{
				Log::Write(LogLevel::Fail, managers[i].failure);
				return false;
			}
		}
		return true;
	}

	void CD3D11::ensureCurrent()
	{
		if (!m_record.provider || m_currentThread == std::this_thread::get_id()) return;
		// At shutdown the window may be gone: the context cannot be made current, and the objects then leave
		// their names to the context's destruction.
		if (!m_record.provider->makeCurrent()) return;
		m_record.device->adoptThread();
		t_release.provider = m_record.provider;
		m_currentThread = std::this_thread::get_id();
	}

	// [SECTION] frame: composition, present, clear, screenshots

	void CD3D11::bindInputs(const gpu::GpuTexture* slot0, const gpu::GpuTexture* slot1, const bool raw0)
	{
		// sRGB targets are read through their plain view: the shaders decode the stored bytes themselves, exactly.
		m_record.device->setTexture(gpu::Stage::Pixel, 0, slot0, raw0 || (slot0 && slot0->isSrgb()));
		m_record.device->setTexture(gpu::Stage::Pixel, 1, slot1, slot1 && slot1->isSrgb());
	}

	void CD3D11::runHook(const int32_t stage)
	{
		const Hook& hook = m_hooks[static_cast<size_t>(stage)];
		if (hook.callback) hook.callback(hook.value);
	}

	bool CD3D11::renderFrame()
	{
		if (!m_targets) return false;
		ensureCurrent();
		gpu::GpuDevice& d = *m_record.device;
		Targets& t = *m_targets;
		IKelvoScene* scene = KelvoEngine::GetScene();
		IKelvoFullScreenTriangle* fst = KelvoEngine::GetFullScreenTriangle();
		const bool hooks = std::any_of(m_hooks.begin(), m_hooks.end(), [](const Hook& h) { return static_cast<bool>(h.callback); });
		bool deferred = hooks || (scene && scene->hasDeferredWork());
		bool forward = hooks || (scene && scene->hasForwardWork());
		auto* own = dynamic_cast<CFullScreenTriangle*>(fst);
		d.setViewport(0, 0, m_width, m_height);
		// A frame whose passes would read what the last 3D frame's read takes that frame's picture. The anti-aliasing
		// copy writes every pixel of the main target, so the picture does not depend on what main held before.
		const bool keyed = m_frameReuse && (deferred || forward) && !hooks && !m_overlayDrawn && scene &&
			t.main->desc().samples == 1;
		m_overlayDrawn = false;
		if (keyed)
		{
			m_frameKey.clear();
			for (const int32_t v : { m_width, m_height, m_scenePercent }) AppendToFrameKey(m_frameKey, v);
			for (const double v : { m_background.r, m_background.g, m_background.b, m_background.a }) AppendToFrameKey(m_frameKey, v);
			scene->appendFrameKey(m_frameKey);
			if (m_lastFrameKeyValid && t.lastScene && m_frameKey == m_lastFrameKey && d.copyTexture(*t.lastScene, *t.main))
			{
				scene->discardFrame();
				++m_reusedFrames;
				deferred = forward = false;
			}
			else
			{
				m_lastFrameKeyValid = false;
			}
		}
		else
		{
			m_lastFrameKeyValid = false;
		}
		const bool drawn = deferred || forward;
		if (deferred)
		{
			// With a uniform light nothing reads the view depth and normal targets this frame: they keep their clear
			// and the geometry pass stores albedo alone.
			float uniform[4];
			const bool uniformLight = scene && scene->uniformLight(uniform);
			d.setTarget(uniformLight ? t.geometryAlbedo.get() : t.geometry.get());
			if (scene) scene->renderGeometry();
			// A hook sees the whole geometry target, as every frame binds it.
			if (uniformLight && m_hooks[0].callback) d.setTarget(t.geometry.get());
			runHook(0);
			d.setTarget(t.lightTarget.get());
			if (uniformLight)
			{
				// The same value in every pixel: a clear writes it (the target's conversion, as the pass's store).
				d.clearColour(*t.lightTarget, 0, uniform);
			}
			else
			{
				bindInputs(t.sceneDepth.get(), t.normal.get());
				if (scene) scene->renderLighting();
				d.setViewport(0, 0, t.lightSize.width, t.lightSize.height);
				if (own) own->setLightFiltered(t.lightSize.width != m_width || t.lightSize.height != m_height);
				fst->draw(2);
				d.setViewport(0, 0, m_width, m_height);
			}
			d.setTarget(t.sceneColourTarget.get());
			bindInputs(t.albedo.get(), t.light.get());
			if (scene) scene->renderComposition();
			if (own) own->setUniformLight(uniformLight);
			fst->draw(m_scenePercent < 100 ? 4 : 3);
		}
		if (forward)
		{
			d.setTarget(t.sceneColourTarget.get());
			if (scene) scene->renderForward();
			runHook(1);
		}
		if (drawn)
		{
			bindInputs(t.sceneColour.get(), nullptr);
			IKelvoShader* shaders = KelvoEngine::GetShader();
			if (scene && scene->getAntiAliasing() != AntiAliasing::None && t.mainOverSceneDepth && own && shaders)
			{
				// Split: the copy of every pixel marks in the scene depth buffer (no longer needed this frame) the
				// pixels with an edge; the preset then runs on those alone, depth-tested.
				d.setTarget(t.mainOverSceneDepth.get());
				static const String vertex = u"FullScreenTriangle", marking = u"FXAA_Edges";
				shaders->setVertexShader(vertex);
				shaders->setPixelShader(marking);
				own->draw(5, kMarkEdges);
				scene->renderAntiAliasing();
				own->draw(5, kMarkedOnly);
				d.setTarget(t.mainTarget.get());   // what a hook after anti-aliasing draws into
			}
			else
			{
				d.setTarget(t.mainTarget.get());
				if (scene) scene->renderAntiAliasing();
				fst->draw(5);
			}
			runHook(2);
		}
		if (keyed && drawn)
		{
			if (!t.lastScene) t.lastScene = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create(t.main->desc()));
			if (t.lastScene && d.copyTexture(*t.main, *t.lastScene))
			{
				std::swap(m_frameKey, m_lastFrameKey);
				m_lastFrameKeyValid = true;
			}
		}
		d.setTarget(t.mainWithDepth.get());
		if (IKelvoSprite* sprite = KelvoEngine::GetSprite()) sprite->flush();
		runHook(3);
		d.setTarget(t.backTarget.get());
		// A main target of one sample is copied as it is; several are resolved by the copy pass.
		if (!d.copyTexture(*t.main, *t.back))
		{
			bindInputs(t.main.get(), nullptr);
			fst->draw(0);
		}
		return true;
	}

	bool CD3D11::drawOverlayBeneath()
	{
		IKelvoSprite* sprite = KelvoEngine::GetSprite();
		if (!m_targets || !sprite || sprite->isEmpty()) return true;
		ensureCurrent();
		gpu::GpuDevice& d = *m_record.device;
		Targets& t = *m_targets;
		d.setTarget(t.mainWithDepth.get());
		sprite->flush();
		m_overlayDrawn = true;
		d.setTarget(t.sceneColourTarget.get());
		bindInputs(t.main.get(), nullptr);
		KelvoEngine::GetFullScreenTriangle()->draw(1);
		float colour[4];
		ToFloats(m_background, colour, false);
		d.clearColour(*t.mainTarget, 0, colour);
		d.clearDepthStencil(*t.mainWithDepth, 0.0f, 0);
		return true;
	}

	bool CD3D11::present()
	{
		if (!m_targets) return false;
		ensureCurrent();
		if (m_presenter->present(*m_targets->backTarget) == gpu::PresentResult::Failed)
		{
			Log::Write(LogLevel::Error, u"D3D11SwapChain::present() : m_swapChain->Present() Failed");
			return false;
		}
		m_screenshotReady = false;
		if (m_saveScreenshot && printScreenPressed()) requestScreenshot(String());
		if (m_screenshotRequest)
		{
			const std::optional<String> path = *m_screenshotRequest;
			m_screenshotRequest.reset();
			capture();
			if (m_screenshotReady && path)
			{
				const String file = path->empty() ? DefaultScreenshotPath(m_startDirectory) : *path;
				// The folder is made when missing; a file that cannot be written is logged and the run goes on.
				const String folder = FileSystem::ParentPath(file);
				if (!folder.empty() && !FileSystem::IsDirectory(folder)) FileSystem::CreateDirectories(folder);
				if (!m_screenshot.save(file))
				{
					Log::Write(LogLevel::Fail, u"スクリーンショットの保存に失敗しました: \"" + file + u"\"");
				}
			}
		}
		return true;
	}

	void CD3D11::capture()
	{
		m_screenshot = m_presenter->capture(*m_targets->backTarget);
		m_screenshotReady = !m_screenshot.isEmpty();
	}

	void CD3D11::requestScreenshot(const std::optional<String>& path)
	{
		m_screenshotRequest = path;
	}

	Image CD3D11::takeScreenshot()
	{
		m_screenshotReady = false;
		return m_screenshot;
	}

	bool CD3D11::printScreenPressed() const
	{
		const IKelvoInput* input = KelvoEngine::GetInput();
		if (!input) return false;
		const KeyboardState& keys = input->getKeyboard();
		return keys.current[plat::vk::PrintScreen] && !keys.previous[plat::vk::PrintScreen];
	}

	void CD3D11::clear()
	{
		if (!m_targets) return;
		ensureCurrent();
		gpu::GpuDevice& d = *m_record.device;
		Targets& t = *m_targets;
		float main[4], scene[4];
		ToFloats(m_background, main, false);
		ToFloats(m_background, scene, true);
		const float zero[4] = { 0, 0, 0, 0 };
		const float normal[4] = { 0.5f, 0.5f, 0.5f, 0.0f };
		d.clearColour(*t.backTarget, 0, kBackBufferClear);
		d.clearColour(*t.mainTarget, 0, main);
		d.clearColour(*t.sceneColourTarget, 0, scene);
		d.clearColour(*t.geometry, 0, zero);
		d.clearColour(*t.geometry, 1, zero);
		d.clearColour(*t.geometry, 2, normal);
		d.clearColour(*t.lightTarget, 0, zero);
		d.clearDepthStencil(*t.mainWithDepth, 0.0f, 0);
		d.clearDepthStencil(*t.geometry, 0.0f, 0);
	}

	void CD3D11::setFrameReuse(const bool on)
	{
		// A frame drawn with reuse off keeps no key, so the first frame after turning it on draws.
		m_frameReuse = on;
	}

	void CD3D11::setBackground(const ColorF& color)
	{
		m_background = color;
	}

	uint64_t CD3D11::targetBytes() const
	{
		if (!m_targets) return 0;
		const Targets& t = *m_targets;
		uint64_t total = 0;
		for (const auto* texture : { t.back.get(), t.main.get(), t.mainDepth.get(), t.sceneColour.get(), t.albedo.get(),
			t.sceneDepth.get(), t.normal.get(), t.light.get(), t.sceneDepthBuffer.get(), t.lastScene.get() })
		{
			total += texture ? texture->byteSize() : 0;
		}
		return total;
	}

	// [SECTION] sizes and screen modes

	bool CD3D11::resizeBuffers(const int32_t width, const int32_t height)
	{
		if (width == m_width && height == m_height && m_targets) return true;
		if (!m_record.device)
		{
			// Not started: there is nothing to resize yet.
			m_width = width;
			m_height = height;
			return true;
		}
		ensureCurrent();
		releaseTargets();
		// The window's framebuffer follows the window by itself; only the engine's targets are remade.
		const int32_t limit = m_record.device->caps().maxTextureSize;
		if (width < 1 || height < 1 || width > limit || height > limit)
		{
			Log::Write(LogLevel::Fail, u"Core11SwapChain::resizeTarget() : m_swapChain->ResizeBuffers() failed.");
		}
		if (!createTargets(width, height)) return false;
		if (IKelvoScene* scene = KelvoEngine::GetScene()) scene->resize(width, height);
		return true;
	}

	Resolution CD3D11::getRenderSize() const
	{
		return { m_width, m_height };
	}

	const std::vector<d3d11::DisplayMode>& CD3D11::modes()
	{
		if (!m_record.device)
		{
			// Not started: the desktop's list as it is now (read on the window thread).
			std::vector<plat::DisplayMode> list;
			plat::WindowThreadCalls::run([&] { list = plat::Desktop::Get().displayModes(); });
			m_modes.clear();
			for (const auto& m : list) m_modes.push_back({ m.width, m.height, static_cast<uint32_t>(std::max(m.refreshHz, 0)), 1, 0 });
		}
		return m_modes;
	}

	std::vector<Resolution> CD3D11::getFullscreenResolutions()
	{
		std::vector<Resolution> list;
		for (const auto& size : d3d11::FullscreenSizes(modes())) list.push_back({ size.width, size.height });
		return list;
	}

	bool CD3D11::changeScreenMode(const bool fullscreen, const int32_t width, const int32_t height)
	{
		if (d3d11::BestMode(modes(), width, height) < 0) return false;
		if (!m_record.device)
		{
			return plat::Desktop::Get().window().setFullscreen(fullscreen, { width, height });
		}
		ensureCurrent();
		const int32_t oldWidth = m_width, oldHeight = m_height;
		releaseTargets();
		if (!plat::Desktop::Get().window().setFullscreen(fullscreen, { width, height }))
		{
			Log::Write(LogLevel::Fail, u"D3D11SwapChain::changeScreenMode : failed : m_swapChain->SetFullscreenState()");
			// The frame goes on at the old size.
			createTargets(oldWidth, oldHeight);
			return false;
		}
		if (!createTargets(width, height)) return false;
		Log::Write(LogLevel::Info, u"解像度を " + ToString(width) + u"x" + ToString(height) +
			(fullscreen ? u"(Fullscreen)" : u"(Windowed)") + u" に変更しました。");
		return true;
	}

	void CD3D11::setSceneResolution(const int32_t percent)
	{
		const int32_t clamped = std::clamp(percent, 1, 100);
		if (clamped == m_scenePercent) return;
		m_scenePercent = clamped;
		if (!m_targets) return;
		// The light accumulation target follows at once.
		ensureCurrent();
		const d3d11::Size light = d3d11::SceneResolutionSize(m_width, m_height, m_scenePercent);
		auto texture = std::shared_ptr<gpu::GpuTexture>(gpu::GpuTexture::Create({ PixelFormat::RGBA16F, light.width, light.height, 1, 1 }));
		auto target = texture ? gpu::GpuTarget::Create({ texture }, nullptr) : nullptr;
		if (!target) return;
		m_record.device->setTarget(nullptr);
		bindInputs(nullptr, nullptr);
		m_targets->light = texture;
		m_targets->lightTarget = std::move(target);
		m_targets->lightSize = { light.width, light.height };
	}

	// [SECTION] state forwarding

	void CD3D11::setBlendState(const uint32_t packed) { ensureCurrent(); m_record.device->setBlendState(packed); }
	void CD3D11::setRasterizerState(const uint64_t packed) { ensureCurrent(); m_record.device->setRasterizerState(packed); }
	void CD3D11::setDepthStencilState(const uint64_t packed) { ensureCurrent(); m_record.device->setDepthStencilState(packed); }
	void CD3D11::setStencilReference(const uint8_t reference) { ensureCurrent(); m_record.device->setStencilReference(reference); }

	void CD3D11::setVSSamplerState(const uint32_t slot, const uint64_t packed)
	{
		if (slot > 3) return;
		ensureCurrent();
		m_record.device->setSampler(gpu::Stage::Vertex, slot, packed);
	}

	void CD3D11::setPSSamplerState(const uint32_t slot, const uint64_t packed)
	{
		if (slot > 3) return;
		ensureCurrent();
		m_record.device->setSampler(gpu::Stage::Pixel, slot, packed);
	}

	void CD3D11::setInputLayout(const uint32_t layout)
	{
		m_inputLayout = layout;
		if (IKelvoInputLayout* layouts = KelvoEngine::GetInputLayout()) layouts->bind(layout);
	}

	gpu::GpuDevice* CD3D11::getContext()
	{
		ensureCurrent();
		return m_record.device.get();
	}

	void CD3D11::setRenderHook(std::function<void(int32_t)> hook, const int32_t stage, const int32_t value)
	{
		if (stage < 0 || stage > 3) return;
		m_hooks[static_cast<size_t>(stage)] = { std::move(hook), value };
	}

	ServicePtr<IKelvoGraphics> KelvoEngine::CreateGraphics()
	{
		return MakeService<CD3D11>{};
	}
}
