// Our archiver library on libarchive: command parsing, packing, unpacking and the listing handles. Exported with C
// names; nothing here calls a shell or another program.
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include "SevenZipApi.h"

// Runs one-line archive commands and serves listings through handles. SevenZip parses the text
// into a Command, whose verb selects packing, unpacking or a list of names for the caller's
// buffer. Packing walks each operand recursively into a writer, while unpacking and listing share
// OpenReader. Opening a handle reads all headers into a heap Listing, so the find calls walk
// memory and leave the archive alone. Find-first sets the pattern and rewinds the position that
// find-next advances, so it has to come first; closing frees the Listing.
#define KELVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
	constexpr int kOk = 0;
	constexpr int kBadCommand = 1;
	constexpr int kFailed = 2;

	struct Command
	{
		char verb = 0;
		std::string format;
		std::string password;
		// Set by -p even when no text follows, which lets Parse tell a bare "-p" from no switch
		// and refuse it.
		bool hasPassword = false;
		std::string outputFolder;
		// The first operand is the archive; the rest are paths to pack for 'a' or name patterns
		// for 'x'.
		std::vector<std::string> operands;
	};

	// Quotes may open in the middle of a token and are dropped: -o"My Files" becomes the one token
	// -oMy Files, and "" gives an empty token. Fails only on an unclosed quote.
	bool Tokenise(const std::string& text, std::vector<std::string>& tokens)
	{
		size_t i = 0;
		while (i < text.size())
		{
			while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
			if (i >= text.size()) break;
			std::string token;
			while (i < text.size() && text[i] != ' ' && text[i] != '\t')
			{
				if (text[i] == '"')
				{
					const size_t end = text.find('"', i + 1);
					if (end == std::string::npos) return false;
					token.append(text, i + 1, end - i - 1);
					i = end + 1;
				}
				else
				{
					token.push_back(text[i++]);
				}
			}
			tokens.push_back(token);
		}
		return true;
	}

	// Switches and operands may mix in any order, and a repeated switch overrides the earlier one.
	// On failure the command may be half filled, so use it only after true.
	bool Parse(const char* text, Command& command)
	{
		if (!text) return false;
		std::vector<std::string> tokens;
		if (!Tokenise(text, tokens) || tokens.empty() || tokens[0].size() != 1) return false;
		command.verb = tokens[0][0];
		if (command.verb != 'a' && command.verb != 'x' && command.verb != 'l') return false;
		for (size_t i = 1; i < tokens.size(); ++i)
		{
			const std::string& t = tokens[i];
			// Quotes are already gone here, so a quoted token that starts with '-' is still a
			// switch. A lone "-" is an operand.
			if (t.size() >= 2 && t[0] == '-')
			{
				if (t == "-tzip" || t == "-t7z") command.format = t.substr(2);
				else if (t[1] == 'p') { command.password = t.substr(2); command.hasPassword = true; }
				else if (t[1] == 'o') command.outputFolder = t.substr(2);
				else if (t == "-y" || t == "-r") {}
				else return false;
			}
			else
			{
				command.operands.push_back(t);
			}
		}
		if (command.operands.empty()) return false;
		if (command.verb == 'a' && command.operands.size() < 2) return false;
		if (command.verb == 'l' && command.operands.size() != 1) return false;
		if (command.hasPassword && command.password.empty()) return false;
		return true;
	}

	// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through
	// untouched.
	std::string Lower(std::string s)
	{
		for (char& c : s) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
		return s;
	}

	std::string FormatOf(const Command& command)
	{
		if (!command.format.empty()) return command.format;
		const std::string& archive = command.operands[0];
		const size_t dot = archive.find_last_of('.');
		const size_t slash = archive.find_last_of('/');
		// The dot must follow the last slash, or a folder's extension would count: "out.zip/data"
		// has its dot at 3 and slash at 7, so it gives 7z.
		if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && Lower(archive.substr(dot + 1)) == "zip") return "zip";
		return "7z";
	}

	std::string BaseName(std::string path)
	{
		while (path.size() > 1 && path.back() == '/') path.pop_back();
		const size_t slash = path.find_last_of('/');
		return slash == std::string::npos ? path : path.substr(slash + 1);
	}

	bool AddFile(archive* writer, const std::string& path, const std::string& name, const struct stat& st)
	{
		archive_entry* entry = archive_entry_new();
		archive_entry_set_pathname_utf8(entry, name.c_str());
		// Supplies type, size, mode and times; the header needs the size before any data is
		// written.
		archive_entry_copy_stat(entry, &st);
		bool ok = archive_write_header(writer, entry) == ARCHIVE_OK;
		if (ok && S_ISREG(st.st_mode))
		{
			const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
			ok = fd >= 0;
			char buffer[65536];
			while (ok)
			{
				const ssize_t n = ::read(fd, buffer, sizeof(buffer));
				if (n == 0) break;
				// A read error gives -1 and stops at the first test, before the cast could turn it
				// into a huge size. A short write counts as failure too.
				ok = n > 0 && archive_write_data(writer, buffer, static_cast<size_t>(n)) == n;
			}
			if (fd >= 0) ::close(fd);
		}
		archive_entry_free(entry);
		return ok;
	}

	// The disk path and the name in the archive grow in step: "/data/maps" packed as "maps" gives
	// its child "/data/maps/a.txt" the name "maps/a.txt". The first failure ends the whole walk.
	bool AddTree(archive* writer, const std::string& path, const std::string& name)
	{
		struct stat st{};
		if (::lstat(path.c_str(), &st) != 0) return false;
		// The second stat overwrites st, so the type checks below see the target; a dangling link
		// fails the pack.
		if (S_ISLNK(st.st_mode))
		{
			// Pack what a link points at, never the link itself: links could escape the unpacked folder.
			if (::stat(path.c_str(), &st) != 0) return false;
		}
		if (S_ISREG(st.st_mode)) return AddFile(writer, path, name, st);
		// Sockets, pipes and devices are left out without failing the pack.
		if (!S_ISDIR(st.st_mode)) return true;
		// The folder gets an entry of its own ahead of its children, so empty folders are kept.
		if (!AddFile(writer, path, name + "/", st)) return false;
		DIR* dir = ::opendir(path.c_str());
		if (!dir) return false;
		// Names are collected and the directory closed before recursing, so deep trees don't hold
		// one open directory per level.
		std::vector<std::string> children;
		while (const dirent* e = ::readdir(dir))
		{
			if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) children.push_back(e->d_name);
		}
		::closedir(dir);
		// readdir promises no order; sorting gives the same tree the same entry order each time.
		std::sort(children.begin(), children.end());
		for (const auto& child : children)
		{
			if (!AddTree(writer, path + "/" + child, name + "/" + child)) return false;
		}
		return true;
	}

	int Pack(const Command& command)
	{
		const std::string format = FormatOf(command);
		// Refused before anything is opened, so an existing target stays as it was.
		if (format == "7z" && command.hasPassword) return kFailed;
		archive* writer = archive_write_new();
		bool ok = (format == "zip" ? archive_write_set_format_zip(writer) : archive_write_set_format_7zip(writer)) == ARCHIVE_OK;
		if (ok && command.hasPassword)
		{
			// The "zip:" prefix addresses the format module, so the format must already be set.
			ok = archive_write_set_options(writer, "zip:encryption=aes256") == ARCHIVE_OK &&
				archive_write_set_passphrase(writer, command.password.c_str()) == ARCHIVE_OK;
		}
		// Written beside the target and renamed over it at the end, so a failure leaves no half archive.
		const std::string& target = command.operands[0];
		const std::string temporary = target + ".part";
		ok = ok && archive_write_open_filename(writer, temporary.c_str()) == ARCHIVE_OK;
		for (size_t i = 1; ok && i < command.operands.size(); ++i)
		{
			ok = AddTree(writer, command.operands[i], BaseName(command.operands[i]));
		}
		// Closing writes the archive's trailing index, so its result counts. It stands left of &&
		// so that it also runs after an earlier failure.
		ok = archive_write_close(writer) == ARCHIVE_OK && ok;
		archive_write_free(writer);
		if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
		if (!ok) ::unlink(temporary.c_str());
		return ok ? kOk : kFailed;
	}

	// The caller must free the reader returned; on failure it is freed here and the result is
	// null. Listings pass no command and so no password.
	archive* OpenReader(const std::string& path, const Command* command)
	{
		archive* reader = archive_read_new();
		archive_read_support_filter_all(reader);
		archive_read_support_format_all(reader);
		if (command && command->hasPassword) archive_read_add_passphrase(reader, command->password.c_str());
		if (archive_read_open_filename(reader, path.c_str(), 65536) != ARCHIVE_OK)
		{
			archive_read_free(reader);
			return nullptr;
		}
		return reader;
	}

	bool Matches(const std::vector<std::string>& patterns, size_t first, const char* name)
	{
		if (patterns.size() <= first) return true;
		for (size_t i = first; i < patterns.size(); ++i)
		{
			if (::fnmatch(patterns[i].c_str(), name, 0) == 0) return true;
		}
		return false;
	}

	// An entry name (or link target) that is empty, absolute, or has a ".." component.
	bool LeavesFolder(const std::string& name)
	{
		if (name.empty() || name[0] == '/') return true;
		size_t start = 0;
		while (start <= name.size())
		{
			size_t end = name.find('/', start);
			if (end == std::string::npos) end = name.size();
			// Compares whole components: "a/../b" is caught at start 2, end 4, while "a..b"
			// passes.
			if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
			// After the last component start becomes size + 1, which ends the loop.
			start = end + 1;
		}
		return false;
	}

	// Stops at the first failure; entries already written stay on disk.
	int Unpack(const Command& command)
	{
		archive* reader = OpenReader(command.operands[0], &command);
		if (!reader) return kFailed;
		archive* disk = archive_write_disk_new();
		// The output folder is the caller's and may be absolute or pass through links; only the names inside the
		// archive are untrusted, and LeavesFolder checks them (libarchive's secure flags would judge the whole path).
		archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK);
		std::string folder = command.outputFolder.empty() ? "." : command.outputFolder;
		while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
		bool ok = true;
		archive_entry* entry = nullptr;
		int status = ARCHIVE_OK;
		while (ok && (status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK)
		{
			const char* name = archive_entry_pathname_utf8(entry);
			if (!name) name = archive_entry_pathname(entry);
			// The data of a skipped entry needs no reading, as the next header call passes over
			// it.
			if (!name || !Matches(command.operands, 1, name)) continue;
			const char* link = archive_entry_symlink_utf8(entry);
			if (!link) link = archive_entry_symlink(entry);
			const char* hardlink = archive_entry_hardlink_utf8(entry);
			if (!hardlink) hardlink = archive_entry_hardlink(entry);
			// A copy, because name points into the entry, whose path is replaced below.
			const std::string relative = name;
			if (LeavesFolder(relative) || (link && LeavesFolder(link)) || (hardlink && LeavesFolder(hardlink)))
			{
				ok = false;
				break;
			}
			// A hard link's target names another entry and needs the same folder prefix. A
			// symbolic link's target is relative to the link itself and stays unchanged.
			if (hardlink)
			{
				archive_entry_set_hardlink_utf8(entry, (folder + "/" + hardlink).c_str());
			}
			archive_entry_set_pathname_utf8(entry, (folder + "/" + relative).c_str());
			if (archive_write_header(disk, entry) != ARCHIVE_OK) { ok = false; break; }
			const void* block = nullptr;
			size_t size = 0;
			la_int64_t offset = 0;
			int r = ARCHIVE_OK;
			while ((r = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK)
			{
				if (archive_write_data_block(disk, block, size, offset) != ARCHIVE_OK) { ok = false; break; }
			}
			// Only the end-of-file code means the entry was read completely; a read error or a
			// failed write leaves another value in r.
			if (r != ARCHIVE_EOF) ok = false;
			if (archive_write_finish_entry(disk) != ARCHIVE_OK) ok = false;
		}
		// ARCHIVE_OK remains here when ok ended the loop, and that failure is already recorded.
		if (status != ARCHIVE_EOF && status != ARCHIVE_OK) ok = false;
		archive_write_close(disk);
		archive_write_free(disk);
		archive_read_free(reader);
		return ok ? kOk : kFailed;
	}

	struct Listing
	{
		std::vector<SevenZipEntryInfo> entries;
		std::string pattern;
		size_t next = 0;
	};

	// All or nothing: an error partway through discards the entries read so far. The caller owns
	// the result.
	Listing* ReadListing(const std::string& path)
	{
		archive* reader = OpenReader(path, nullptr);
		if (!reader) return nullptr;
		auto* listing = new Listing();
		archive_entry* entry = nullptr;
		int status = ARCHIVE_OK;
		while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK)
		{
			SevenZipEntryInfo info{};
			const char* name = archive_entry_pathname_utf8(entry);
			if (!name) name = archive_entry_pathname(entry);
			std::string text = name ? name : "";
			if (text.size() >= sizeof(info.fileName))
			{
				// text[cut] is the first byte dropped. If it continues a character, cut moves back
				// to that character's lead byte: for three bytes at 1022 to 1024, cut goes from
				// 1023 to 1022 and the whole character is left out.
				size_t cut = sizeof(info.fileName) - 1;
				while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
				text.resize(cut);
			}
			std::memcpy(info.fileName, text.c_str(), text.size() + 1);
			info.originalSize = static_cast<uint64_t>(archive_entry_size(entry));
			info.attributes = archive_entry_filetype(entry) == AE_IFDIR ? 0x10 : 0;
			listing->entries.push_back(info);
			archive_read_data_skip(reader);
		}
		archive_read_free(reader);
		if (status != ARCHIVE_EOF)
		{
			delete listing;
			return nullptr;
		}
		return listing;
	}

	int FindFrom(Listing* listing, SevenZipEntryInfo* info)
	{
		while (listing->next < listing->entries.size())
		{
			// The position advances before the test, so the next call resumes behind a match.
			const SevenZipEntryInfo& e = listing->entries[listing->next++];
			if (::fnmatch(listing->pattern.c_str(), e.fileName, 0) == 0)
			{
				*info = e;
				return 0;
			}
		}
		return -1;
	}
}

KELVO_EXPORT int SevenZip(void*, const char* commandText, char* output, uint32_t outputSize)
{
	// Emptied before anything can fail, so no stale text remains on an error.
	if (output && outputSize > 0) output[0] = '\0';
	Command command;
	if (!Parse(commandText, command)) return kBadCommand;
	switch (command.verb)
	{
	case 'a': return Pack(command);
	case 'x': return Unpack(command);
	// Parse admits three verbs, so this is 'l'.
	default:
	{
		Listing* listing = ReadListing(command.operands[0]);
		if (!listing) return kFailed;
		std::string text;
		for (const auto& e : listing->entries) { text += e.fileName; text += '\n'; }
		delete listing;
		if (output && outputSize > 0)
		{
			// Keeps one byte for the terminator: an outputSize of 10 holds at most 9 bytes of
			// text.
			const size_t n = std::min<size_t>(text.size(), outputSize - 1);
			std::memcpy(output, text.data(), n);
			output[n] = '\0';
		}
		return kOk;
	}
	}
}

KELVO_EXPORT HARC SevenZipOpenArchive(void*, const char* archivePath, uint32_t)
{
	return archivePath ? ReadListing(archivePath) : nullptr;
}

KELVO_EXPORT int SevenZipFindFirst(HARC handle, const char* pattern, SevenZipEntryInfo* info)
{
	if (!handle || !info) return kFailed;
	auto* listing = static_cast<Listing*>(handle);
	// A null or empty pattern finds every entry.
	listing->pattern = (pattern && *pattern) ? pattern : "*";
	listing->next = 0;
	return FindFrom(listing, info);
}

KELVO_EXPORT int SevenZipFindNext(HARC handle, SevenZipEntryInfo* info)
{
	if (!handle || !info) return kFailed;
	return FindFrom(static_cast<Listing*>(handle), info);
}

KELVO_EXPORT int SevenZipCloseArchive(HARC handle)
{
	// Deleting null does nothing, so a null handle also succeeds.
	delete static_cast<Listing*>(handle);
	return kOk;
}
