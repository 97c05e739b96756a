// The global allocation functions of the programs that count their allocations (Common/CountingNew.hpp): the GUI's
// GL tests and the frame benchmarks. A file of its own, so that no caller sees the definitions inlined.
#include "Common/CountingNew.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace
{
	std::atomic<uint64_t> s_allocations{ 0 };

	void* Allocate(const std::size_t size)
	{
		s_allocations.fetch_add(1, std::memory_order_relaxed);
		return std::malloc(size == 0 ? 1 : size);
	}
}

uint64_t AllocationCount() { return s_allocations.load(std::memory_order_relaxed); }

void* operator new(const std::size_t size)
{
	if (void* p = Allocate(size)) return p;
	throw std::bad_alloc();
}
void* operator new[](const std::size_t size) { return operator new(size); }
void* operator new(const std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](const std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
