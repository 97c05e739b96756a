// The engine object: one instance of each of the 51 services, created in a fixed order before any is started and
// destroyed in the reverse order. Services reach each other only through the static accessors, which read one
// process-wide pointer that is set after the last service was created and cleared after the last was destroyed.
// An accessor returns nullptr while no engine exists, and for a service already destroyed at teardown.
#pragma once

#include <memory>

namespace kvo
{
	class IKelvoEngineConfig;
	class IKelvoLogger;
	class IKelvoSystem;
	class IKelvoCommandLine;
	class IKelvoConfig;
	class IKelvoSIMD;
	class IKelvoCompression;
	class IKelvoRandom;
	class IKelvoSplash;
	class IKelvoWindow;
	class IKelvoNotifier;
	class IKelvoMessageBox;
	class IKelvoGDIPlus;
	class IKelvoObjectDetection;
	class IKelvoWave;
	class IKelvoMF;
	class IKelvoMP3;
	class IKelvoFFT;
	class IKelvoInternet;
	class IKelvoWebClient;
	class IKelvoMidi;
	class IKelvoClipboard;
	class IKelvoDragdrop;
	class IKelvoDialog;
	class IKelvoIME;
	class IKelvoProfiler;
	class IKelvoRecorder;
	class IKelvoInput;
	class IKelvoKinectV1;
	class IKelvoKinectV2;
	class IKelvoSound;
	class IKelvoMediaPlayer;
	class IKelvoGraphics;
	class IKelvoShader;
	class IKelvoInputLayout;
	class IKelvoTexture;
	class IKelvoSprite;
	class IKelvoFullScreenTriangle;
	class IKelvoFont;
	class IKelvoGUI;
	class IKelvoCursor;
	class IKelvoWebcam;
	class IKelvoAR;
	class IKelvoMesh;
	class IKelvoPrimitive;
	class IKelvoModel;
	class IKelvoScene;
	class IKelvoEffect;
	class IKelvoAsset;
	class IKelvoApplicationUtility;
	class IKelvoAddon;

	class KelvoEngine
	{
	public:
		static constexpr int kServiceCount = 51;

		// Creates every service in order (none is started).
		KelvoEngine();
		// Destroys the services from the last to the first.
		~KelvoEngine();
		KelvoEngine(const KelvoEngine&) = delete;
		KelvoEngine& operator=(const KelvoEngine&) = delete;

		static KelvoEngine* Get();
		// The service's class name by its place in the order ("CEngineConfig" for 0).
		static const char* ServiceClassName(int index);

		static IKelvoEngineConfig* GetEngineConfig();
		static IKelvoLogger* GetLogger();
		static IKelvoSystem* GetSystem();
		static IKelvoCommandLine* GetCommandLine();
		static IKelvoConfig* GetConfig();
		static IKelvoSIMD* GetSIMD();
		static IKelvoCompression* GetCompression();
		static IKelvoRandom* GetRandom();
		static IKelvoSplash* GetSplash();
		static IKelvoWindow* GetWindow();
		static IKelvoNotifier* GetNotifier();
		static IKelvoMessageBox* GetMessageBox();
		static IKelvoGDIPlus* GetGDIPlus();
		static IKelvoObjectDetection* GetObjectDetection();
		static IKelvoWave* GetWave();
		static IKelvoMF* GetMF();
		static IKelvoMP3* GetMP3();
		static IKelvoFFT* GetFFT();
		static IKelvoInternet* GetInternet();
		static IKelvoWebClient* GetWebClient();
		static IKelvoMidi* GetMidi();
		static IKelvoClipboard* GetClipboard();
		static IKelvoDragdrop* GetDragdrop();
		static IKelvoDialog* GetDialog();
		static IKelvoIME* GetIME();
		static IKelvoProfiler* GetProfiler();
		static IKelvoRecorder* GetRecorder();
		static IKelvoInput* GetInput();
		static IKelvoKinectV1* GetKinectV1();
		static IKelvoKinectV2* GetKinectV2();
		static IKelvoSound* GetSound();
		static IKelvoMediaPlayer* GetMediaPlayer();
		static IKelvoGraphics* GetGraphics();
		static IKelvoShader* GetShader();
		static IKelvoInputLayout* GetInputLayout();
		static IKelvoTexture* GetTexture();
		static IKelvoSprite* GetSprite();
		static IKelvoFullScreenTriangle* GetFullScreenTriangle();
		static IKelvoFont* GetFont();
		static IKelvoGUI* GetGUI();
		static IKelvoCursor* GetCursor();
		static IKelvoWebcam* GetWebcam();
		static IKelvoAR* GetAR();
		static IKelvoMesh* GetMesh();
		static IKelvoPrimitive* GetPrimitive();
		static IKelvoModel* GetModel();
		static IKelvoScene* GetScene();
		static IKelvoEffect* GetEffect();
		static IKelvoAsset* GetAsset();
		static IKelvoApplicationUtility* GetApplicationUtility();
		static IKelvoAddon* GetAddon();

	private:
		std::unique_ptr<IKelvoEngineConfig> m_engineConfig;
		std::unique_ptr<IKelvoLogger> m_logger;
		std::unique_ptr<IKelvoSystem> m_system;
		std::unique_ptr<IKelvoCommandLine> m_commandLine;
		std::unique_ptr<IKelvoConfig> m_config;
		std::unique_ptr<IKelvoSIMD> m_sIMD;
		std::unique_ptr<IKelvoCompression> m_compression;
		std::unique_ptr<IKelvoRandom> m_random;
		std::unique_ptr<IKelvoSplash> m_splash;
		std::unique_ptr<IKelvoWindow> m_window;
		std::unique_ptr<IKelvoNotifier> m_notifier;
		std::unique_ptr<IKelvoMessageBox> m_messageBox;
		std::unique_ptr<IKelvoGDIPlus> m_gDIPlus;
		std::unique_ptr<IKelvoObjectDetection> m_objectDetection;
		std::unique_ptr<IKelvoWave> m_wave;
		std::unique_ptr<IKelvoMF> m_mF;
		std::unique_ptr<IKelvoMP3> m_mP3;
		std::unique_ptr<IKelvoFFT> m_fFT;
		std::unique_ptr<IKelvoInternet> m_internet;
		std::unique_ptr<IKelvoWebClient> m_webClient;
		std::unique_ptr<IKelvoMidi> m_midi;
		std::unique_ptr<IKelvoClipboard> m_clipboard;
		std::unique_ptr<IKelvoDragdrop> m_dragdrop;
		std::unique_ptr<IKelvoDialog> m_dialog;
		std::unique_ptr<IKelvoIME> m_iME;
		std::unique_ptr<IKelvoProfiler> m_profiler;
		std::unique_ptr<IKelvoRecorder> m_recorder;
		std::unique_ptr<IKelvoInput> m_input;
		std::unique_ptr<IKelvoKinectV1> m_kinectV1;
		std::unique_ptr<IKelvoKinectV2> m_kinectV2;
		std::unique_ptr<IKelvoSound> m_sound;
		std::unique_ptr<IKelvoMediaPlayer> m_mediaPlayer;
		std::unique_ptr<IKelvoGraphics> m_graphics;
		std::unique_ptr<IKelvoShader> m_shader;
		std::unique_ptr<IKelvoInputLayout> m_inputLayout;
		std::unique_ptr<IKelvoTexture> m_texture;
		std::unique_ptr<IKelvoSprite> m_sprite;
		std::unique_ptr<IKelvoFullScreenTriangle> m_fullScreenTriangle;
		std::unique_ptr<IKelvoFont> m_font;
		std::unique_ptr<IKelvoGUI> m_gUI;
		std::unique_ptr<IKelvoCursor> m_cursor;
		std::unique_ptr<IKelvoWebcam> m_webcam;
		std::unique_ptr<IKelvoAR> m_aR;
		std::unique_ptr<IKelvoMesh> m_mesh;
		std::unique_ptr<IKelvoPrimitive> m_primitive;
		std::unique_ptr<IKelvoModel> m_model;
		std::unique_ptr<IKelvoScene> m_scene;
		std::unique_ptr<IKelvoEffect> m_effect;
		std::unique_ptr<IKelvoAsset> m_asset;
		std::unique_ptr<IKelvoApplicationUtility> m_applicationUtility;
		std::unique_ptr<IKelvoAddon> m_addon;
	};
}
