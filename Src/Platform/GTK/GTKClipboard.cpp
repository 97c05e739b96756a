// GTK clipboard with bounded waits.
#include "GTKClipboard.hpp"
#include <chrono>
#include <thread>
#include "GTKCommon.hpp"

namespace kvo::plat::GTKClipboard
{
	namespace
	{
		GtkClipboard* Board()
		{
			// The first clipboard call may be what starts GTK. Null makes each caller return its
			// empty result or do nothing.
			if (!GTK::Start()) return nullptr;
			return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
		}

		// Runs GTK and the main window's pump until done or the wait is over. The callback may still arrive later;
		// it then writes into a result the caller has given up (kept alive by the shared pointer).
		template <typename Result>
		void Wait(const std::shared_ptr<Result>& r, const Pump& pump)
		{
			// The steady clock keeps a change of the system time from stretching or cutting the
			// wait.
			const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
			while (!r->done && std::chrono::steady_clock::now() < end)
			{
				while (gtk_events_pending() && !r->done) gtk_main_iteration_do(FALSE);
				if (r->done) break;
				// The pump's answer is not used here: only done or the deadline ends the wait.
				if (pump) pump();
				// Gives up the processor between rounds, so an idle wait does not spin.
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		}

		// The defaults of these results are the empty answers. A plain bool is enough for done,
		// because the callbacks run on this thread, inside GTK's event handling.
		struct Targets { bool done = false; int32_t kind = ClipboardKind::None; };
		struct TextResult { bool done = false; String text; };
		struct PictureResult { bool done = false; ClipboardPicture picture; };
		struct FilesResult { bool done = false; std::vector<String> files; };

		// GTK passes a callback one raw pointer, so a shared pointer on the heap travels through
		// it and holds a reference to the result until Take.
		template <typename Result>
		gpointer Hold(const std::shared_ptr<Result>& r) { return new std::shared_ptr<Result>(r); }
		// Must run exactly once for each Hold, since it deletes the holder. If the caller has
		// already timed out, the copy returned here is the last reference and the result is freed
		// when the callback ends.
		template <typename Result>
		std::shared_ptr<Result> Take(gpointer data)
		{
			auto* held = static_cast<std::shared_ptr<Result>*>(data);
			std::shared_ptr<Result> r = *held;
			delete held;
			return r;
		}
	}

	int32_t Kind(const Pump& pump)
	{
		GtkClipboard* board = Board();
		if (!board) return ClipboardKind::None;
		auto r = std::make_shared<Targets>();
		gtk_clipboard_request_targets(board, [](GtkClipboard*, GdkAtom* atoms, gint n, gpointer data) {
			auto t = Take<Targets>(data);
			const GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
			bool uris = false;
			// A failed request brings no atoms; the loop then does not run, and the null checks
			// below lead to None.
			for (gint i = 0; i < n; ++i) uris = uris || atoms[i] == uriList;
			// Text first: a file manager's list that also carries text reports text.
			t->kind = atoms && gtk_targets_include_text(atoms, n) ? ClipboardKind::Text
				: atoms && gtk_targets_include_image(atoms, n, FALSE) ? ClipboardKind::Picture
				: uris ? ClipboardKind::Files : ClipboardKind::None;
			t->done = true;
		}, Hold(r));
		Wait(r, pump);
		// A false done means the wait ran out, which looks the same to the caller as an empty
		// clipboard.
		return r->done ? r->kind : ClipboardKind::None;
	}

	String Text(const Pump& pump)
	{
		GtkClipboard* board = Board();
		if (!board) return {};
		auto r = std::make_shared<TextResult>();
		gtk_clipboard_request_text(board, [](GtkClipboard*, const gchar* text, gpointer data) {
			auto t = Take<TextResult>(data);
			// Invalid UTF-8 becomes U+FFFD in the conversion.
			if (text) t->text = FromUTF8(text);
			// Set for null text too, so a clipboard without text ends the wait at once and not
			// after kWaitMs.
			t->done = true;
		}, Hold(r));
		Wait(r, pump);
		return r->done ? r->text : String{};
	}

	ClipboardPicture Picture(const Pump& pump)
	{
		GtkClipboard* board = Board();
		if (!board) return {};
		auto r = std::make_shared<PictureResult>();
		gtk_clipboard_request_image(board, [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
			auto t = Take<PictureResult>(data);
			// Set before the checks, so that each early return below still ends the wait and
			// leaves the empty picture.
			t->done = true;
			if (!pixbuf) return;
			const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
			// At the largest size the copy takes 8192 × 8192 × 4 = 268,435,456 bytes. The loop
			// reads one byte per channel, hence the 8-bit condition.
			if (w < 1 || h < 1 || w > 8192 || h > 8192 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return;
			const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
			const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
			ClipboardPicture& p = t->picture;
			p.width = w;
			p.height = h;
			p.rgba.resize(static_cast<size_t>(w) * h * 4);
			for (int y = 0; y < h; ++y)
			{
				for (int x = 0; x < w; ++x)
				{
					// Rows may be padded, so they are stepped by stride and not by w × channels:
					// three RGB pixels use 9 bytes, but a row may take 12. Stepping by channels
					// also passes over a source alpha byte.
					const guchar* s = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
					uint8_t* d = &p.rgba[(static_cast<size_t>(y) * w + x) * 4];
					d[0] = s[0];
					d[1] = s[1];
					d[2] = s[2];
					d[3] = 255;
				}
			}
		}, Hold(r));
		Wait(r, pump);
		return r->done ? std::move(r->picture) : ClipboardPicture{};
	}

	std::vector<String> Files(const Pump& pump)
	{
		GtkClipboard* board = Board();
		if (!board) return {};
		auto r = std::make_shared<FilesResult>();
		gtk_clipboard_request_uris(board, [](GtkClipboard*, gchar** uris, gpointer data) {
			auto t = Take<FilesResult>(data);
			// The list ends with a null entry and is itself null when the clipboard has no URIs.
			for (gchar** u = uris; u && *u; ++u)
			{
				// Only local files become paths; percent-encoding is decoded here.
				if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr))
				{
					t->files.push_back(FromUTF8(path));
					g_free(path);
				}
			}
			t->done = true;
		}, Hold(r));
		Wait(r, pump);
		return r->done ? r->files : std::vector<String>{};
	}

	void SetText(const String& text)
	{
		GtkClipboard* board = Board();
		if (!board) return;
		const std::string utf8 = ToUTF8(text);
		// The length is given, so GTK need not look for a NUL. GTK copies the text, and utf8 may
		// go away on return.
		gtk_clipboard_set_text(board, utf8.data(), static_cast<gint>(utf8.size()));
	}

	void SetPicture(const ClipboardPicture& picture)
	{
		GtkClipboard* board = Board();
		// The pixbuf needs positive dimensions. The caller's rgba must hold width × height × 4
		// bytes, because the loop indexes it by these dimensions alone.
		if (!board || picture.width < 1 || picture.height < 1) return;
		GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width, picture.height);
		if (!pixbuf) return;
		const int stride = gdk_pixbuf_get_rowstride(pixbuf);
		guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
		for (int y = 0; y < picture.height; ++y)
		{
			for (int x = 0; x < picture.width; ++x)
			{
				const uint8_t* s = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
				// The target has three bytes per pixel against four in the source, and its rows
				// follow the pixbuf's own stride.
				guchar* d = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
				d[0] = s[0];
				d[1] = s[1];
				d[2] = s[2];
			}
		}
		gtk_clipboard_set_image(board, pixbuf);
		// The clipboard holds its own reference; this gives back the one from gdk_pixbuf_new.
		g_object_unref(pixbuf);
	}

	void Clear()
	{
		if (GtkClipboard* board = Board()) gtk_clipboard_clear(board);
	}

	void Iterate()
	{
		// Asks Running and not Start, so regular polling never starts GTK by itself.
		if (!GTK::Running()) return;
		while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
	}
}
