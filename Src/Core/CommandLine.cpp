// Command line from the process's arguments.
#include "CommandLine.hpp"
#include "Core/KelvoEngine.hpp"
#include "Platform/Process.hpp"

namespace kvo
{
	void CCommandLine::init()
	{
		m_arguments = plat::Process::arguments();
		// An empty argument list gets the executable's path as its one element, so after init the
		// list has a first entry.
		if (m_arguments.empty())
		{
			m_arguments.push_back(plat::Process::executablePath());
		}
	}

	ServicePtr<IKelvoCommandLine> KelvoEngine::CreateCommandLine()
	{
		return MakeService<CCommandLine>{};
	}
}
