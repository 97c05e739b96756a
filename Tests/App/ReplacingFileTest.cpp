// Replacing a file through each program part that does it (the replacing writer itself, Image::save, the cube-map
// export and kva-pack): mode, owner and links kept, dangling links refused, long names, unwritable folders and file
// systems, a full disk, hard links, and a process killed at any moment. One table of cases per writer user.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "Base/ReplacingFileWriter.hpp"
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"
#include "CubeMapExport.hpp"

using namespace kvo;
using kvo::test::ReadFileBytes;
using kvo::test::TempDir;
using kvo::test::WriteFileBytes;

namespace
{
	namespace fs = std::filesystem;

	// Every case compares against these bytes to tell an untouched file from a replaced one. No
	// writer can produce them, since each writer's output is checked to be larger than 4096 bytes.
	const std::string kOld = "the file as it was before";
	constexpr uid_t kNobody = 65534;

	// Six faces of one flat colour each; `shift` gives a second, different set.
	struct Faces
	{
		// The pointers in faces aim into this array, so a copied Faces would still point at the
		// images of the one it was copied from.
		std::array<Image, 6> images;
		app::CubeFaces faces{};
		Faces(const uint32_t size, const uint8_t shift)
		{
			for (int k = 0; k < 6; ++k)
			{
				// With shift 90 the first channel of face 5 is 290 and wraps to 34, but the third
				// channel is 165 on every face instead of 255, so two sets with different shifts
				// differ on each face.
				images[k] = Image(size, size, Color(static_cast<uint8_t>(40 * k + shift), 128, static_cast<uint8_t>(255 - shift), 255));
				faces[k] = &images[k];
			}
		}
	};

	std::string Quote(const std::string& s)
	{
		std::string q = "'";
		for (const char c : s)
		{
			// Nothing can be escaped inside single quotes in the shell, so a quote in the text
			// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
			q += c == '\'' ? std::string("'\\''") : std::string(1, c);
		}
		return q + "'";
	}

	// One program part that replaces files: writes its own content (more than 4 KiB) to path.
	struct WriterUser
	{
		const char* name;
		std::function<bool(const std::string& path)> write;
	};

	// Also writes the input file for kva-pack into dir, so dir must outlive the returned users,
	// and cases that list a folder use a subfolder of it.
	std::vector<WriterUser> Users(const TempDir& dir)
	{
		// Static, so that the lambdas can use both objects without a capture after this function
		// has returned.
		static const Faces s_faces(64, 0);
		static const Image s_picture(96, 96, Color(10, 200, 30, 255));
		const std::string packInput = dir.file("pack-input.bin");
		WriteFileBytes(packInput, std::string(20000, 'k'));
		return {
			{ "ReplacingFileWriter", [](const std::string& path) {
				ReplacingFileWriter writer(FromUTF8(path));
				const std::string data(65536, 'w');
				writer.write(data.data(), static_cast<int64_t>(data.size()));
				// The result of write is not looked at above, so a failed write has to show up in
				// the result of commit.
				return writer.commit();
			} },
			{ "Image::save", [](const std::string& path) { return s_picture.save(FromUTF8(path), ImageFormat::BMP); } },
			{ "ExportCubeMap", [](const std::string& path) { return app::ExportCubeMap(s_faces.faces, 64, FromUTF8(path)).ok(); } },
			{ "kva-pack", [packInput](const std::string& path) {
				const std::string command = Quote(KVA_PACK_PATH) + " " + Quote(path) + " " + Quote(packInput) + " 2>/dev/null";
				// The wait status is zero only when the shell ran and the tool exited with 0; a
				// tool killed by a signal counts as a failure too.
				return std::system(command.c_str()) == 0;
			} },
		};
	}

	std::vector<std::string> Entries(const std::string& folder)
	{
		std::vector<std::string> names;
		for (const auto& e : fs::directory_iterator(folder))
		{
			names.push_back(e.path().filename().string());
		}
		// A directory iterator gives no particular order, and the cases compare whole lists.
		std::sort(names.begin(), names.end());
		return names;
	}

	struct stat Stat(const std::string& path)
	{
		// Zeroed first, so a missing file shows up as mode 0 and fails the comparison. lstat
		// describes a link itself, not what it points to.
		struct stat st {};
		::lstat(path.c_str(), &st);
		return st;
	}

	// Runs `body` in a child process, as `uid` when given; its result, or false when the child died.
	bool InChild(const std::function<bool()>& body, const uid_t uid = static_cast<uid_t>(-1))
	{
		// The body works on a copy of this process, so limits, signal settings and user ids
		// changed there end with the child. Only its exit status comes back.
		const pid_t pid = ::fork();
		if (pid == 0)
		{
			// The group goes first: once the user is no longer root, the process may not change
			// its group.
			if (uid != static_cast<uid_t>(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0))
			{
				::_exit(3);
			}
			::_exit(body() ? 0 : 1);
		}
		int status = 0;
		::waitpid(pid, &status, 0);
		return WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}
}

TEST(ReplacingFileTest, ModeOwnerLinksAndLongNamesThroughEveryWriter)
{
	const bool root = ::geteuid() == 0;
	if (!root)
	{
		std::cout << "[ note ] owner and group are checked only when the test runs as root\n";
	}
	// The number of users is known only after Users has run, and that needs a folder. So each
	// round makes a fresh folder and list, and the loop ends from inside.
	for (size_t u = 0;; ++u)
	{
		TempDir dir;
		const std::vector<WriterUser> users = Users(dir);
		if (u == users.size())
		{
			break;
		}
		SCOPED_TRACE(users[u].name);
		const auto& write = users[u].write;
		ASSERT_TRUE(write(dir.file("fresh.bmp")));
		// The writers must give the same bytes for the same content whatever the path, as this
		// first output is the reference for all cases below.
		const std::string expected = ReadFileBytes(dir.file("fresh.bmp"));
		// The file-size limit of 4096 bytes in the next test cuts a write off in the middle only
		// if the output is larger than that.
		ASSERT_GT(expected.size(), 4096u);

		const struct { const char* name; mode_t mode; bool giveAway; } modes[] = {
			{ "mode 0600", 0600, false }, { "mode 0640", 0640, false }, { "mode 0640, owned by nobody", 0640, root },
		};
		for (const auto& m : modes)
		{
			SCOPED_TRACE(m.name);
			// The mode is printed in decimal, so 0600 gives mode-384 and 0640 gives mode-416.
			// Without root the third row uses mode-416 again; creating an existing folder is no
			// error, and the old content is written anew.
			const std::string folder = dir.file(std::string("mode-") + std::to_string(m.mode) + (m.giveAway ? "-nobody" : ""));
			fs::create_directory(folder);
			const std::string target = folder + "/out.bmp";
			WriteFileBytes(target, kOld);
			ASSERT_EQ(::chmod(target.c_str(), m.mode), 0);
			if (m.giveAway)
			{
				ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
			}
			EXPECT_TRUE(write(target));
			EXPECT_EQ(ReadFileBytes(target), expected);
			// The mask drops the file type and keeps the permission, set-id and sticky bits.
			EXPECT_EQ(Stat(target).st_mode & 07777, m.mode);
			EXPECT_EQ(Stat(target).st_uid, m.giveAway ? kNobody : ::geteuid());
			EXPECT_EQ(Stat(target).st_gid, m.giveAway ? kNobody : ::getegid());
			EXPECT_EQ(Entries(folder), std::vector<std::string>{ "out.bmp" });
		}

		{
			SCOPED_TRACE("a link to a file is replaced through the link");
			const std::string folder = dir.file("link");
			fs::create_directory(folder);
			WriteFileBytes(folder + "/real.bmp", kOld);
			// The link text is relative to the link's folder, so a writer that resolved it against
			// the current directory would miss the file.
			fs::create_symlink("real.bmp", folder + "/out.bmp");
			EXPECT_TRUE(write(folder + "/out.bmp"));
			// A rename onto the link's own path would have put a regular file in its place.
			EXPECT_TRUE(fs::is_symlink(folder + "/out.bmp"));
			EXPECT_EQ(fs::read_symlink(folder + "/out.bmp"), "real.bmp");
			EXPECT_EQ(ReadFileBytes(folder + "/real.bmp"), expected);
			EXPECT_EQ(Entries(folder), (std::vector<std::string>{ "out.bmp", "real.bmp" }));
		}
		{
			SCOPED_TRACE("a dangling link is refused");
			const std::string folder = dir.file("dangling");
			fs::create_directory(folder);
			fs::create_symlink("nowhere.bmp", folder + "/out.bmp");
			EXPECT_FALSE(write(folder + "/out.bmp"));
			EXPECT_EQ(fs::read_symlink(folder + "/out.bmp"), "nowhere.bmp");
			EXPECT_EQ(Entries(folder), std::vector<std::string>{ "out.bmp" });
		}
		{
			SCOPED_TRACE("a name of 255 bytes");
			const std::string folder = dir.file("long");
			fs::create_directory(folder);
			// 251 + 4 = 255 bytes, the longest name Linux file systems commonly take. A temporary
			// name made by adding to the full name would be too long.
			const std::string name = std::string(251, 'n') + ".bmp";
			WriteFileBytes(folder + "/" + name, kOld);
			EXPECT_TRUE(write(folder + "/" + name));
			EXPECT_EQ(ReadFileBytes(folder + "/" + name), expected);
			EXPECT_EQ(Entries(folder), std::vector<std::string>{ name });
		}
		{
			SCOPED_TRACE("a file with a second hard link: the other name keeps the old data");
			const std::string folder = dir.file("hard");
			fs::create_directory(folder);
			WriteFileBytes(folder + "/out.bmp", kOld);
			fs::create_hard_link(folder + "/out.bmp", folder + "/other.bmp");
			EXPECT_TRUE(write(folder + "/out.bmp"));
			EXPECT_EQ(ReadFileBytes(folder + "/out.bmp"), expected);
			// A rename gives out.bmp a new inode and leaves the old one to the other name; writing
			// in place would change both.
			EXPECT_EQ(ReadFileBytes(folder + "/other.bmp"), kOld);
		}
	}
}

TEST(ReplacingFileTest, UnwritableFoldersAndAFullDiskLeaveEverythingAsItWas)
{
	const bool root = ::geteuid() == 0;
	TempDir dir;
	// Other users may pass through the test's folder, so that a child running as nobody reaches the locked one.
	ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
	for (const WriterUser& user : Users(dir))
	{
		SCOPED_TRACE(user.name);
		{
			// Permission bits do not stop root, so under root the attempt has to run as another
			// user.
			SCOPED_TRACE(root ? "a folder without write permission, written by nobody" : "a folder without write permission");
			const std::string folder = dir.file(std::string("locked-") + user.name);
			fs::create_directory(folder);
			WriteFileBytes(folder + "/out.bmp", kOld);
			ASSERT_EQ(::chmod((folder + "/out.bmp").c_str(), 0644), 0);
			// The folder can still be listed and entered, but no name in it can be created or
			// renamed. When not root, the test owns the target and could write it in place, so a
			// writer falling back to that is caught as well.
			ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
			const auto attempt = [&] { return user.write(folder + "/out.bmp"); };
			EXPECT_FALSE(root ? InChild(attempt, kNobody) : attempt());
			EXPECT_EQ(ReadFileBytes(folder + "/out.bmp"), kOld);
			EXPECT_EQ(Entries(folder), std::vector<std::string>{ "out.bmp" });
			::chmod(folder.c_str(), 0755);
		}
		{
			SCOPED_TRACE("the disk fills up half-way (a file-size limit)");
			const std::string folder = dir.file(std::string("full-") + user.name);
			fs::create_directory(folder);
			WriteFileBytes(folder + "/out.bmp", kOld);
			// In a child: the limit and the ignored signal must not outlive the case.
			EXPECT_FALSE(InChild([&] {
				// By default this signal kills the process; ignored, the write past the limit
				// fails with an error the writer must handle. Both the ignored signal and the
				// limit pass on to kva-pack through the shell.
				std::signal(SIGXFSZ, SIG_IGN);
				const struct rlimit limit { 4096, 4096 };
				return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && user.write(folder + "/out.bmp");
			}));
			EXPECT_EQ(ReadFileBytes(folder + "/out.bmp"), kOld);
			EXPECT_EQ(Entries(folder), std::vector<std::string>{ "out.bmp" });
		}
	}
}

TEST(ReplacingFileTest, AReadOnlyFileSystemLeavesEverythingAsItWas)
{
	TempDir dir;
	const std::string mountPoint = dir.file("mnt");
	fs::create_directory(mountPoint);
	if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0)
	{
		GTEST_SKIP() << "mounting a small file system needs root (or the mount was refused)";
	}
	// The users' input lies in dir, outside the mount, so it stays readable while the mount is
	// read-only.
	for (const WriterUser& user : Users(dir))
	{
		SCOPED_TRACE(user.name);
		const std::string target = mountPoint + "/out.bmp";
		WriteFileBytes(target, kOld);
		ASSERT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
		EXPECT_FALSE(user.write(target));
		EXPECT_EQ(ReadFileBytes(target), kOld);
		EXPECT_EQ(Entries(mountPoint), std::vector<std::string>{ "out.bmp" });
		// Writable again, because the next round starts by writing the old file.
		ASSERT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT, "size=4m"), 0);
	}
	::umount(mountPoint.c_str());
}

TEST(ReplacingFileTest, FailuresNameTheCallersPathAndTheSystemsReason)
{
	TempDir dir;
	WriteFileBytes(dir.file("not-a-folder"), "x");
	fs::create_symlink("nowhere", dir.file("dangling"));
	fs::create_directory(dir.file("folder"));
	// The first and last reasons are the system's own texts. A dangling link has none, since a
	// plain creating open would simply make the missing file, so that wording is the writer's.
	const struct { const char* name; std::string path; const char16_t* reason; } cases[] = {
		{ "parent is a file", dir.file("not-a-folder/out.bin"), u"Not a directory" },
		{ "dangling link", dir.file("dangling"), u"a symbolic link to a missing file" },
		{ "target is a folder", dir.file("folder"), u"Is a directory" },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Must exist before the writer, whose constructor already fails and logs.
		test::LogCapture log;
		ReplacingFileWriter writer(FromUTF8(c.path));
		EXPECT_FALSE(writer.isOpened());
		EXPECT_FALSE(writer.commit());
		EXPECT_NE(writer.error().find(c.reason), String::npos) << ToUTF8(writer.error());
		EXPECT_TRUE(log.contains(LogLevel::Fail, u"ReplacingFileWriter \"" + FromUTF8(c.path) + u"\": " + writer.error()));
	}
}

TEST(ReplacingFileTest, AProcessKilledAtAnyMomentLeavesTheOldOrTheNewFile)
{
	TempDir dir;
	const std::string target = dir.file("sky.dds");
	const Faces a(64, 0), b(64, 90);
	ASSERT_TRUE(app::ExportCubeMap(a.faces, 256, FromUTF8(dir.file("a.dds"))).ok());
	ASSERT_TRUE(app::ExportCubeMap(b.faces, 256, FromUTF8(dir.file("b.dds"))).ok());
	const std::string bytesA = ReadFileBytes(dir.file("a.dds")), bytesB = ReadFileBytes(dir.file("b.dds"));
	WriteFileBytes(target, kOld);

	// Unnamed temporary files leave nothing partial behind; named ones may, where the file system has no such files.
	const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
	const bool unnamed = probe >= 0;
	// The probe file never had a name, so closing it removes it.
	if (probe >= 0) ::close(probe);

	std::mt19937 random(12345);
	// Kills spread over about one export's time (sanitizer builds export several times slower).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	std::uniform_int_distribution<int> delayMicroseconds(0, 150000);
#else
	std::uniform_int_distribution<int> delayMicroseconds(0, 30000);
#endif
	int stillOld = 0;
	for (int run = 0; run < 50; ++run)
	{
		const pid_t pid = ::fork();
		if (pid == 0)
		{
			// The child never leaves this loop; only the kill ends it. Alternating two contents
			// means that later kills also hit the replacement of one finished export by another.
			for (;;)
			{
				app::ExportCubeMap(a.faces, 256, FromUTF8(target), {}, 1);
				app::ExportCubeMap(b.faces, 256, FromUTF8(target), {}, 1);
			}
		}
		::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
		::kill(pid, SIGKILL);
		::waitpid(pid, nullptr, 0);
		// Read only after the wait, when the child can no longer change the file. The target is
		// not reset between runs, so each run starts from what the last one left.
		const std::string now = ReadFileBytes(target);
		EXPECT_TRUE(now == kOld || now == bytesA || now == bytesB) << "run " << run << ": " << now.size() << " bytes";
		// Once one export has finished, the old content cannot come back: if run 3 is the first to
		// finish one, the count stays at 3.
		stillOld += now == kOld;
		// A kill between naming the finished file and the rename may leave that hidden name: then it is complete.
		// Where unnamed temporary files are not offered, a partial one may be left under such a name too.
		for (const std::string& name : Entries(dir.path()))
		{
			if (name == "a.dds" || name == "b.dds" || name == "sky.dds")
			{
				continue;
			}
			// Searching backwards from position 0 can match only at the start, so this is a prefix
			// test: any leftover must carry the target's name between dots.
			EXPECT_EQ(name.rfind(".sky.dds.", 0), 0u) << name;
			if (unnamed)
			{
				const std::string left = ReadFileBytes(dir.file(name));
				EXPECT_TRUE(left == bytesA || left == bytesB) << "run " << run << ": " << name << " holds " << left.size() << " bytes";
			}
			// Removed so that the next run sees only its own leftovers.
			fs::remove(dir.file(name));
		}
	}
	EXPECT_LT(stillOld, 50) << "no export ever finished before the kill: the test did not test";
}
