// The real program on the headless desktop: start-up lines in order, the start failures with their lines, boxes and
// status 255, the sound-error switch, the configuration file, the splash and the exit events.
#include <gtest/gtest.h>
#include <filesystem>
#include <regex>
#include "Common/ProgramRun.hpp"

using namespace kvo::test;

namespace
{
	constexpr int kError = 0, kFail = 1, kWarning = 2, kInfo = 5;
	const std::string kEscapeAtFrame3 = "3 key 0x1B\n";
	const std::string kWarpBox = "初期化エラー|GPU が Direct3D 11 に対応していないため、WARP ドライバーでグラフィックスを処理します。"
		"アプリケーションの動作が遅くなる場合があります。";
	const std::string kStartFailureBox = "Kelvo 初期化エラー|エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。";

	// Each expected line appears after the previous one.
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

	std::vector<std::string> SplashRecords(const ProgramResult& result)
	{
		std::vector<std::string> out;
		for (const auto& r : result.records)
		{
			if (r.rfind("splash.", 0) == 0) out.push_back(r);
		}
		return out;
	}
}

TEST(EngineRunTest, NormalStartAndEscapeLogsEveryStepInOrder)
{
	RunFolder folder;
	const ProgramResult result = folder.run(kEscapeAtFrame3);
	ASSERT_EQ(result.status, 0);
	ExpectInOrder(result, {
		{ kInfo, "アプリケーションを開始します。" },
		{ kInfo, "エンジンを初期化します。" },
		{ kInfo, "Kelvo Engine version Rimeday 2031 v3" },
		{ kInfo, "config が見つからなかったため、デフォルトの config を作成しました。" },
		{ kInfo, "ウィンドウクラスを登録しました。" },
		{ kFail, "Mfplat.dll が見つかりません。" },
		{ kWarning, "Media Foundation に対応していないため AAC / WMA オーディオファイルを読み込めません。" },
		{ kInfo, "Kinect v1 は使用できません。" },
		{ kInfo, "Kinect v2 は使用できません。" },
		{ kInfo, "xaudio2_8.dll をロードしました。" },
		{ kInfo, "d3d11.dll をロードしました。" },
		{ kInfo, "デフォルトのグラフィックスアダプターのグラフィックスデバイスを作成します。" },
		{ kInfo, "Direct3D 11 driver type: WARP (feature level: 11_0)" },
		{ kInfo, "エンジンの初期化が完了しました。" },
		{ kInfo, "メインスレッドを開始しました。" },
		{ -1, "<hr width=\"76%\">" },
		{ kInfo, "System::Update() : ExitEvent EscapeKey" },
		{ -1, "<hr width=\"76%\">" },
		{ kInfo, "メインスレッドを終了しました。" },
		{ kInfo, "ウィンドウメッセージの終了を待機中です。" },
		{ kInfo, "ウィンドウ表示を終了しました。" },
		{ kInfo, "ウィンドウクラスの登録を解除しました。" },
		{ kInfo, "エンジンを終了しました。" },
	});
	// The local time follows the first line and the end line, as "yyyy/M/d HH:mm:ss".
	const std::regex time(R"(\d{4}/[1-9]\d?/[1-9]\d? \d\d:\d\d:\d\d)");
	ASSERT_GE(result.log.size(), 2u);
	EXPECT_TRUE(std::regex_match(result.log[1].text, time)) << result.log[1].text;
	EXPECT_TRUE(std::regex_match(result.log.back().text, time)) << result.log.back().text;
	// No SSL line: the alias table gives the web client every OpenSSL entry point.
	EXPECT_EQ(result.find("SSL は利用しません。"), -1);
	// Between the wait line and the end line only ".", at most 16 of them.
	const int wait = result.find("ウィンドウメッセージの終了を待機中です。");
	const int end = result.find("ウィンドウ表示を終了しました。");
	EXPECT_LE(end - wait - 1, 16);
	for (int i = wait + 1; i < end; ++i) EXPECT_EQ(result.log[static_cast<size_t>(i)].text, ".");
	// Only the Media Foundation absence is a failure; nothing else went wrong.
	for (const auto& line : result.log)
	{
		if (line.level == kError || (line.level == kFail && line.text != "Mfplat.dll が見つかりません。")) ADD_FAILURE() << line.text;
	}
	// The software renderer is the WARP device, announced by its box.
	EXPECT_EQ(result.messageBoxes(), std::vector<std::string>{ kWarpBox });
	// Window created hidden at the screen's centre (1280 x 1024), shown by the first frame, destroyed at the end.
	EXPECT_NE(std::find(result.records.begin(), result.records.end(), "window.create\tKelvo App\t640x480\t320,272"), result.records.end());
	EXPECT_NE(std::find(result.records.begin(), result.records.end(), "window.show"), result.records.end());
	EXPECT_EQ(result.records.back(), "window.destroy");
}

TEST(EngineRunTest, MissingConfigurationIsRecreatedWithDefaults)
{
	RunFolder folder;
	ASSERT_EQ(folder.run(kEscapeAtFrame3).status, 0);
	const std::string config = ReadFileBytes(folder.file("engine/config.ini"));
	EXPECT_EQ(config.rfind("\xEF\xBB\xBF; Kelvo Engine Config\r\n", 0), 0u);
	EXPECT_NE(config.find("bIgnoreError = false\r\n"), std::string::npos);
	// A second run finds it and does not recreate it.
	const ProgramResult second = folder.run(kEscapeAtFrame3);
	EXPECT_EQ(second.status, 0);
	EXPECT_EQ(second.find("config が見つからなかったため、デフォルトの config を作成しました。"), -1);
}

struct StartFailure
{
	const char* name;
	const char* removeFile;       // relative to the run folder, or nullptr
	const char* writeFile;        // with writeBytes
	std::string writeBytes;
	std::string script;
	const char* audioDriver;
	std::vector<std::pair<int, std::string>> lines;
	std::vector<std::string> boxes;
};

class EngineStartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(EngineStartFailureTest, LogsItsLinesShowsItsBoxesAndExitsWith255)
{
	const StartFailure& c = GetParam();
	RunFolder folder;
	if (c.removeFile) folder.remove(c.removeFile);
	if (c.writeFile) folder.write(c.writeFile, c.writeBytes);
	const ProgramResult result = folder.run(c.script + kEscapeAtFrame3, { { "SDL_AUDIODRIVER", c.audioDriver } });
	EXPECT_EQ(result.status, 255);
	auto lines = c.lines;
	lines.push_back({ kError, "エンジンの初期化に失敗したため、アプリケーションを終了します。" });
	lines.push_back({ kInfo, "エンジンを終了しました。" });
	ExpectInOrder(result, lines);
	auto boxes = c.boxes;
	boxes.push_back(kStartFailureBox);
	EXPECT_EQ(result.messageBoxes(), boxes);
	EXPECT_EQ(result.find("メインスレッドを開始しました。"), -1);
}

const std::string kFolderBox = "Kelvo エラー|";

INSTANTIATE_TEST_SUITE_P(Cases, EngineStartFailureTest, ::testing::Values(
	StartFailure{ "NoEngineFolder", "engine", nullptr, "", "", "dummy",
		{ { kError, "engine フォルダがありません。" } }, { kFolderBox + "engine フォルダがありません。" } },
	StartFailure{ "NoVersionFile", "engine/KelvoVersion", nullptr, "", "", "dummy",
		{ { kError, "Kelvo Version Validation ファイルがありません。" } }, { kFolderBox + "Kelvo Version Validation ファイルがありません。" } },
	StartFailure{ "WrongVersion", nullptr, "engine/KelvoVersion", std::string("\x57\x77\x33\x02", 4), "", "dummy",
		{ { kError, "engine フォルダのバージョンが異なります。" } }, { kFolderBox + "engine フォルダのバージョンが異なります。" } },
	StartFailure{ "ShortVersionFile", nullptr, "engine/KelvoVersion", std::string("\x57\x77\x33", 3), "", "dummy",
		{ { kError, "engine フォルダのバージョンが異なります。" } }, { kFolderBox + "engine フォルダのバージョンが異なります。" } },
	StartFailure{ "NoArchiver", "engine/dll/7-zip32/7-zip32.dll", nullptr, "", "", "dummy",
		{ { kError, "7-zip32.dll のロードに失敗しました。PC を再起動すると解決する場合があります。" } }, {} },
	StartFailure{ "NoSoundTouch", "engine/dll/SoundTouch/SoundTouch.dll", nullptr, "", "", "dummy",
		{ { kError, "Engine/dll/SoundTouch/SoundTouch.dll のロードに失敗しました。" },
		  { kError, "波形編集の初期化でエラーが発生しました。" }, { kError, "PC を再起動すれば解決する可能性があります。" } }, {} },
	StartFailure{ "NoLibmpg123", "engine/dll/libmpg123/libmpg123.dll", nullptr, "", "", "dummy",
		{ { kError, "engine/dll/libmpg123/libmpg123.dll が見つかりません。" },
		  { kError, "MP3 デコーダの初期化でエラーが発生しました。" }, { kError, "PC を再起動すれば解決する可能性があります。" } }, {} },
	StartFailure{ "Mpg123InitFails", nullptr, nullptr, "", "0 fail-symbol engine/dll/libmpg123/libmpg123.dll mpg123_init\n", "dummy",
		{ { kError, "MP3 デコーダの初期化でエラーが発生しました。" }, { kError, "PC を再起動すれば解決する可能性があります。" } }, {} },
	StartFailure{ "NoSoundDevice", nullptr, nullptr, "", "", "kelvo-no-such-driver",
		{ { kInfo, "xaudio2_8.dll をロードしました。" },
		  { kFail, "XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。" } }, {} }),
	[](const auto& info) { return std::string(info.param.name); });

TEST(EngineRunTest, IgnoredSoundErrorWarnsAndRuns)
{
	RunFolder folder;
	folder.write("engine/config.ini", "[Sound]\r\nbIgnoreError = true\r\n");
	const ProgramResult result = folder.run(kEscapeAtFrame3, { { "SDL_AUDIODRIVER", "kelvo-no-such-driver" } });
	EXPECT_EQ(result.status, 0);
	ExpectInOrder(result, {
		{ kFail, "XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。" },
		{ kWarning, "サウンドデバイスは使用できません。" },
		{ kInfo, "エンジンの初期化が完了しました。" },
		{ kInfo, "System::Update() : ExitEvent EscapeKey" },
	});
}

TEST(EngineRunTest, SoundTouchIsFoundWhateverTheFolderCase)
{
	// The service asks for "Engine/dll/..."; the folder is "engine". Renaming the link's folder too must still work.
	RunFolder folder;
	std::filesystem::rename(folder.file("engine/dll/SoundTouch"), folder.file("engine/dll/soundtouch"));
	EXPECT_EQ(folder.run(kEscapeAtFrame3).status, 0);
}

TEST(EngineRunTest, DisabledEventsAreDroppedAndTheFirstEnabledOneEndsTheLoop)
{
	RunFolder folder;
	const ProgramResult result = folder.run("2 key 0x41\n2 button 1 down\n2 button 2 down\n3 focus-lost\n5 key 0x1B\n5 key 0x1B\n");
	EXPECT_EQ(result.status, 0);
	int exitLines = 0;
	for (const auto& line : result.log) exitLines += line.text.rfind("System::Update() : ExitEvent", 0) == 0;
	EXPECT_EQ(exitLines, 1);
	EXPECT_TRUE(result.has(kInfo, "System::Update() : ExitEvent EscapeKey"));
}

TEST(EngineRunTest, CloseRequestEndsTheProgram)
{
	RunFolder folder;
	const ProgramResult result = folder.run("2 close\n");
	EXPECT_EQ(result.status, 0);
	EXPECT_TRUE(result.has(kInfo, "System::Update() : ExitEvent CloseButton"));
}

TEST(EngineRunTest, SplashFadesInAtTheScreenCentreAndClosesAtTheFirstFrame)
{
	RunFolder folder;
	const ProgramResult result = folder.run(kEscapeAtFrame3);
	ASSERT_EQ(result.status, 0);
	// 480 x 240 on 1280 x 1024: (400, 392). Alpha 20 at init, then 255 at the three later start-up steps.
	const std::vector<std::string> expected = { "splash.create\t480x240", "splash.show\t400,392\t20", "splash.show\t400,392\t255",
		"splash.show\t400,392\t255", "splash.show\t400,392\t255", "splash.close" };
	EXPECT_EQ(SplashRecords(result), expected);
}

TEST(EngineRunTest, SplashAbsentDisabledOrUnreadableDoesNotStopStartUp)
{
	struct Case
	{
		const char* name;
		bool remove;
		const char* config;
		const char* bytes;
		bool failLine;
	};
	const Case cases[] = {
		{ "missing", true, nullptr, nullptr, false },
		{ "disabled", false, "[Window]\r\nbDisplaySplash = false\r\n", nullptr, false },
		{ "unreadable", false, nullptr, "not a picture", true },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		RunFolder folder;
		if (c.remove) folder.remove("engine/splash.png");
		if (c.config) folder.write("engine/config.ini", c.config);
		if (c.bytes) folder.write("engine/splash.png", c.bytes);
		const ProgramResult result = folder.run(kEscapeAtFrame3);
		EXPECT_EQ(result.status, 0);
		EXPECT_TRUE(SplashRecords(result).empty());
		EXPECT_EQ(result.has(kFail, "スプラッシュ画像のロードに失敗しました。"), c.failLine);
	}
}

TEST(EngineRunTest, AnIdleProgramSleepsInsteadOfSpinning)
{
	// Two seconds of frames (held to 60 Hz without a vertical blank) and a window thread that sleeps between
	// passes: together far below one busy core. A spinning thread alone would use the whole wall time. The frame
	// loop runs alone (IdleLoop): the tool's own scene costs its rendering on top.
	RunFolder folder;
	const ProgramResult result = folder.run("120 key 0x1B\n", {}, 60, KELVO_TEST_IDLE_LOOP);
	ASSERT_EQ(result.status, 0);
	EXPECT_GE(result.wallSeconds, 1.9);
	// What llvmpipe spends on the frames depends on the machine's memory (0.22 and 0.58 of a core measured on two
	// machines of one kind), and sanitizer builds make every frame several times dearer, so the bound is the one a
	// spinning thread breaks on its own: nearly the whole wall time.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr double kShareOfWallTime = 0.95;
#else
	constexpr double kShareOfWallTime = 0.9;
#endif
	EXPECT_LT(result.cpuSeconds, kShareOfWallTime * result.wallSeconds)
		<< result.cpuSeconds << " s of CPU in " << result.wallSeconds << " s";
}
