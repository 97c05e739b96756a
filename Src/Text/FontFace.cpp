// FreeType faces in the font service's terms, and the registry of font files over fontconfig.
#include "Text/FontFace.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_SFNT_NAMES_H
#include FT_BITMAP_H
#include FT_TRUETYPE_IDS_H
#include <fontconfig/fontconfig.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include "Base/AheadTask.hpp"
#include "Base/Log.hpp"

// Under the sanitizer build: fontconfig 2.14 loses a few bytes while it parses the system's configuration on first
// use; not ours to free. Read by LeakSanitizer when present, unused otherwise; weak, so a test executable with its
// own list (which then names fontconfig too) replaces it.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
	return "leak:libfontconfig.so\n";
}

namespace kvo::text
{
	namespace
	{
		// fontconfig's configuration and caches, loaded ahead; the library's first call into fontconfig, and the
		// process's exit, wait for it. Undone (no thread), the first call loads them as it always could.
		AheadTask s_fontconfig;
	}

	// The lambda holds nothing but the FcInit call, so the new thread touches no object of this
	// library. FcInit returns at once when a configuration is already loaded.
	void PrepareFontconfig()
	{
		s_fontconfig.start([] { FcInit(); });
	}

	void FinishPreparingFontconfig()
	{
		s_fontconfig.wait();
	}

	// Shared by the registry and by each face it opens. FT_Done_FreeType therefore runs when the
	// last holder goes, so a face may outlive the FontLibrary that made it.
	struct FreeTypeLibrary
	{
		FT_Library library = nullptr;
		// A failed initialisation leaves `library` null instead of throwing; record and open test
		// for that before they use it.
		FreeTypeLibrary() { FT_Init_FreeType(&library); }
		~FreeTypeLibrary()
		{
			if (library) FT_Done_FreeType(library);
		}
	};

	// Holds a path, bytes or both. FreeType reads a memory face straight from `bytes` without
	// copying them, so the vector must not be resized or freed while such a face is open.
	struct FontFile
	{
		std::string path;             // "" for a font in memory
		std::vector<uint8_t> bytes;
	};

	namespace
	{
		std::atomic<uint64_t> s_renders{ 0 };

		// Folds ASCII letters only. Registration and lookup both go through it, so other letters
		// must match exactly. Bytes of multi-byte UTF-8 sequences are 0x80 and above, outside A to
		// Z, and pass unchanged.
		std::string Lower(std::string text)
		{
			for (char& c : text)
			{
				if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
			}
			return text;
		}

		// A name-table string as UTF-8: UTF-16BE for the Unicode and Microsoft platforms, bytes as Latin-1 else.
		std::string NameText(const FT_SfntName& name)
		{
			if (name.platform_id == 0 || name.platform_id == 3)
			{
				String units;
				// `string_len` counts bytes and the string has no terminator. Requiring i + 1 to
				// be in range drops an odd last byte: a length of 5 gives the units at 0 and 2.
				for (FT_UInt i = 0; i + 1 < name.string_len; i += 2)
				{
					// The high byte comes first: 0x30 0x42 becomes the unit 0x3042.
					units.push_back(char16_t((name.string[i] << 8) | name.string[i + 1]));
				}
				return ToUTF8(units);
			}
			String units;
			for (FT_UInt i = 0; i < name.string_len; ++i) units.push_back(char16_t(name.string[i]));
			return ToUTF8(units);
		}

		bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
		{
			std::ifstream in(path, std::ios::binary);
			if (!in) return false;
			in.seekg(0, std::ios::end);
			const std::streamoff size = in.tellg();
			// Covers an empty file and also a failed tellg, which gives -1; either would make the
			// resize below meaningless.
			if (size <= 0) return false;
			in.seekg(0);
			bytes.resize(size_t(size));
			return bool(in.read(reinterpret_cast<char*>(bytes.data()), size));
		}

		// A face of the file: over its bytes once they are in memory, else read by FreeType from the file (only the
		// tables it needs, for the names and style of a registered file nothing has used yet).
		FT_Face OpenFace(FT_Library library, const FontFile& file, const FT_Long index)
		{
			FT_Face face = nullptr;
			const FT_Error error = file.bytes.empty() ? FT_New_Face(library, file.path.c_str(), index, &face)
				: FT_New_Memory_Face(library, file.bytes.data(), FT_Long(file.bytes.size()), index, &face);
			return error == 0 ? face : nullptr;
		}

		// Coverage 0..255 of a FreeType bitmap pixel, whatever its mode.
		uint8_t Coverage(const FT_Bitmap& b, uint32_t x, uint32_t y)
		{
			const int32_t pitch = b.pitch;
			// A negative pitch means that the rows are stored bottom first. With 3 rows and a
			// pitch of -4, row 0 starts at byte 8 and row 2 at byte 0.
			const uint8_t* row = pitch >= 0 ? b.buffer + size_t(y) * pitch : b.buffer + size_t(b.rows - 1 - y) * size_t(-pitch);
			// Eight pixels to a byte, leftmost in the high bit: x = 10 reads byte 1 with mask
			// 0x20.
			if (b.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
			if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
			{
				// Stretches the bitmap's own range to 255. With 256 grays the value is unchanged;
				// with 5 grays, level 2 becomes 2 * 255 / 4 = 127.
				const uint32_t grays = b.num_grays > 1 ? b.num_grays - 1 : 255;
				return uint8_t(std::min<uint32_t>(255, row[x] * 255u / grays));
			}
			// A colour pixel counts by its alpha, the fourth byte. Modes not handled here count as
			// uncovered.
			if (b.pixel_mode == FT_PIXEL_MODE_BGRA) return row[x * 4 + 3];
			return 0;
		}

		// A binary mask (value >= 128 of an anti-aliased render) of the outline in a w x h buffer.
		std::vector<uint8_t> Mask(FT_Library library, FT_Outline& outline, int32_t w, int32_t h)
		{
			std::vector<uint8_t> buffer(size_t(w) * h, 0);
			FT_Bitmap target;
			FT_Bitmap_Init(&target);
			target.width = uint32_t(w);
			target.rows = uint32_t(h);
			target.pitch = w;
			target.buffer = buffer.data();
			target.pixel_mode = FT_PIXEL_MODE_GRAY;
			target.num_grays = 256;
			FT_Outline_Get_Bitmap(library, &outline, &target);
			for (uint8_t& v : buffer) v = v >= 128 ? 1 : 0;
			return buffer;
		}
	}

	// ---- FontFace

	FontFace::~FontFace()
	{
		// The face goes first, while m_file and m_library are still held: it reads from the file's
		// bytes and belongs to the library. The members are released after this body.
		if (m_face) FT_Done_Face(static_cast<FT_Face>(m_face));
	}

	const std::string& FontFace::path() const { return m_file->path; }

	uint64_t FontFace::RenderCount() { return s_renders.load(); }

	// Leaves the glyph in the face's single slot, where the next load overwrites it. The caller
	// must render or copy it before loading another.
	bool FontFace::load(const char16_t character, const int32_t flags)
	{
		const FT_Face face = static_cast<FT_Face>(m_face);
		const FT_UInt index = FT_Get_Char_Index(face, character);
		if (FT_Load_Glyph(face, index, flags) != 0) return false;
		// The synthetic styles change the slot itself, so they must come after loading and before
		// rendering. Emboldening also widens a non-zero advance, which is why callers read the
		// advance after this method.
		if (m_emboldened) FT_GlyphSlot_Embolden(face->glyph);
		if (m_oblique) FT_GlyphSlot_Oblique(face->glyph);
		return true;
	}

	// With null `bits` it still renders, since the box and the ink test come from the bitmap, and
	// the render counter rises as well. Metrics are cleared first, so a failure leaves them all
	// zero.
	bool FontFace::glyph(const char16_t character, const bool mono, GlyphMetrics& metrics, std::vector<uint8_t>* bits)
	{
		metrics = {};
		const FT_Face face = static_cast<FT_Face>(m_face);
		if (!load(character, mono ? int32_t(FT_LOAD_TARGET_MONO) : int32_t(FT_LOAD_DEFAULT))) return false;
		++s_renders;
		if (FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
		const FT_GlyphSlot slot = face->glyph;
		const FT_Bitmap& b = slot->bitmap;
		metrics.boxX = int32_t(b.width);
		metrics.boxY = int32_t(b.rows);
		metrics.originX = slot->bitmap_left;
		metrics.originY = slot->bitmap_top;
		// The advance is in 26.6 fixed point: 640 >> 6 is 10 pixels.
		metrics.cellIncX = int32_t(slot->advance.x >> 6);
		// An empty bitmap, such as a space, is a success with bitmapSize 0; callers take that as
		// no ink and still use the advance.
		if (b.width == 0 || b.rows == 0) return true;
		// A bitmap without a single covered pixel (FreeType's monochrome space) has no ink.
		bool ink = false;
		for (uint32_t y = 0; y < b.rows && !ink; ++y)
		{
			for (uint32_t x = 0; x < b.width && !ink; ++x) ink = Coverage(b, x, y) != 0;
		}
		if (!ink) return true;
		// Rows are padded to 4 bytes in both modes. A mono width of 33 needs two 32-bit words, so
		// 8 bytes; a gray width of 5 also gives 8.
		metrics.pitch = mono ? ((b.width + 31) / 32) * 4 : (b.width + 3) & ~3u;
		metrics.bitmapSize = metrics.pitch * b.rows;
		if (!bits) return true;
		// The caller's buffer grows with half as much to spare and is not shrunk, so its size says
		// nothing about this glyph. Use bitmapSize and pitch instead.
		if (bits->size() < metrics.bitmapSize) bits->resize(metrics.bitmapSize + metrics.bitmapSize / 2);
		// The buffer may hold an earlier glyph. The mono branch only sets bits, and the padding is
		// not written below, so both rely on this clearing.
		std::memset(bits->data(), 0, metrics.bitmapSize);
		for (uint32_t y = 0; y < b.rows; ++y)
		{
			uint8_t* row = bits->data() + size_t(y) * metrics.pitch;
			for (uint32_t x = 0; x < b.width; ++x)
			{
				const uint32_t v = Coverage(b, x, y);
				if (mono)
				{
					if (v >= 128) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
				}
				else
				{
					// Scales 0..255 to 0..64 with rounding: 255 gives 16447 / 255 = 64, 2 gives 1,
					// and 1 gives 0.
					row[x] = uint8_t((v * 64 + 127) / 255);
				}
			}
		}
		return true;
	}

	// Measures a rendered copy for the box, then draws fill and stroke as two binary masks over
	// the same enlarged buffer and counts them in 4 x 4 blocks. Metrics stay in unreduced pixels
	// while `cells` is in reduced ones.
	bool FontFace::outlineGlyph(const char16_t character, const int32_t penWidth, GlyphMetrics& metrics, OutlineCells& cells)
	{
		metrics = {};
		cells = {};
		const FT_Face face = static_cast<FT_Face>(m_face);
		const FT_Library library = m_library->library;
		// Embedded bitmaps are refused because the stroker needs an outline.
		if (!load(character, FT_LOAD_NO_BITMAP)) return false;
		++s_renders;
		const FT_GlyphSlot slot = face->glyph;
		// Set before the format test, so a glyph that has no outline still reports its advance
		// although the call returns false.
		metrics.cellIncX = int32_t(slot->advance.x >> 6);
		if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
		FT_Glyph glyph = nullptr;
		if (FT_Get_Glyph(slot, &glyph) != 0) return false;
		// The black box as the gray rendering has it.
		FT_Glyph rendered = nullptr;
		// Rendering replaces the glyph it is given, so a copy is rendered and the original outline
		// stays available for the masks.
		FT_Glyph_Copy(glyph, &rendered);
		if (!rendered || FT_Glyph_To_Bitmap(&rendered, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
		{
			if (rendered) FT_Done_Glyph(rendered);
			FT_Done_Glyph(glyph);
			return false;
		}
		const FT_BitmapGlyph bitmap = reinterpret_cast<FT_BitmapGlyph>(rendered);
		metrics.boxX = int32_t(bitmap->bitmap.width);
		metrics.boxY = int32_t(bitmap->bitmap.rows);
		metrics.originX = bitmap->left;
		metrics.originY = bitmap->top;
		FT_Done_Glyph(rendered);
		if (metrics.boxX == 0 || metrics.boxY == 0)
		{
			FT_Done_Glyph(glyph);
			return true;
		}
		metrics.pitch = (uint32_t(metrics.boxX) + 3) & ~3u;
		// This is the size of the gray box, not of anything stored in `cells`. Callers use it as
		// the sign that the glyph has ink.
		metrics.bitmapSize = metrics.pitch * uint32_t(metrics.boxY);

		const int32_t P = std::max(0, penWidth);
		// Room for the box plus half a pen on each side, rounded up to whole blocks of 4: a box 21
		// wide with P = 8 gives 32 / 4 * 4 = 32.
		const int32_t W4 = (metrics.boxX + P + 3) / 4 * 4, H4 = (metrics.boxY + P + 3) / 4 * 4;
		// Moves the box's top-left to (P / 2, P / 2) from the buffer's top-left, in 26.6 units.
		// With P = 8, originX 2, originY 20 and H4 32, dx is 2 pixels and dy is 8, so the top
		// lands at 28, four rows below the upper edge.
		const FT_Pos dx = FT_Pos(P / 2 - metrics.originX) * 64, dy = FT_Pos(H4 - P / 2 - metrics.originY) * 64;

		FT_Glyph stroked = nullptr;
		// Copied before the fill outline is moved, because the stroked outline gets the same
		// translation itself further down.
		FT_Glyph_Copy(glyph, &stroked);
		FT_Outline& fillOutline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
		FT_Outline_Translate(&fillOutline, dx, dy);
		fillOutline.flags |= FT_OUTLINE_EVEN_ODD_FILL;
		const std::vector<uint8_t> fill = Mask(library, fillOutline, W4, H4);
		// Stays all zero when the pen width is 0 or stroking fails; the blocks then hold fill and
		// background only.
		std::vector<uint8_t> stroke(size_t(W4) * H4, 0);
		FT_Stroker stroker = nullptr;
		if (P > 0 && stroked && FT_Stroker_New(library, &stroker) == 0)
		{
			// The radius is in 26.6 units, so P * 32 is half the pen width: P = 8 gives 256, which
			// is 4 pixels.
			FT_Stroker_Set(stroker, FT_Fixed(P) * 32, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
			if (FT_Glyph_Stroke(&stroked, stroker, 1) == 0 && stroked->format == FT_GLYPH_FORMAT_OUTLINE)
			{
				FT_Outline& strokeOutline = reinterpret_cast<FT_OutlineGlyph>(stroked)->outline;
				FT_Outline_Translate(&strokeOutline, dx, dy);
				// The stroker's contours may overlap each other. Even-odd filling would leave
				// holes where they do, so the stroke uses the non-zero rule.
				strokeOutline.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;
				stroke = Mask(library, strokeOutline, W4, H4);
			}
			FT_Stroker_Done(stroker);
		}
		if (stroked) FT_Done_Glyph(stroked);
		FT_Done_Glyph(glyph);

		// Blue background, red fill, green outline drawn over the fill; each 4 x 4 block summed.
		cells.width = W4 / 4;
		cells.height = H4 / 4;
		const size_t n = size_t(cells.width) * cells.height;
		cells.background.assign(n, 0);
		cells.fill.assign(n, 0);
		cells.outline.assign(n, 0);
		for (int32_t i = 0; i < cells.height; ++i)
		{
			for (int32_t j = 0; j < cells.width; ++j)
			{
				uint32_t blue = 0, red = 0, green = 0;
				for (int32_t y = 4 * i; y < 4 * i + 4; ++y)
				{
					for (int32_t x = 4 * j; x < 4 * j + 4; ++x)
					{
						const size_t p = size_t(y) * W4 + x;
						// Each pixel adds 255 to exactly one sum, outline before fill, so the
						// three sums make 4080 for a block.
						if (stroke[p]) green += 255;
						else if (fill[p]) red += 255;
						else blue += 255;
					}
				}
				const size_t c = size_t(i) * cells.width + j;
				// The background keeps its full sum while the other two are averaged. With 4
				// background, 4 fill and 8 outline pixels the cell holds 1020, 63 and 127.
				cells.background[c] = uint16_t(blue);
				cells.fill[c] = uint16_t(red / 16);
				cells.outline[c] = uint16_t(green / 16);
			}
		}
		return true;
	}

	// ---- FontLibrary

	FontLibrary::FontLibrary()
		: m_library(std::make_shared<FreeTypeLibrary>())
	{
	}

	FontLibrary::~FontLibrary()
	{
		// Clears the application fonts of the current fontconfig configuration, which is shared by
		// the process, so it is skipped when this registry added none.
		if (m_fontconfigChanged) FcConfigAppFontClear(nullptr);
	}

	// Gives one FontFile for each exact path string, so registered files and fontconfig's matches
	// share their bytes. It does not touch the disk; a missing file shows up when a face is
	// opened.
	std::shared_ptr<FontFile> FontLibrary::load(const std::string& path)
	{
		if (const auto it = m_files.find(path); it != m_files.end()) return it->second;
		// The bytes are read when a face first needs them.
		auto file = std::make_shared<FontFile>();
		file->path = path;
		m_files.emplace(path, file);
		return file;
	}

	bool FontLibrary::record(const std::shared_ptr<FontFile>& file)
	{
		if (!m_library->library || !file || (file->bytes.empty() && file->path.empty())) return false;
		// Face 0 is opened first just to learn how many faces the file holds, since a collection
		// has several.
		FT_Face face = OpenFace(m_library->library, *file, 0);
		if (!face) return false;
		const FT_Long faces = face->num_faces;
		FT_Done_Face(face);
		for (FT_Long index = 0; index < faces; ++index)
		{
			// A face that cannot be opened is passed over, and the others are still recorded.
			if (!(face = OpenFace(m_library->library, *file, index))) continue;
			FaceRef ref{ file, int32_t(index), (face->style_flags & FT_STYLE_FLAG_BOLD) != 0, (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 };
			std::vector<std::string> names;
			const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
			for (FT_UInt i = 0; i < count; ++i)
			{
				FT_SfntName name;
				if (FT_Get_Sfnt_Name(face, i, &name) == 0 && name.name_id == TT_NAME_ID_FONT_FAMILY) names.push_back(Lower(NameText(name)));
			}
			if (face->family_name) names.push_back(Lower(face->family_name));
			// A name table often repeats one family name for several platforms and languages.
			// Without this the same face would be listed more than once under a name.
			std::sort(names.begin(), names.end());
			names.erase(std::unique(names.begin(), names.end()), names.end());
			for (const std::string& name : names)
			{
				if (!name.empty()) m_families[name].push_back(ref);
			}
			FT_Done_Face(face);
		}
		return true;
	}

	bool FontLibrary::registerFile(const String& path)
	{
		const std::string utf8 = ToUTF8(path);
		// Must be asked before load, which adds the path to m_files.
		const bool known = m_files.count(utf8) != 0;
		const std::shared_ptr<FontFile> file = load(utf8);
		if (!file) return false;
		if (!known && !record(file))
		{
			// Takes back the entry that load made, so another attempt with this path is examined
			// again.
			m_files.erase(utf8);
			return false;
		}
		s_fontconfig.wait();
		FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(utf8.c_str()));
		m_fontconfigChanged = true;
		return true;
	}

	bool FontLibrary::registerMemory(std::vector<uint8_t> bytes)
	{
		auto file = std::make_shared<FontFile>();
		file->bytes = std::move(bytes);
		// Recorded before it is kept, so a rejected font is not held. Fonts in memory are not
		// passed to fontconfig and are found through m_families alone.
		if (!record(file)) return false;
		m_memoryFiles.push_back(std::move(file));
		return true;
	}

	// The path must be the same string the file was registered with; an unknown one is ignored.
	// The alias leads to face 0 of the file only.
	void FontLibrary::addAlias(const String& family, const String& path)
	{
		const auto it = m_files.find(ToUTF8(path));
		if (it == m_files.end()) return;
		FT_Face face = OpenFace(m_library->library, *it->second, 0);
		if (!face) return;
		m_families[Lower(ToUTF8(family))].push_back(
			{ it->second, 0, (face->style_flags & FT_STYLE_FLAG_BOLD) != 0, (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 });
		FT_Done_Face(face);
	}

	size_t FontLibrary::heldBytes() const
	{
		size_t total = 0;
		for (const auto& [path, file] : m_files) total += file->bytes.size();
		for (const auto& file : m_memoryFiles) total += file->bytes.size();
		return total;
	}

	// Chooses a file and face index, from the registry or through fontconfig, then opens the face
	// over the shared bytes, decides which styles to synthesise and scales it to the cell height.
	std::unique_ptr<FontFace> FontLibrary::open(const String& family, const int32_t cellHeight, const bool bold, const bool italic)
	{
		if (!m_library->library || cellHeight <= 0) return nullptr;
		std::shared_ptr<FontFile> file;
		int32_t index = 0;
		bool faceBold = false, faceItalic = false;
		// The family's face that matches both, else the weight, else the plain one, else the first.
		const auto pick = [&](const std::vector<FaceRef>& faces) {
			const FaceRef* best = &faces.front();
			int32_t bestScore = -1;
			for (const FaceRef& ref : faces)
			{
				// Weight counts more than slant. For bold italic, a regular face scores 0, an
				// italic one 1 and a bold one 2, so the bold face is taken and slanted. On a tie
				// the face registered first stays.
				const int32_t score = (ref.bold == bold ? 2 : 0) + (ref.italic == italic ? 1 : 0);
				if (score > bestScore)
				{
					best = &ref;
					bestScore = score;
				}
			}
			file = best->file;
			index = best->index;
			faceBold = best->bold;
			faceItalic = best->italic;
		};
		if (const auto it = m_families.find(Lower(ToUTF8(family))); it != m_families.end() && !it->second.empty())
		{
			pick(it->second);
		}
		else
		{
			// fontconfig, asked for Japanese so that a missing family falls back on a face that has it.
			s_fontconfig.wait();
			FcPattern* pattern = FcPatternCreate();
			const std::string name = ToUTF8(family);
			FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
			FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
			FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
			FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
			// Substitution by the configuration and then the defaults must both be applied before
			// FcFontMatch.
			FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
			FcDefaultSubstitute(pattern);
			FcResult result = FcResultNoMatch;
			FcPattern* match = FcFontMatch(nullptr, pattern, &result);
			FcPatternDestroy(pattern);
			if (!match) return nullptr;
			FcChar8* matchedFile = nullptr;
			int matchedIndex = 0;
			bool sameFamily = false;
			FcChar8* matchedFamily = nullptr;
			const std::vector<FaceRef>* registered = nullptr;
			for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &matchedFamily) == FcResultMatch; ++i)
			{
				const std::string matched = Lower(reinterpret_cast<const char*>(matchedFamily));
				if (matched == Lower(name)) sameFamily = true;
				// Points into m_families, which is not changed before the pointer is used. The
				// first matched name that the registry knows wins.
				if (const auto it = m_families.find(matched); !registered && it != m_families.end() && !it->second.empty()) registered = &it->second;
			}
			// A substitute family the registry holds comes from the registered file (a system copy of the same
			// face would be read a second time).
			if (registered)
			{
				pick(*registered);
			}
			else if (FcPatternGetString(match, FC_FILE, 0, &matchedFile) == FcResultMatch)
			{
				FcPatternGetInteger(match, FC_INDEX, 0, &matchedIndex);
				file = load(reinterpret_cast<const char*>(matchedFile));
				index = matchedIndex;
			}
			if (file && !sameFamily)
			{
				Log::Write(LogLevel::Debug, u"CFont: \"" + family + u"\" は " + FromUTF8(file->path) + u" で代用します。");
			}
			// The strings read from `match` belong to it, so it is destroyed only after the path
			// has been copied by load.
			FcPatternDestroy(match);
			if (!file) return nullptr;
		}

		// Every face over the file shares its bytes, read here once.
		if (file->bytes.empty() && !ReadFile(file->path, file->bytes)) return nullptr;
		FT_Face face = nullptr;
		if (FT_New_Memory_Face(m_library->library, file->bytes.data(), FT_Long(file->bytes.size()), index, &face) != 0) return nullptr;
		// Combines the recorded flags with the face's own. A face found by fontconfig has no
		// recorded flags, and one that is already bold must not be emboldened again.
		faceBold = faceBold || (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
		faceItalic = faceItalic || (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
		std::unique_ptr<FontFace> result(new FontFace());
		result->m_library = m_library;
		result->m_file = file;
		result->m_face = face;
		result->m_height = cellHeight;
		result->m_emboldened = bold && !faceBold;
		result->m_oblique = italic && !faceItalic;

		// The cell height spans winAscent + winDescent of the OS/2 table (the hhea extent without one).
		const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
		double ascent = 0, extent = 0;
		// Version 0xFFFF marks an OS/2 table that is absent. A zero extent is refused too, because
		// it is the divisor below.
		if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
		{
			ascent = os2->usWinAscent;
			extent = double(os2->usWinAscent) + os2->usWinDescent;
		}
		else if (face->ascender - face->descender > 0)
		{
			ascent = face->ascender;
			extent = double(face->ascender) - face->descender;
		}
		if (FT_IS_SCALABLE(face) && extent > 0)
		{
			// Finds the em size at which the extent fills the cell, in 26.6 units; at 72 dpi a
			// point is a pixel. A cell of 48 with 1000 units per em and an extent of 1200 gives 40
			// pixels, so 2560. An ascent of 900 then becomes 36.
			const FT_F26Dot6 ppem = FT_F26Dot6(std::llround(double(cellHeight) * face->units_per_EM * 64.0 / extent));
			FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(ppem, 1), 72, 72);
			result->m_ascent = int32_t(std::lround(ascent * cellHeight / extent));
		}
		else
		{
			// Without a scalable outline or a usable extent the height is only a nominal size, and
			// the ascent comes from the metrics FreeType derived for it.
			FT_Set_Pixel_Sizes(face, 0, FT_UInt(cellHeight));
			result->m_ascent = int32_t(face->size->metrics.ascender >> 6);
		}
		return result;
	}
}
