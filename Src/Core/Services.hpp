// The engine's services, one line each, in the order they are created (and started, where start-up starts them);
// they are destroyed in the reverse order. Each line X(Name, member) gives:
//   IKelvo<Name>             the interface, in Core/Interfaces/IKelvo<Name>.hpp
//   KelvoEngine::Get<Name>() the accessor every other part of the engine uses
//   KelvoEngine::Create<Name>() the factory, defined beside the class that implements the service
//   m_<member>               the engine object's owning pointer
// Adding a service is one line here plus its interface, its class and its factory; replacing a stand-in changes no
// line here (see docs/conventions.md).
#pragma once

#define KELVO_SERVICES(X)                             \
	X(EngineConfig, engineConfig)                     \
	X(Logger, logger)                                 \
	X(System, system)                                 \
	X(CommandLine, commandLine)                       \
	X(Config, config)                                 \
	X(SIMD, simd)                                     \
	X(Compression, compression)                       \
	X(Random, random)                                 \
	X(Splash, splash)                                 \
	X(Window, window)                                 \
	X(Notifier, notifier)                             \
	X(MessageBox, messageBox)                         \
	X(GDIPlus, gdiPlus)                               \
	X(ObjectDetection, objectDetection)               \
	X(Wave, wave)                                     \
	X(MF, mf)                                         \
	X(MP3, mp3)                                       \
	X(FFT, fft)                                       \
	X(Internet, internet)                             \
	X(WebClient, webClient)                           \
	X(Midi, midi)                                     \
	X(Clipboard, clipboard)                           \
	X(Dragdrop, dragdrop)                             \
	X(Dialog, dialog)                                 \
	X(IME, ime)                                       \
	X(Profiler, profiler)                             \
	X(Recorder, recorder)                             \
	X(Input, input)                                   \
	X(KinectV1, kinectV1)                             \
	X(KinectV2, kinectV2)                             \
	X(Sound, sound)                                   \
	X(MediaPlayer, mediaPlayer)                       \
	X(Graphics, graphics)                             \
	X(Shader, shader)                                 \
	X(InputLayout, inputLayout)                       \
	X(Texture, texture)                               \
	X(Sprite, sprite)                                 \
	X(FullScreenTriangle, fullScreenTriangle)         \
	X(Font, font)                                     \
	X(GUI, gui)                                       \
	X(Cursor, cursor)                                 \
	X(Webcam, webcam)                                 \
	X(AR, ar)                                         \
	X(Mesh, mesh)                                     \
	X(Primitive, primitive)                           \
	X(Model, model)                                   \
	X(Scene, scene)                                   \
	X(Effect, effect)                                 \
	X(Asset, asset)                                   \
	X(ApplicationUtility, applicationUtility)         \
	X(Addon, addon)

// The number of lines above. KelvoEngine.hpp checks it against the table, so a line lost in an edit stops the build.
#define KELVO_SERVICE_COUNT 51
