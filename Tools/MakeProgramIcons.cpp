// make-program-icons: writes the tool's icon (app::DrawProgramIcon) at the desktop's usual sizes as the hicolor
// theme lays them out, for scripts/install-desktop.sh: <folder>/hicolor/<n>x<n>/apps/kelvo-cubemap-builder.png for
// n = 16, 32, 48, 64, 128, 256. Runs at build time. Usage: make-program-icons <folder>
#include <cstdio>
#include <filesystem>
#include <string>
#include "Base/String.hpp"
#include "ProgramIcon.hpp"

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: make-program-icons <folder>\n");
		return 2;
	}
	for (const uint32_t size : { 16u, 32u, 48u, 64u, 128u, 256u })
	{
		const std::string n = std::to_string(size);
		const std::filesystem::path folder = std::filesystem::path(argv[1]) / "hicolor" / (n + "x" + n) / "apps";
		std::error_code error;
		std::filesystem::create_directories(folder, error);
		const std::string file = (folder / "kelvo-cubemap-builder.png").string();
		if (!app::DrawProgramIcon(size).save(kvo::FromUTF8(file)))
		{
			std::fprintf(stderr, "make-program-icons: cannot write %s\n", file.c_str());
			return 1;
		}
	}
	return 0;
}
