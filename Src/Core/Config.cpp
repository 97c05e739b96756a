// Configuration file service.
#include "Config.hpp"
#include <sys/stat.h>
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"
#include "Base/TextWriter.hpp"
#include "ConfigValues.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	// The adapter line starts with a semicolon, so it is a comment and the key stays absent until
	// someone uncomments it. Every line, the last included, gets a line end.
	String CConfig::DefaultText()
	{
		static const char16_t* const lines[] = {
			u"; Kelvo Engine Config",
			u"; Rimeday 2031 v3",
			u"[Window]",
			u"iWidth = 640",
			u"iHeight = 480",
			u"bFullscreen = false",
			u"bDisplaySplash = true",
			u"bSaveScreenshot = true",
			u"",
			u"[Sound]",
			u"bIgnoreError = false",
			u"",
			u"[D3D11]",
			u"eDriverType = Hardware",
			u"bPreloadShader = false",
			u"; uAdapterIndex = 0",
			u"",
			u"[Asset]",
			u"bEnableWarning = true",
		};
		String text;
		for (const auto* line : lines)
		{
			text += line;
			text += u"\r\n";
		}
		return text;
	}

	bool CConfig::init()
	{
		// Any file-system entry of that name counts as present: a folder there fails to load instead of being replaced.
		struct stat st{};
		// lstat does not follow symbolic links, so even a link whose target is gone counts as
		// present and no default is written through it.
		if (::lstat(FileSystem::Native(kPath).c_str(), &st) != 0)
		{
			Log::Write(LogLevel::Info, u"config が見つからなかったため、デフォルトの config を作成しました。");
			TextWriter writer;
			// A failed open is not reported here; the load below then finds no file, which gives
			// the warning and false.
			if (writer.open(kPath, TextWriter::kCreate, TextEncoding::UTF8))
			{
				writer.write(DefaultText());
				writer.close();
			}
		}
		// Freshly written defaults are loaded from disk like an existing file, so both cases fill
		// the reader the same way.
		if (m_reader.load(kPath))
		{
			return true;
		}
		Log::Write(LogLevel::Warning, u"config の読み込みに失敗しました。");
		return false;
	}

	std::optional<String> CConfig::getText(const StringView name) const
	{
		return m_reader.get(String(name));
	}

	std::optional<bool> CConfig::getBool(const StringView name) const
	{
		const auto text = getText(name);
		return text ? ConfigValue::ToBool(*text) : std::nullopt;
	}

	// An absent key and an unreadable text both give no value, so callers cannot tell them apart.
	// "640px" still reads as 640, since ToInt stops at the first non-digit.
	std::optional<int32_t> CConfig::getInt(const StringView name) const
	{
		const auto text = getText(name);
		return text ? ConfigValue::ToInt(*text) : std::nullopt;
	}

	ServicePtr<IKelvoConfig> KelvoEngine::CreateConfig()
	{
		return MakeService<CConfig>{};
	}
}
