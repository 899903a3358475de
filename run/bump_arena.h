#pragma once

#include <cstddef>
#include <functional>

namespace meridox {

/// Serves small allocations from one fixed block by moving a pointer, and
/// never takes them back: a run is short and allocates little, so this costs
/// it far less than a general allocator's bookkeeping.
class BumpArena {
 public:
  /// The largest request the arena serves; anything larger goes elsewhere.
  static constexpr std::size_t kLargestBlock = 8192;
  /// Every block is aligned as operator new must align it.
  static constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

  /// Hands out `size` bytes of `storage`, which must be aligned to kAlignment.
  constexpr BumpArena(std::byte* storage, std::size_t size) noexcept
      : begin_(storage), next_(storage), end_(storage + size) {}

  /// A block of `size` bytes (at least one), unique and aligned; nullptr when
  /// it is larger than kLargestBlock or no longer fits.
  void* allocate(std::size_t size) noexcept {
    if (size > kLargestBlock) return nullptr;
    // A zero-byte request still needs an address of its own.
    const std::size_t rounded =
        size == 0 ? kAlignment : (size + kAlignment - 1) & ~(kAlignment - 1);
    if (static_cast<std::size_t>(end_ - next_) < rounded) return nullptr;
    void* block = next_;
    next_ += rounded;
    return block;
  }

  /// Whether `block` lies in this arena's storage.
  bool owns(const void* block) const noexcept {
    // std::less orders even pointers into different objects.
    const auto* byte = static_cast<const std::byte*>(block);
    return !std::less<const std::byte*>()(byte, begin_) &&
           std::less<const std::byte*>()(byte, end_);
  }

 private:
  std::byte* begin_;
  std::byte* next_;
  std::byte* end_;
};

}  // namespace meridox
