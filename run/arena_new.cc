// The program's own allocation functions: small blocks come from a bump
// arena, everything else from malloc. Only the meridox program links this;
// the program has one thread, so the arena takes no lock.

#include <cstdlib>
#include <new>

#include "run/bump_arena.h"

namespace {

constexpr std::size_t kArenaSize = 64 * 1024;

alignas(meridox::BumpArena::kAlignment) std::byte arenaStorage[kArenaSize];

// Ready before any static initializer can allocate.
constinit meridox::BumpArena arena(arenaStorage, kArenaSize);

void* allocateFromHeap(std::size_t size) {
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void release(void* block) noexcept {
  if (block == nullptr || arena.owns(block)) return;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = arena.allocate(size)) return block;
  return allocateFromHeap(size);
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
