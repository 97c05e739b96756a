// CubeMapBuilder's entry: the engine's process entry with the program's Main, which for now runs the frame loop
// until the program is asked to end (close button or Escape).
#include "Engine/EngineMain.hpp"
#include "Engine/System.hpp"

namespace
{
	void Main()
	{
		while (kvo::System::Update())
		{
		}
	}
}

int main(int argc, char** argv)
{
	return kvo::RunEngine(argc, argv, &Main);
}
