// The configuration file and the settings registry.
#include <gtest/gtest.h>
#include <filesystem>
#include "Common/CurrentDir.hpp"
#include "Common/LogCapture.hpp"
#include "Core/Config.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/EngineConfig.hpp"

using namespace kvo;
using kvo::test::LogCapture;

namespace
{
	// The byte order mark and CRLF line ends count too: the first test compares the whole file, so
	// a change to the written default must be repeated here.
	const char kDefaultFile[] =
		"\xEF\xBB\xBF"
		"; Kelvo Engine Config\r\n"
		"; Rimeday 2031 v3\r\n"
		"[Window]\r\n"
		"iWidth = 640\r\n"
		"iHeight = 480\r\n"
		"bFullscreen = false\r\n"
		"bDisplaySplash = true\r\n"
		"bSaveScreenshot = true\r\n"
		"\r\n"
		"[Sound]\r\n"
		"bIgnoreError = false\r\n"
		"\r\n"
		"[D3D11]\r\n"
		"eDriverType = Hardware\r\n"
		"bPreloadShader = false\r\n"
		"; uAdapterIndex = 0\r\n"
		"\r\n"
		"[Asset]\r\n"
		"bEnableWarning = true\r\n";
}

TEST(ConfigTest, MissingFileIsCreatedByteForByteAndLoaded)
{
	test::InTempDir here;
	std::filesystem::create_directory("engine");
	LogCapture log;
	CConfig config;
	ASSERT_TRUE(config.init());
	EXPECT_EQ(test::ReadFileBytes("engine/config.ini"), std::string(kDefaultFile));
	EXPECT_TRUE(log.contains(LogLevel::Info, u"config が見つからなかったため、デフォルトの config を作成しました。"));
	EXPECT_EQ(config.getInt(u"Window.iWidth"), 640);
	EXPECT_EQ(config.getBool(u"Window.bDisplaySplash"), true);
	EXPECT_EQ(config.getText(u"D3D11.eDriverType"), u"Hardware");
	// The default file names uAdapterIndex only behind a semicolon, so the key counts as absent
	// and the optional is empty.
	EXPECT_FALSE(config.getText(u"D3D11.uAdapterIndex").has_value());

	// An existing file is loaded as it is, not rewritten.
	log.clear();
	// Unlike the default, this file has no byte order mark and bare LF ends, and it must still
	// load.
	test::WriteFileBytes("engine/config.ini", "[Window]\niWidth = 1280\n");
	CConfig second;
	ASSERT_TRUE(second.init());
	EXPECT_EQ(second.getInt(u"Window.iWidth"), 1280);
	EXPECT_EQ(log.count(), 0u);
}

TEST(ConfigTest, FileThatDoesNotLoadFailsWithTheWarning)
{
	test::InTempDir here;
	std::filesystem::create_directory("engine");
	// Apart from the repeated [Window] header this has the form of a file that loads, so the
	// duplicate section alone must make init fail.
	test::WriteFileBytes("engine/config.ini", "[Window]\niWidth = 1\n[Window]\n");
	LogCapture log;
	CConfig config;
	EXPECT_FALSE(config.init());
	EXPECT_TRUE(log.contains(LogLevel::Warning, u"config の読み込みに失敗しました。"));
	// A failed load must leave the file untouched rather than replace it with the default.
	EXPECT_EQ(test::ReadFileBytes("engine/config.ini"), "[Window]\niWidth = 1\n[Window]\n");
}

TEST(ConfigValueTest, BooleansAndIntegers)
{
	// Case and surrounding spaces are ignored, but the rest must match whole: "true1" gives no
	// value.
	const struct { const char16_t* text; std::optional<bool> value; } bools[] = {
		{ u"true", true }, { u"TRUE", true }, { u" False ", false }, { u"yes", std::nullopt }, { u"", std::nullopt },
		{ u"true1", std::nullopt },
	};
	for (const auto& c : bools)
	{
		EXPECT_EQ(ConfigValue::ToBool(c.text), c.value) << ToUTF8(c.text);
	}
	// A leading number is enough, so "12abc" gives 12 and "3.9" gives 3. Out of range gives no
	// value instead of clamping: 2147483648 is one above the largest int32_t.
	const struct { const char16_t* text; std::optional<int32_t> value; } ints[] = {
		{ u"640", 640 }, { u"  -12", -12 }, { u"+7", 7 }, { u"12abc", 12 }, { u"3.9", 3 }, { u"abc", std::nullopt },
		{ u"", std::nullopt }, { u"-", std::nullopt }, { u"2147483647", 2147483647 }, { u"2147483648", std::nullopt },
		{ u"-2147483648", INT32_MIN }, { u"99999999999999999999", std::nullopt },
	};
	for (const auto& c : ints)
	{
		EXPECT_EQ(ConfigValue::ToInt(c.text), c.value) << ToUTF8(c.text);
	}
}

TEST(EngineConfigTest, RegistryValidatesThroughTheSetter)
{
	CEngineConfig registry;
	int32_t stored = -1;
	// Registering runs the default through the setter at once, which moves stored from -1 to 1.
	registry.registerSetting(u"Logger.OutputLevel", u"1", [&](const String& text) {
		const auto v = ConfigValue::ToInt(text);
		if (!v || *v < 0 || *v > 2) return false;
		stored = *v;
		return true;
	});
	EXPECT_EQ(stored, 1);
	EXPECT_EQ(registry.get(u"Logger.OutputLevel"), u"1");
	// The setter returns false for 3, above its limit of 2, and the registry then keeps the old
	// text.
	EXPECT_FALSE(registry.set(u"Logger.OutputLevel", u"3"));
	EXPECT_EQ(registry.get(u"Logger.OutputLevel"), u"1");
	EXPECT_TRUE(registry.setInt(u"Logger.OutputLevel", 2));
	EXPECT_EQ(registry.get(u"Logger.OutputLevel"), u"2");
	EXPECT_EQ(stored, 2);

	// An unknown name reads as empty text, and setting it fails rather than adding it.
	EXPECT_EQ(registry.get(u"Unknown"), u"");
	EXPECT_FALSE(registry.set(u"Unknown", u"1"));

	// This setter accepts everything, so get shows exactly the text that setDouble and setBool
	// produce.
	registry.registerSetting(u"Any", u"x", [](const String&) { return true; });
	// No case keeps more than three decimals: 1.23456 rounds to 1.235, and 1.0 loses its point and
	// zero.
	const struct { double value; const char16_t* text; } doubles[] = {
		{ 0.25, u"0.25" }, { 1.0, u"1" }, { 0.5, u"0.5" }, { -2.125, u"-2.125" }, { 1.23456, u"1.235" }, { 100.0, u"100" },
	};
	for (const auto& c : doubles)
	{
		EXPECT_TRUE(registry.setDouble(u"Any", c.value));
		EXPECT_EQ(registry.get(u"Any"), c.text) << c.value;
	}
	EXPECT_TRUE(registry.setBool(u"Any", false));
	EXPECT_EQ(registry.get(u"Any"), u"false");
}
