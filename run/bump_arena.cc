#include "run/bump_arena.h"

#include <functional>

namespace meridox {

void* BumpArena::allocate(std::size_t size) noexcept {
  if (size > kLargestBlock) return nullptr;
  // A zero-byte request still needs an address of its own.
  const std::size_t rounded = size == 0 ? kAlignment : (size + kAlignment - 1) & ~(kAlignment - 1);
  if (static_cast<std::size_t>(end_ - next_) < rounded) return nullptr;
  void* block = next_;
  next_ += rounded;
  return block;
}

bool BumpArena::owns(const void* block) const noexcept {
  // std::less gives a total order even for pointers into different objects.
  const auto* byte = static_cast<const std::byte*>(block);
  return !std::less<const std::byte*>()(byte, begin_) && std::less<const std::byte*>()(byte, end_);
}

}  // namespace meridox
