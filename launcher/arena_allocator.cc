// The launcher's operator new: small blocks are carved from one reserved address range and are
// never freed one by one, large blocks come from the C runtime.
//
// The launcher is a short-lived process whose allocations are, nearly all, the entries of its
// MANIFEST map: up to hundreds of thousands of small strings and nodes that live until the
// process ends. Carving them from a bump pointer removes the cost of allocating each one and of
// freeing them all again when the launcher object is destroyed, which together cost more than
// reading and parsing the MANIFEST itself. Memory is committed as the pointer advances.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace {

constexpr size_t kReserve = size_t{4} << 30;  // address space only; committed on demand
constexpr size_t kCommitStep = size_t{1} << 20;
constexpr size_t kSmallBlock = 1024;
constexpr size_t kAlignment = 16;

char* arena_begin = nullptr;
char* arena_next = nullptr;
char* arena_committed = nullptr;
char* arena_end = nullptr;
bool arena_failed = false;

void* ArenaAllocate(size_t size) {
  if (arena_begin == nullptr && !arena_failed) {
    arena_begin = static_cast<char*>(VirtualAlloc(nullptr, kReserve, MEM_RESERVE, PAGE_NOACCESS));
    arena_failed = arena_begin == nullptr;
    arena_next = arena_committed = arena_begin;
    arena_end = arena_begin == nullptr ? nullptr : arena_begin + kReserve;
  }
  if (arena_failed) return nullptr;
  size = (size + kAlignment - 1) & ~(kAlignment - 1);
  if (size > static_cast<size_t>(arena_end - arena_next)) return nullptr;
  if (arena_next + size > arena_committed) {
    const size_t grow =
        ((arena_next + size - arena_committed) + kCommitStep - 1) & ~(kCommitStep - 1);
    if (grow > static_cast<size_t>(arena_end - arena_committed) ||
        VirtualAlloc(arena_committed, grow, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
      return nullptr;
    }
    arena_committed += grow;
  }
  void* block = arena_next;
  arena_next += size;
  return block;
}

bool InArena(void* p) {
  return arena_begin != nullptr && static_cast<char*>(p) >= arena_begin &&
         static_cast<char*>(p) < arena_end;
}

void* Allocate(size_t size) {
  if (size == 0) size = 1;
  void* block = size <= kSmallBlock ? ArenaAllocate(size) : nullptr;
  if (block == nullptr) block = malloc(size);
  // Out of memory ends the process, as an escaping std::bad_alloc would.
  if (block == nullptr) std::abort();
  return block;
}

void Free(void* p) {
  if (p != nullptr && !InArena(p)) free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
