// The glyph backend on FreeType and fontconfig, in the terms the font service works in (cell heights, black boxes,
// glyph origins with y up from the baseline, cell advances, bitmaps in the padded row layouts of 1-bit and 65-level
// glyph bitmaps).
// FontLibrary is the registry: font files and in-memory fonts made known to the engine (every family name of a
// file's name table, ID 1 in all languages, plus the aliases given), each file's bytes read once, when a face first
// needs them, and shared by every face over it, and fontconfig (with lang=ja) for families the registry does not know. FontFace is one sized face:
// metrics from the OS/2 table, glyph bitmaps in gray or mono, and the two masks of an outline glyph.
// Limits: one character is one UTF-16 code unit; a unit the face has no glyph for (a lone surrogate among them)
// gets the face's glyph 0. No font fallback.
// Threads: one thread at a time per library and its faces (the font service uses them on the application thread;
// registration at start-up runs on the window thread before the application thread exists). PrepareFontconfig
// loads fontconfig on a thread of its own; the library waits for it before its own first call into fontconfig.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "Base/String.hpp"

namespace kvo::text
{
	struct FreeTypeLibrary;
	struct FontFile;
	class FontFace;

	// A glyph as the 2D renderer takes it: black box, origin (x right, y up from the baseline to the box's top),
	// cell advance, and the byte size of its bitmap (0 without ink).
	struct GlyphMetrics
	{
		int32_t boxX = 0;
		int32_t boxY = 0;
		int32_t originX = 0;
		int32_t originY = 0;
		int32_t cellIncX = 0;
		uint32_t bitmapSize = 0;
		uint32_t pitch = 0;
	};

	// An outline glyph after the 4 x 4 reduction: per final pixel the background sum S (0..4080), fill F and
	// outline O (0..255); w x h pixels, row-major.
	struct OutlineCells
	{
		int32_t width = 0;
		int32_t height = 0;
		std::vector<uint16_t> background, fill, outline;
	};

	// Starts loading fontconfig's configuration and caches on a thread of its own (tens of milliseconds), so that
	// the first lookup finds them ready; any thread, at most one load at a time.
	void PrepareFontconfig();
	// Waits for PrepareFontconfig's thread; its starter calls it before it goes.
	void FinishPreparingFontconfig();

	class FontLibrary
	{
	public:
		FontLibrary();
		~FontLibrary();
		FontLibrary(const FontLibrary&) = delete;
		FontLibrary& operator=(const FontLibrary&) = delete;

		// Opens the file with FreeType, records its family names and adds it to fontconfig; false when FreeType
		// cannot open it.
		bool registerFile(const String& path);
		// Records the font in the bytes (kept alive here); false when FreeType cannot open them.
		bool registerMemory(std::vector<uint8_t> bytes);
		// Another family name for a registered file.
		void addAlias(const String& family, const String& path);
		// A face of the family at the cell height (registry first, then fontconfig with lang=ja); bold and italic
		// from the family's own faces where it has them, else synthesised. Null when nothing can be opened.
		std::unique_ptr<FontFace> open(const String& family, int32_t cellHeight, bool bold, bool italic);

		// Bytes of font files held in memory (each file once; files no font uses are not held).
		size_t heldBytes() const;

	private:
		struct FaceRef
		{
			std::shared_ptr<FontFile> file;
			int32_t index = 0;
			bool bold = false;
			bool italic = false;
		};
		std::shared_ptr<FontFile> load(const std::string& path);
		bool record(const std::shared_ptr<FontFile>& file);

		std::shared_ptr<FreeTypeLibrary> m_library;
		std::map<std::string, std::shared_ptr<FontFile>> m_files;        // by path
		std::vector<std::shared_ptr<FontFile>> m_memoryFiles;
		std::map<std::string, std::vector<FaceRef>> m_families;         // by lower-case UTF-8 family name
		bool m_fontconfigChanged = false;
	};

	class FontFace
	{
	public:
		~FontFace();
		FontFace(const FontFace&) = delete;
		FontFace& operator=(const FontFace&) = delete;

		// The cell height asked for, and the ascent: winAscent scaled to it, rounded.
		int32_t height() const { return m_height; }
		int32_t ascent() const { return m_ascent; }
		// The file the face came from ("" for a font in memory).
		const std::string& path() const;

		// Metrics of one character, and with `bits` its bitmap: gray rows padded to 4 bytes with levels 0..64,
		// mono rows padded to 32 bits, high bit first. False when FreeType fails on the glyph (no ink then).
		bool glyph(char16_t character, bool mono, GlyphMetrics& metrics, std::vector<uint8_t>* bits);
		// The gray black box and advance of the character, and its fill (even-odd) and outline (stroke of radius
		// penWidth / 2, round caps and joins) with the box's top-left at (penWidth / 2, penWidth / 2) of a
		// W4 x H4 buffer, reduced 4 to 1.
		bool outlineGlyph(char16_t character, int32_t penWidth, GlyphMetrics& metrics, OutlineCells& cells);

		// Glyphs rendered by every face so far (to check that cached text is not rendered again).
		static uint64_t RenderCount();

	private:
		friend class FontLibrary;
		FontFace() = default;
		bool load(char16_t character, int32_t flags);

		std::shared_ptr<FreeTypeLibrary> m_library;
		std::shared_ptr<FontFile> m_file;
		void* m_face = nullptr;          // FT_Face
		int32_t m_height = 0;
		int32_t m_ascent = 0;
		bool m_emboldened = false;
		bool m_oblique = false;
	};
}
