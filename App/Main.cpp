// CubeMapBuilder's entry: the engine's process entry with the program's Main, which starts the editor scene without
// a fade and runs the frame loop until the engine (close button, Escape) or the scene manager says stop.
// Threads: Main runs on the application thread.
#include "Base/String.hpp"
#include "Engine/EngineMain.hpp"
#include "Engine/System.hpp"
#include "Asset/FontAsset.hpp"
#include "MainScene.hpp"
#include "Platform/ProgramIcon.hpp"
#include "ProgramIcon.hpp"

namespace
{
	void Main()
	{
		// "Large" writes the face labels, "Small" the thumbnail labels; "Medium" is there for later use. None is
		// made before it is drawn with; a name already taken keeps its first registration.
		kvo::FontAsset::Register(u"Large", kvo::FontAssetData(128));
		kvo::FontAsset::Register(u"Medium", kvo::FontAssetData(32));
		kvo::FontAsset::Register(u"Small", kvo::FontAssetData(16));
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
	// The window shows the tool's icon from its creation.
	const kvo::Image icon = app::DrawProgramIcon(64);
	kvo::plat::ProgramIcon bgra{ static_cast<int32_t>(icon.width()), static_cast<int32_t>(icon.height()), {} };
	bgra.bgra.reserve(static_cast<size_t>(icon.width()) * icon.height() * 4);
	for (uint32_t y = 0; y < icon.height(); ++y)
	{
		for (uint32_t x = 0; x < icon.width(); ++x)
		{
			const kvo::Color c = icon(x, y);
			bgra.bgra.insert(bgra.bgra.end(), { c.b, c.g, c.r, c.a });
		}
	}
	kvo::plat::SetProgramIcon(std::move(bgra));
	return kvo::RunEngine(argc, argv, &Main);
}
