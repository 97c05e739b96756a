// CubeMapBuilder's entry: the engine's process entry with the program's Main, which starts the editor scene without
// a fade and runs the frame loop until the engine (close button, Escape) or the scene manager says stop.
// Threads: Main runs on the application thread.
#include "Base/String.hpp"
#include "Engine/EngineMain.hpp"
#include "Engine/System.hpp"
#include "MainScene.hpp"

namespace
{
	void Main()
	{
		// The font assets "Large" 128, "Medium" 32 and "Small" 16 are registered here once the font service exists.
		zub::SceneManager<kvo::String, app::Data> manager;
		manager.add<app::MainScene>(u"MainScene");
		manager.changeScene(u"MainScene", 0, false);
		while (kvo::System::Update())
		{
			if (!manager.updateAndDraw()) break;
		}
	}
}

int main(int argc, char** argv)
{
	return kvo::RunEngine(argc, argv, &Main);
}
