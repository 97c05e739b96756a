// The cube-map export when memory runs out: an allocation hook in this test program refuses large allocations
// from a chosen one on (the first, a middle one, the last), on the test's thread or only on the export's helper
// threads; and a child process under an address-space limit. Every time: OutOfMemory, no crash, no temporary
// file, the old target untouched. The hook replaces the global operator new and delete of this executable; it
// refuses nothing unless a test arms it.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "Common/TempDir.hpp"
#include "CubeMapExport.hpp"

using namespace kvo;
using kvo::test::ReadFileBytes;
using kvo::test::TempDir;
using kvo::test::WriteFileBytes;

namespace
{
	constexpr size_t kLarge = 32 * 1024;

	std::atomic<bool> s_armed{ false };
	std::atomic<bool> s_helpersOnly{ false };
	std::atomic<int64_t> s_seen{ 0 };		// large allocations since arming
	std::atomic<int64_t> s_failFrom{ 0 };	// refuse the large allocations from this one on (1-based)
	std::atomic<int64_t> s_refused{ 0 };
	thread_local bool t_testThread = false;

	bool Refuse(const size_t size)
	{
		if (!s_armed.load(std::memory_order_relaxed) || size < kLarge || (s_helpersOnly && t_testThread))
		{
			return false;
		}
		if (++s_seen >= s_failFrom)
		{
			++s_refused;
			return true;
		}
		return false;
	}

	void* Allocate(const size_t size)
	{
		return std::malloc(size == 0 ? 1 : size);
	}

	// Arms the hook for one scope.
	struct Hook
	{
		Hook(const int64_t failFrom, const bool helpersOnly)
		{
			t_testThread = true;
			s_seen = 0;
			s_refused = 0;
			s_failFrom = failFrom;
			s_helpersOnly = helpersOnly;
			s_armed = true;
		}
		~Hook() { s_armed = false; }
	};
}

void* operator new(const size_t size)
{
	void* p = Refuse(size) ? nullptr : Allocate(size);
	if (p == nullptr)
	{
		throw std::bad_alloc();
	}
	return p;
}
void* operator new[](const size_t size) { return operator new(size); }
void* operator new(const size_t size, const std::nothrow_t&) noexcept { return Refuse(size) ? nullptr : Allocate(size); }
void* operator new[](const size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace
{
	const std::string kOld = "an earlier export that must survive";

	// Six textured faces, so the export resamples them.
	struct Faces
	{
		std::array<Image, 6> images;
		app::CubeFaces faces{};
		explicit Faces(const uint32_t size)
		{
			for (int k = 0; k < 6; ++k)
			{
				images[k] = Image(size, size);
				for (uint32_t y = 0; y < size; ++y)
				{
					for (uint32_t x = 0; x < size; ++x)
					{
						images[k](x, y) = Color(static_cast<uint8_t>(x * 3 + k * 40), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y), 255);
					}
				}
				faces[k] = &images[k];
			}
		}
	};

	size_t Entries(const std::string& folder)
	{
		size_t n = 0;
		for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
		return n;
	}
}

TEST(ExportOutOfMemoryTest, ARefusedAllocationOnAnyThreadGivesOutOfMemoryAndKeepsTheOldFile)
{
	const Faces enlarged(512), reduced(600);
	struct Case
	{
		const char* name;
		const Faces& faces;
		uint32_t edge;
		unsigned threads;
		enum { First, Middle, Last } which;
		bool helpersOnly;
	};
	const Case cases[] = {
		{ "first, one thread", enlarged, 1024, 1, Case::First, false },
		{ "a middle one, one thread", enlarged, 1024, 1, Case::Middle, false },
		{ "the last, one thread", enlarged, 1024, 1, Case::Last, false },
		{ "first, two threads", enlarged, 2048, 2, Case::First, false },
		{ "a middle one, two threads", enlarged, 2048, 2, Case::Middle, false },
		{ "every one on a helper thread", enlarged, 2048, 2, Case::First, true },
		{ "first, face reduced by area averaging", reduced, 128, 1, Case::First, false },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string target = dir.file("sky.dds");
		int64_t count = 0;
		{
			const Hook hook(INT64_MAX, c.helpersOnly);
			ASSERT_TRUE(app::ExportCubeMap(c.faces.faces, c.edge, FromUTF8(dir.file("count.dds")), {}, c.threads).ok());
			count = s_seen;
		}
		std::filesystem::remove(dir.file("count.dds"));
		ASSERT_GT(count, 0);
		WriteFileBytes(target, kOld);

		const int64_t failFrom = c.which == Case::First ? 1 : c.which == Case::Middle ? (count + 1) / 2 : count;
		app::ExportResult result;
		{
			const Hook hook(failFrom, c.helpersOnly);
			result = app::ExportCubeMap(c.faces.faces, c.edge, FromUTF8(target), {}, c.threads);
		}
		EXPECT_GT(s_refused, 0) << "the hook refused nothing: " << count << " large allocations counted before";
		EXPECT_EQ(result.status, app::ExportStatus::OutOfMemory) << ToUTF8(result.message());
		EXPECT_EQ(ToUTF8(result.message()), "out of memory");
		EXPECT_EQ(ReadFileBytes(target), kOld);
		EXPECT_EQ(Entries(dir.path()), 1u);

		// Nothing is left in a bad state: the next export works.
		EXPECT_TRUE(app::ExportCubeMap(c.faces.faces, c.edge, FromUTF8(target), {}, c.threads).ok());
	}
}

// The child of the next test, in a fresh process (a fork would inherit the test program's free heap, which an
// address-space limit does not take away): limits its address space to what it has plus a margin, then exports.
TEST(ExportOutOfMemoryTest, ChildUnderAnAddressSpaceLimit)
{
	const char* margin = std::getenv("KELVO_TEST_AS_MARGIN_MIB");
	const char* target = std::getenv("KELVO_TEST_AS_TARGET");
	if (margin == nullptr || target == nullptr)
	{
		GTEST_SKIP() << "runs only as the child process of AnAddressSpaceLimitGivesOutOfMemoryOrAFinishedFile";
	}
	const Faces faces(512);
	long pages = 0;
	if (FILE* statm = std::fopen("/proc/self/statm", "r"))
	{
		if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
		std::fclose(statm);
	}
	const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE))
		+ (static_cast<rlim_t>(std::atoi(margin)) << 20);
	const struct rlimit rl { limit, limit };
	if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0)
	{
		::_exit(100);
	}
	::_exit(static_cast<int>(app::ExportCubeMap(faces.faces, 2048, FromUTF8(target), {}, 2).status));
}

TEST(ExportOutOfMemoryTest, AnAddressSpaceLimitGivesOutOfMemoryOrAFinishedFile)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves its shadow memory up front, so an address-space limit cannot apply";
#endif
	const Faces faces(512);
	TempDir dir;
	const std::string target = dir.file("sky.dds");
	ASSERT_TRUE(app::ExportCubeMap(faces.faces, 2048, FromUTF8(dir.file("new.dds"))).ok());
	const std::string expected = ReadFileBytes(dir.file("new.dds"));
	std::filesystem::remove(dir.file("new.dds"));
	const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

	int outOfMemory = 0;
	for (const int marginMiB : { 0, 1, 4, 16, 64 })
	{
		SCOPED_TRACE(std::to_string(marginMiB) + " MiB above what the child has");
		WriteFileBytes(target, kOld);
		const std::string command = "KELVO_TEST_AS_MARGIN_MIB=" + std::to_string(marginMiB) + " KELVO_TEST_AS_TARGET='"
			+ target + "' '" + self + "' --gtest_filter=ExportOutOfMemoryTest.ChildUnderAnAddressSpaceLimit >/dev/null 2>&1";
		const int status = std::system(command.c_str());
		ASSERT_TRUE(WIFEXITED(status)) << "the child died";
		const auto result = static_cast<app::ExportStatus>(WEXITSTATUS(status));
		ASSERT_TRUE(result == app::ExportStatus::OutOfMemory || result == app::ExportStatus::Written)
			<< "exit status " << WEXITSTATUS(status) << " (a crash, or the limit could not be set)";
		EXPECT_EQ(ReadFileBytes(target), result == app::ExportStatus::Written ? expected : kOld);
		EXPECT_EQ(Entries(dir.path()), 1u);
		outOfMemory += result == app::ExportStatus::OutOfMemory;
	}
	EXPECT_GT(outOfMemory, 0) << "no limit was tight enough: the test did not test";
}
