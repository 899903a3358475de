/*
 * Checks the arena on storage of its own: blocks must be aligned, apart and inside, requests that
 * cannot be met must give nullptr, and ownership must end exactly at the storage's bounds.
 */
#include "run/bump_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace meridox {
namespace {

// Room for exactly four of the largest blocks, so a test can fill it without a remainder.
constexpr std::size_t kStorage = 4 * BumpArena::kLargestBlock;

class BumpArenaTest : public ::testing::Test {
 protected:
  // The arena rounds sizes, not its start address, so blocks are aligned only if the storage is.
  alignas(BumpArena::kAlignment) std::byte storage_[kStorage];
  BumpArena arena_{storage_, kStorage};
};

TEST_F(BumpArenaTest, BlocksAreAlignedDisjointAndInside) {
  struct Given {
    void* block;
    std::size_t size;
  };
  std::vector<Given> given;
  for (std::size_t size : {std::size_t{1}, std::size_t{0}, std::size_t{15}, std::size_t{16},
                           std::size_t{17}, std::size_t{100}, BumpArena::kLargestBlock}) {
    void* block = arena_.allocate(size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % BumpArena::kAlignment, 0u) << size;
    EXPECT_TRUE(arena_.owns(block));
    EXPECT_TRUE(arena_.owns(static_cast<std::byte*>(block) + (size == 0 ? 0 : size - 1)));
    // An empty block counts as one byte, so sharing its address with another block shows as an
    // overlap.
    given.push_back({block, size == 0 ? 1 : size});
  }
  for (std::size_t i = 0; i < given.size(); ++i) {
    for (std::size_t j = i + 1; j < given.size(); ++j) {
      auto* a = static_cast<std::byte*>(given[i].block);
      auto* b = static_cast<std::byte*>(given[j].block);
      EXPECT_TRUE(a + given[i].size <= b || b + given[j].size <= a) << i << " and " << j;
    }
  }
}

TEST_F(BumpArenaTest, RefusesWhatIsTooLargeOrNoLongerFits) {
  EXPECT_EQ(arena_.allocate(BumpArena::kLargestBlock + 1), nullptr);
  for (std::size_t i = 0; i < kStorage / BumpArena::kLargestBlock; ++i) {
    EXPECT_NE(arena_.allocate(BumpArena::kLargestBlock), nullptr) << i;
  }
  EXPECT_EQ(arena_.allocate(1), nullptr);
  // Even an empty request needs kAlignment bytes, and none are left.
  EXPECT_EQ(arena_.allocate(0), nullptr);
}

TEST_F(BumpArenaTest, OwnsOnlyItsOwnStorage) {
  std::byte outside[1] = {};
  EXPECT_FALSE(arena_.owns(outside));
  // The address one past the last byte is already outside.
  EXPECT_FALSE(arena_.owns(storage_ + kStorage));
  EXPECT_TRUE(arena_.owns(storage_));
  EXPECT_TRUE(arena_.owns(storage_ + kStorage - 1));
}

}  // namespace
}  // namespace meridox
