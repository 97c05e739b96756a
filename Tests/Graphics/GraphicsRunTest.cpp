// The real program on the headless desktop and llvmpipe: the graphics start lines in order with the WARP box, and a device that cannot be made stopping start-up with status 255.
#include <gtest/gtest.h>
#include <filesystem>
#include "Image/Image.hpp"
#include "Common/ProgramRun.hpp"

using namespace kvo;
using namespace kvo::test;

namespace
{
	constexpr int kError = 0, kInfo = 5;
	// Title and text joined by a bar, the form in which messageBoxes() returns a box.
	const std::string kWarpBox = "初期化エラー|GPU が Direct3D 11 に対応していないため、WARP ドライバーでグラフィックスを処理します。"
		"アプリケーションの動作が遅くなる場合があります。";

	// Each search starts one line after the previous match, so the texts must appear in the given
	// order while other lines may stand between them. The first missing text ends the helper,
	// because the later searches would have no starting point.
	void ExpectInOrder(const ProgramResult& result, const std::vector<std::pair<int, std::string>>& expected)
	{
		size_t from = 0;
		for (const auto& [level, text] : expected)
		{
			const int at = result.find(text, from);
			ASSERT_GE(at, 0) << "missing after line " << from << ": " << text;
			EXPECT_EQ(result.log[static_cast<size_t>(at)].level, level) << text;
			from = static_cast<size_t>(at) + 1;
		}
	}
}

TEST(GraphicsRunTest, StartLinesComeInOrderWithTheWarpBox)
{
	RunFolder folder;
	const ProgramResult result = folder.run("3 key 0x1B\n");
	ASSERT_EQ(result.status, 0);
	ExpectInOrder(result, {
		{ kInfo, "xaudio2_8.dll をロードしました。" },
		{ kInfo, "d3d11.dll をロードしました。" },
		{ kInfo, "デフォルトのグラフィックスアダプターのグラフィックスデバイスを作成します。" },
		{ kInfo, "Direct3D 11 driver type: WARP (feature level: 11_0)" },
		{ kInfo, "エンジンの初期化が完了しました。" },
	});
	const int used = result.find("使用するグラフィックスアダプター: llvmpipe", 0);
	bool adapterLine = false;
	// find() alone does not show where in the line the text stands, so this loop asks for a line
	// that begins with it. The index from find() serves as failure output.
	for (const auto& line : result.log) adapterLine = adapterLine || line.text.rfind("使用するグラフィックスアダプター: llvmpipe", 0) == 0;
	EXPECT_TRUE(adapterLine) << used;
	// Comparing the whole list also fails when a second box appears.
	EXPECT_EQ(result.messageBoxes(), std::vector<std::string>{ kWarpBox });
}

TEST(GraphicsRunTest, ADeviceThatCannotBeMadeStopsStartUpWithoutTheWarpBox)
{
	RunFolder folder;
	// The environment entry makes device creation fail in the started program; the key script is
	// the same as in the run that succeeds.
	const ProgramResult result = folder.run("3 key 0x1B\n", { { "KELVO_GRAPHICS_TEST", "fail=4" } });
	EXPECT_EQ(result.status, 255);
	ExpectInOrder(result, {
		{ kInfo, "d3d11.dll をロードしました。" },
		{ kError, "D3D11 デバイスの作成に失敗しました。" },
		{ kError, "エンジンの初期化に失敗したため、アプリケーションを終了します。" },
	});
	// One box is expected in total, which also rules out the WARP box.
	EXPECT_EQ(result.messageBoxes(), std::vector<std::string>{
		"Kelvo 初期化エラー|エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。" });
}
