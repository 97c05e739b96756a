// Creation and destruction of the services, and the accessors.
#include "KelvoEngine.hpp"
#include <atomic>
#include "Base/Log.hpp"
#include "Core/Addon.hpp"
#include "Core/ApplicationUtility.hpp"
#include "Core/CommandLine.hpp"
#include "Core/Compression.hpp"
#include "Core/Config.hpp"
#include "Core/EngineConfig.hpp"
#include "Core/Logger.hpp"
#include "Core/MediaServices.hpp"
#include "Core/Notifier.hpp"
#include "Core/Profiler.hpp"
#include "Core/SIMD.hpp"
#include "Core/Sound.hpp"
#include "Core/Splash.hpp"
#include "Core/StandIns.hpp"
#include "Core/System.hpp"
#include "Window/Window.hpp"
#include "Platform/Module.hpp"

namespace kvo
{
	namespace
	{
		std::atomic<KelvoEngine*> s_engine{ nullptr };

		const char* const kServiceClassNames[KelvoEngine::kServiceCount] = { "CEngineConfig", "CLogger", "CSystem", "CCommandLine", "CConfig", "CSIMD", "CCompression", "CRandom", "CSplash", "CWindow", "CNotifier", "CMessageBox", "CGDIPlus", "CObjectDetection", "CWave", "CMF", "CMP3", "CFFT", "CInternet", "CWebClient", "CMidi", "CClipboard", "CDragdrop", "CDialog", "CIME", "CProfiler", "CRecorder", "CInput", "CKinectV1", "CKinectV2", "CXAudio28", "CMediaPlayer", "CD3D11", "CShaderD3D11", "CInputLayoutD3D11", "CTextureD3D11", "CSpriteD3D11T", "CFullScreenTriangle", "CFont", "CGUI", "CCursor", "CWebcam", "CAR", "CMeshD3D11", "CPrimitive", "CModel", "CSceneD3D11", "CEffect", "CAsset", "CApplicationUtility", "CAddon" };

		// The 2.8 engine when its module loads (it is built in here, so always), else the COM-created 2.7 one.
		std::unique_ptr<IKelvoSound> ChooseSound()
		{
			plat::Module probe;
			if (probe.open(u"xaudio2_8.dll"))
			{
				probe.close();
				return std::make_unique<CXAudio28>();
			}
			return std::make_unique<CXAudio27>();
		}
	}

	KelvoEngine::KelvoEngine()
	{
		m_engineConfig = std::make_unique<CEngineConfig>();
		m_logger = std::make_unique<CLogger>(*m_engineConfig);
		m_system = std::make_unique<CSystem>();
		m_commandLine = std::make_unique<CCommandLine>();
		m_config = std::make_unique<CConfig>();
		m_sIMD = std::make_unique<CSIMD>();
		m_compression = std::make_unique<CCompression>();
		m_random = std::make_unique<CRandom>();
		m_splash = std::make_unique<CSplash>();
		m_window = std::make_unique<CWindow>();
		m_notifier = std::make_unique<CNotifier>();
		m_messageBox = std::make_unique<CMessageBox>();
		m_gDIPlus = std::make_unique<CGDIPlus>();
		m_objectDetection = std::make_unique<CObjectDetection>();
		m_wave = std::make_unique<CWave>();
		m_mF = std::make_unique<CMF>();
		m_mP3 = std::make_unique<CMP3>();
		m_fFT = std::make_unique<CFFT>();
		m_internet = std::make_unique<CInternet>();
		m_webClient = std::make_unique<CWebClient>();
		m_midi = std::make_unique<CMidi>();
		m_clipboard = std::make_unique<CClipboard>();
		m_dragdrop = std::make_unique<CDragdrop>();
		m_dialog = std::make_unique<CDialog>();
		m_iME = std::make_unique<CIME>();
		m_profiler = std::make_unique<CProfiler>();
		m_recorder = std::make_unique<CRecorder>();
		m_input = std::make_unique<CInput>();
		m_kinectV1 = std::make_unique<CKinectV1>();
		m_kinectV2 = std::make_unique<CKinectV2>();
		m_sound = ChooseSound();
		m_mediaPlayer = std::make_unique<CMediaPlayer>();
		m_graphics = std::make_unique<CD3D11>();
		m_shader = std::make_unique<CShaderD3D11>();
		m_inputLayout = std::make_unique<CInputLayoutD3D11>();
		m_texture = std::make_unique<CTextureD3D11>();
		m_sprite = std::make_unique<CSpriteD3D11T>();
		m_fullScreenTriangle = std::make_unique<CFullScreenTriangle>();
		m_font = std::make_unique<CFont>();
		m_gUI = std::make_unique<CGUI>();
		m_cursor = std::make_unique<CCursor>();
		m_webcam = std::make_unique<CWebcam>();
		m_aR = std::make_unique<CAR>();
		m_mesh = std::make_unique<CMeshD3D11>();
		m_primitive = std::make_unique<CPrimitive>();
		m_model = std::make_unique<CModel>();
		m_scene = std::make_unique<CSceneD3D11>();
		m_effect = std::make_unique<CEffect>();
		m_asset = std::make_unique<CAsset>();
		m_applicationUtility = std::make_unique<CApplicationUtility>();
		m_addon = std::make_unique<CAddon>();
		s_engine.store(this);
	}

	KelvoEngine::~KelvoEngine()
	{
		m_addon.reset();
		m_applicationUtility.reset();
		m_asset.reset();
		m_effect.reset();
		m_scene.reset();
		m_model.reset();
		m_primitive.reset();
		m_mesh.reset();
		m_aR.reset();
		m_webcam.reset();
		m_cursor.reset();
		m_gUI.reset();
		m_font.reset();
		m_fullScreenTriangle.reset();
		m_sprite.reset();
		m_texture.reset();
		m_inputLayout.reset();
		m_shader.reset();
		m_graphics.reset();
		m_mediaPlayer.reset();
		m_sound.reset();
		m_kinectV2.reset();
		m_kinectV1.reset();
		m_input.reset();
		m_recorder.reset();
		m_profiler.reset();
		m_iME.reset();
		m_dialog.reset();
		m_dragdrop.reset();
		m_clipboard.reset();
		m_midi.reset();
		m_webClient.reset();
		m_internet.reset();
		m_fFT.reset();
		m_mP3.reset();
		m_mF.reset();
		m_wave.reset();
		m_objectDetection.reset();
		m_gDIPlus.reset();
		m_messageBox.reset();
		m_notifier.reset();
		m_window.reset();
		m_splash.reset();
		m_random.reset();
		m_compression.reset();
		m_sIMD.reset();
		m_config.reset();
		m_commandLine.reset();
		m_system.reset();
		// Lines after this point go to standard error.
		Log::SetTarget(nullptr);
		m_logger.reset();
		m_engineConfig.reset();
		s_engine.store(nullptr);
	}

	KelvoEngine* KelvoEngine::Get()
	{
		return s_engine.load();
	}

	const char* KelvoEngine::ServiceClassName(const int index)
	{
		return index >= 0 && index < kServiceCount ? kServiceClassNames[index] : "";
	}

	IKelvoEngineConfig* KelvoEngine::GetEngineConfig() { KelvoEngine* e = s_engine.load(); return e ? e->m_engineConfig.get() : nullptr; }
	IKelvoLogger* KelvoEngine::GetLogger() { KelvoEngine* e = s_engine.load(); return e ? e->m_logger.get() : nullptr; }
	IKelvoSystem* KelvoEngine::GetSystem() { KelvoEngine* e = s_engine.load(); return e ? e->m_system.get() : nullptr; }
	IKelvoCommandLine* KelvoEngine::GetCommandLine() { KelvoEngine* e = s_engine.load(); return e ? e->m_commandLine.get() : nullptr; }
	IKelvoConfig* KelvoEngine::GetConfig() { KelvoEngine* e = s_engine.load(); return e ? e->m_config.get() : nullptr; }
	IKelvoSIMD* KelvoEngine::GetSIMD() { KelvoEngine* e = s_engine.load(); return e ? e->m_sIMD.get() : nullptr; }
	IKelvoCompression* KelvoEngine::GetCompression() { KelvoEngine* e = s_engine.load(); return e ? e->m_compression.get() : nullptr; }
	IKelvoRandom* KelvoEngine::GetRandom() { KelvoEngine* e = s_engine.load(); return e ? e->m_random.get() : nullptr; }
	IKelvoSplash* KelvoEngine::GetSplash() { KelvoEngine* e = s_engine.load(); return e ? e->m_splash.get() : nullptr; }
	IKelvoWindow* KelvoEngine::GetWindow() { KelvoEngine* e = s_engine.load(); return e ? e->m_window.get() : nullptr; }
	IKelvoNotifier* KelvoEngine::GetNotifier() { KelvoEngine* e = s_engine.load(); return e ? e->m_notifier.get() : nullptr; }
	IKelvoMessageBox* KelvoEngine::GetMessageBox() { KelvoEngine* e = s_engine.load(); return e ? e->m_messageBox.get() : nullptr; }
	IKelvoGDIPlus* KelvoEngine::GetGDIPlus() { KelvoEngine* e = s_engine.load(); return e ? e->m_gDIPlus.get() : nullptr; }
	IKelvoObjectDetection* KelvoEngine::GetObjectDetection() { KelvoEngine* e = s_engine.load(); return e ? e->m_objectDetection.get() : nullptr; }
	IKelvoWave* KelvoEngine::GetWave() { KelvoEngine* e = s_engine.load(); return e ? e->m_wave.get() : nullptr; }
	IKelvoMF* KelvoEngine::GetMF() { KelvoEngine* e = s_engine.load(); return e ? e->m_mF.get() : nullptr; }
	IKelvoMP3* KelvoEngine::GetMP3() { KelvoEngine* e = s_engine.load(); return e ? e->m_mP3.get() : nullptr; }
	IKelvoFFT* KelvoEngine::GetFFT() { KelvoEngine* e = s_engine.load(); return e ? e->m_fFT.get() : nullptr; }
	IKelvoInternet* KelvoEngine::GetInternet() { KelvoEngine* e = s_engine.load(); return e ? e->m_internet.get() : nullptr; }
	IKelvoWebClient* KelvoEngine::GetWebClient() { KelvoEngine* e = s_engine.load(); return e ? e->m_webClient.get() : nullptr; }
	IKelvoMidi* KelvoEngine::GetMidi() { KelvoEngine* e = s_engine.load(); return e ? e->m_midi.get() : nullptr; }
	IKelvoClipboard* KelvoEngine::GetClipboard() { KelvoEngine* e = s_engine.load(); return e ? e->m_clipboard.get() : nullptr; }
	IKelvoDragdrop* KelvoEngine::GetDragdrop() { KelvoEngine* e = s_engine.load(); return e ? e->m_dragdrop.get() : nullptr; }
	IKelvoDialog* KelvoEngine::GetDialog() { KelvoEngine* e = s_engine.load(); return e ? e->m_dialog.get() : nullptr; }
	IKelvoIME* KelvoEngine::GetIME() { KelvoEngine* e = s_engine.load(); return e ? e->m_iME.get() : nullptr; }
	IKelvoProfiler* KelvoEngine::GetProfiler() { KelvoEngine* e = s_engine.load(); return e ? e->m_profiler.get() : nullptr; }
	IKelvoRecorder* KelvoEngine::GetRecorder() { KelvoEngine* e = s_engine.load(); return e ? e->m_recorder.get() : nullptr; }
	IKelvoInput* KelvoEngine::GetInput() { KelvoEngine* e = s_engine.load(); return e ? e->m_input.get() : nullptr; }
	IKelvoKinectV1* KelvoEngine::GetKinectV1() { KelvoEngine* e = s_engine.load(); return e ? e->m_kinectV1.get() : nullptr; }
	IKelvoKinectV2* KelvoEngine::GetKinectV2() { KelvoEngine* e = s_engine.load(); return e ? e->m_kinectV2.get() : nullptr; }
	IKelvoSound* KelvoEngine::GetSound() { KelvoEngine* e = s_engine.load(); return e ? e->m_sound.get() : nullptr; }
	IKelvoMediaPlayer* KelvoEngine::GetMediaPlayer() { KelvoEngine* e = s_engine.load(); return e ? e->m_mediaPlayer.get() : nullptr; }
	IKelvoGraphics* KelvoEngine::GetGraphics() { KelvoEngine* e = s_engine.load(); return e ? e->m_graphics.get() : nullptr; }
	IKelvoShader* KelvoEngine::GetShader() { KelvoEngine* e = s_engine.load(); return e ? e->m_shader.get() : nullptr; }
	IKelvoInputLayout* KelvoEngine::GetInputLayout() { KelvoEngine* e = s_engine.load(); return e ? e->m_inputLayout.get() : nullptr; }
	IKelvoTexture* KelvoEngine::GetTexture() { KelvoEngine* e = s_engine.load(); return e ? e->m_texture.get() : nullptr; }
	IKelvoSprite* KelvoEngine::GetSprite() { KelvoEngine* e = s_engine.load(); return e ? e->m_sprite.get() : nullptr; }
	IKelvoFullScreenTriangle* KelvoEngine::GetFullScreenTriangle() { KelvoEngine* e = s_engine.load(); return e ? e->m_fullScreenTriangle.get() : nullptr; }
	IKelvoFont* KelvoEngine::GetFont() { KelvoEngine* e = s_engine.load(); return e ? e->m_font.get() : nullptr; }
	IKelvoGUI* KelvoEngine::GetGUI() { KelvoEngine* e = s_engine.load(); return e ? e->m_gUI.get() : nullptr; }
	IKelvoCursor* KelvoEngine::GetCursor() { KelvoEngine* e = s_engine.load(); return e ? e->m_cursor.get() : nullptr; }
	IKelvoWebcam* KelvoEngine::GetWebcam() { KelvoEngine* e = s_engine.load(); return e ? e->m_webcam.get() : nullptr; }
	IKelvoAR* KelvoEngine::GetAR() { KelvoEngine* e = s_engine.load(); return e ? e->m_aR.get() : nullptr; }
	IKelvoMesh* KelvoEngine::GetMesh() { KelvoEngine* e = s_engine.load(); return e ? e->m_mesh.get() : nullptr; }
	IKelvoPrimitive* KelvoEngine::GetPrimitive() { KelvoEngine* e = s_engine.load(); return e ? e->m_primitive.get() : nullptr; }
	IKelvoModel* KelvoEngine::GetModel() { KelvoEngine* e = s_engine.load(); return e ? e->m_model.get() : nullptr; }
	IKelvoScene* KelvoEngine::GetScene() { KelvoEngine* e = s_engine.load(); return e ? e->m_scene.get() : nullptr; }
	IKelvoEffect* KelvoEngine::GetEffect() { KelvoEngine* e = s_engine.load(); return e ? e->m_effect.get() : nullptr; }
	IKelvoAsset* KelvoEngine::GetAsset() { KelvoEngine* e = s_engine.load(); return e ? e->m_asset.get() : nullptr; }
	IKelvoApplicationUtility* KelvoEngine::GetApplicationUtility() { KelvoEngine* e = s_engine.load(); return e ? e->m_applicationUtility.get() : nullptr; }
	IKelvoAddon* KelvoEngine::GetAddon() { KelvoEngine* e = s_engine.load(); return e ? e->m_addon.get() : nullptr; }
}
