// GTK file, colour, folder and font dialogs.
//   [SECTION] file and folder
//   [SECTION] colour
//   [SECTION] font
#include "GTKDialogs.hpp"
#include <unistd.h>
#include <climits>
#include <cmath>
#include "Base/FileSystem.hpp"
#include "GTKCommon.hpp"
#include "GTKMessageBox.hpp"
#include "Platform/FileFilters.hpp"

namespace kvo::plat::GTKDialogs
{
	namespace
	{
		// Falls back from the requested folder to the working directory, and to "/" if that cannot
		// be read, so the chooser always gets a folder.
		std::string StartFolder(const String& folder)
		{
			if (!folder.empty() && FileSystem::IsDirectory(folder)) return ToUTF8(FileSystem::FullPath(folder));
			char cwd[PATH_MAX];
			return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
		}

		String TakeFilename(GtkWidget* dialog)
		{
			// GTK returns an allocated name or null. Null becomes the empty string, and g_free
			// accepts it.
			gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
			String path = name ? FromUTF8(name) : String{};
			g_free(name);
			return path;
		}
	}

	// [SECTION] file and folder

	std::optional<String> File(const FileRequest& request, const unsigned long parent, const Pump& pump)
	{
		// An empty optional stands both for a GTK that cannot start and for a cancelled dialog.
		if (!GTK::Start()) return std::nullopt;
		const std::string title = ToUTF8(request.title);
		GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr,
			request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
			"キャンセル(_C)", GTK_RESPONSE_CANCEL, request.save ? "保存(_S)" : "開く(_O)", GTK_RESPONSE_ACCEPT, nullptr);
		gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
		GTK::SetParent(dialog, parent);
		// The overwrite question is ours, asked for the name with its extension.
		gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), FALSE);
		gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), StartFolder(request.folder).c_str());
		const auto filters = FileFilters::Parse(request.filters);
		// Kept in the same order as filters, so an index found here also finds the parsed filter.
		// The chooser owns the GTK objects; these pointers are good until the dialog is destroyed.
		std::vector<GtkFileFilter*> gtkFilters;
		for (const auto& f : filters)
		{
			GtkFileFilter* filter = gtk_file_filter_new();
			gtk_file_filter_set_name(filter, ToUTF8(f.description).c_str());
			for (const String& p : f.patterns) gtk_file_filter_add_pattern(filter, FileFilters::CaseInsensitive(p).c_str());
			gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
			gtkFilters.push_back(filter);
		}
		std::optional<String> result;
		bool closed = false;
		// Each continue runs the same dialog again, so the user keeps the folder and name already
		// entered. Every break leads to Finish, which destroys it.
		for (;;)
		{
			// Cancel, the window's close button and a stopped pump all end here with no result.
			if (GTK::Run(dialog, pump, closed) != GTK_RESPONSE_ACCEPT) break;
			String path = TakeFilename(dialog);
			if (path.empty()) continue;
			if (!request.save)
			{
				// Open: only an existing file ends the dialog.
				if (!FileSystem::IsFile(path)) continue;
				result = path;
				break;
			}
			GtkFileFilter* chosen = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
			for (size_t i = 0; i < gtkFilters.size(); ++i)
			{
				// With "*.dds" chosen, "scene" becomes "scene.dds", while "scene.png" stays as
				// typed. Under "*.*" the extension is empty and the name does not change. Without
				// filters nothing matches.
				if (gtkFilters[i] == chosen) path = FileFilters::WithExtension(path, FileFilters::FirstExtension(filters[i]));
			}
			// Checked after the extension is added, so the question is about the file that would
			// be replaced: typing "scene" asks about "scene.dds".
			if (FileSystem::IsFile(path))
			{
				// For "/maps/scene.dds" this gives "scene.dds". Without a slash, npos + 1 wraps to
				// 0 and the whole path is taken.
				const String name = path.substr(path.find_last_of(u'/') + 1);
				const int32_t answer = GTKMessageBox(name + u" は既に存在します。\n上書きしますか?", u"上書き確認",
					MessageBoxStyle::YesNo | MessageBoxStyle::IconWarning | MessageBoxStyle::DefaultButton2, pump);
				// Any answer but Yes returns to the file dialog, where another name can be
				// entered.
				if (answer != MessageBoxResult::Yes) continue;
			}
			result = path;
			break;
		}
		GTK::Finish(dialog);
		return result;
	}

	std::optional<String> Folder(const String& folder, const unsigned long parent, const Pump& pump)
	{
		if (!GTK::Start()) return std::nullopt;
		GtkWidget* dialog = gtk_file_chooser_dialog_new("", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
			"キャンセル(_C)", GTK_RESPONSE_CANCEL, "選択(_S)", GTK_RESPONSE_ACCEPT, nullptr);
		gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
		GTK::SetParent(dialog, parent);
		gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), StartFolder(folder).c_str());
		std::optional<String> result;
		bool closed = false;
		// Runs once, unlike File: the accepted folder needs no further question.
		if (GTK::Run(dialog, pump, closed) == GTK_RESPONSE_ACCEPT)
		{
			String path = TakeFilename(dialog);
			// Return with nothing selected chooses the folder shown.
			if (path.empty())
			{
				gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
				if (current) path = FromUTF8(current);
				g_free(current);
			}
			// If GTK names neither a selection nor a current folder, the result stays empty, as
			// after a cancel.
			if (!path.empty()) result = FileSystem::FullPath(path);
		}
		GTK::Finish(dialog);
		return result;
	}

	// [SECTION] colour

	std::optional<uint32_t> Color(const uint32_t initial, const uint32_t (&custom)[16], const unsigned long parent, const Pump& pump)
	{
		if (!GTK::Start()) return std::nullopt;
		GtkWidget* dialog = gtk_color_chooser_dialog_new("", nullptr);
		GTK::SetParent(dialog, parent);
		// Red is in the lowest byte: 0xFF8000 gives red 0, green 128 / 255 (about 0.502) and blue
		// 1. The top byte is ignored and alpha is fixed at 1.
		auto rgba = [](const uint32_t c) {
			return GdkRGBA{ (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0 };
		};
		gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
		GdkRGBA palette[16];
		for (int i = 0; i < 16; ++i) palette[i] = rgba(custom[i]);
		// Eight colours per line put the 16 custom colours in two rows.
		gtk_color_chooser_add_palette(GTK_COLOR_CHOOSER(dialog), GTK_ORIENTATION_HORIZONTAL, 8, 16, palette);
		const GdkRGBA start = rgba(initial);
		gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &start);
		std::optional<uint32_t> result;
		bool closed = false;
		// The colour and font dialogs bring their own buttons, which answer OK and not the ACCEPT
		// given to the file dialogs' buttons.
		if (GTK::Run(dialog, pump, closed) == GTK_RESPONSE_OK)
		{
			GdkRGBA c{};
			gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &c);
			// Rounding brings an untouched colour back to the same byte: 128 / 255 × 255 gives 128
			// even if the product falls slightly below it. The clamp keeps each part within its
			// own 8 bits.
			auto byte = [](const double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
			result = byte(c.red) | byte(c.green) << 8 | byte(c.blue) << 16;
		}
		GTK::Finish(dialog);
		return result;
	}

	// [SECTION] font

	std::optional<FontChoice> Font(const String& family, const int32_t points, const unsigned long parent, const Pump& pump)
	{
		if (!GTK::Start()) return std::nullopt;
		GtkWidget* dialog = gtk_font_chooser_dialog_new("", nullptr);
		GTK::SetParent(dialog, parent);
		// GTK falls back to an installed family when this one is missing.
		const std::string start = ToUTF8(family) + " " + std::to_string(points);
		gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dialog), start.c_str());
		std::optional<FontChoice> result;
		bool closed = false;
		if (GTK::Run(dialog, pump, closed) == GTK_RESPONSE_OK)
		{
			if (PangoFontDescription* d = gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(dialog)))
			{
				FontChoice f;
				// The family may be unset, which gives an empty name. The text belongs to d, so it
				// is converted before d is freed.
				f.family = FromUTF8(pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "");
				// Pango counts in 1/1024 point: 12288 gives 12, and a size of 10.5 points (10752)
				// is cut to 10.
				f.points = pango_font_description_get_size(d) / PANGO_SCALE;
				f.weight = static_cast<int32_t>(pango_font_description_get_weight(d));
				// Oblique counts as italic too.
				f.italic = pango_font_description_get_style(d) != PANGO_STYLE_NORMAL;
				pango_font_description_free(d);
				result = f;
			}
		}
		GTK::Finish(dialog);
		return result;
	}
}
