// IdleLoop: the engine with a Main that draws nothing and only runs the frame loop until it is asked to end; what
// the frame loop costs on its own, measured by the idle-program run.
// Threads: Main runs on the application thread.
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
