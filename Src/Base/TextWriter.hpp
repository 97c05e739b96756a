// Writer of text files in ANSI (locale multibyte), UTF-8 and UTF-16 of either byte order, with the encoding's
// byte-order mark at the start of a new file. Copies share one open file; it closes with the last copy.
// Only ANSI translates newlines (a bare line feed becomes CR LF); the other encodings write text unchanged.
#pragma once

#include <memory>
#include "Base/String.hpp"
#include "Base/TextEncoding.hpp"

namespace kvo
{
	class TextWriter
	{
	public:
		// Open modes, as BinaryWriter's.
		static constexpr int kCreate = 0;	// create or truncate
		static constexpr int kAppend = 1;	// keep the contents and write at the end

		TextWriter();
		TextWriter(StringView path, int mode, TextEncoding encoding = TextEncoding::UTF8);

		// Opens the file, creating missing folders (closing an open one first). In append mode the encoding is
		// ignored: a non-empty file keeps the encoding its mark names (ANSI without one), an empty or new file gets
		// UTF-8. A file that is empty after opening receives the encoding's mark. Logs and returns false on failure.
		bool open(StringView path, int mode, TextEncoding encoding = TextEncoding::UTF8);
		void close();
		bool isOpened() const;

		// Writes the text in the file's encoding; nothing when closed. A high surrogate at the end of the text is
		// held back until the next call so that pairs split across calls stay whole.
		void write(StringView text);
		// write (text) followed by CR LF.
		void writeln(StringView text);

		TextEncoding encoding() const;
		// Full path of the open file; empty when closed.
		const String& path() const;

		class CTextWriter;

	private:
		std::shared_ptr<CTextWriter> m_detail;
	};
}
