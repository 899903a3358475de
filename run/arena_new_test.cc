// The program's own allocation functions, linked into this binary alone, on
// their way out of memory: the new-handler, then std::bad_alloc.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "run/bump_arena.h"

namespace {

// More than any heap can give; volatile, so that no compiler sees it coming.
volatile std::size_t hugeSize = std::numeric_limits<std::size_t>::max() / 2;

int handlerCalls = 0;

// Gives up on the third call, as a handler with nothing left to free does.
void handlerGivingUpAtThree() {
  if (++handlerCalls == 3) std::set_new_handler(nullptr);
}

class ArenaNewTest : public ::testing::Test {
 protected:
  void SetUp() override { handlerCalls = 0; }
  void TearDown() override { std::set_new_handler(nullptr); }
};

TEST_F(ArenaNewTest, AFailedRequestAsksTheNewHandlerUntilItGivesUpThenThrows) {
  struct Form {
    const char* name;
    void* (*allocate)(std::size_t);
  };
  const Form forms[] = {
      {"new", [](std::size_t size) { return ::operator new(size); }},
      {"new[]", [](std::size_t size) { return ::operator new[](size); }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    handlerCalls = 0;
    std::set_new_handler(handlerGivingUpAtThree);
    EXPECT_THROW(form.allocate(hugeSize), std::bad_alloc);
    EXPECT_EQ(handlerCalls, 3);
  }
}

TEST_F(ArenaNewTest, WithoutANewHandlerAFailedRequestThrowsAtOnce) {
  std::set_new_handler(nullptr);
  EXPECT_THROW(static_cast<void>(::operator new(hugeSize)), std::bad_alloc);
  EXPECT_THROW(static_cast<void>(::operator new[](hugeSize)), std::bad_alloc);
}

TEST_F(ArenaNewTest, TheNothrowFormsAnswerNullAfterTheHandlerGaveUp) {
  std::set_new_handler(handlerGivingUpAtThree);
  EXPECT_EQ(::operator new(hugeSize, std::nothrow), nullptr);
  EXPECT_EQ(handlerCalls, 3);
  EXPECT_EQ(::operator new[](hugeSize, std::nothrow), nullptr);
}

// Past the arena's largest block, and once the arena is used up, requests go
// to the heap and still succeed; every block is writable and distinct.
TEST_F(ArenaNewTest, RequestsTheArenaCannotServeGoToTheHeap) {
  std::vector<char*> blocks;
  for (int i = 0; i < 100; ++i) {
    const std::size_t size = i % 10 == 0 ? meridox::BumpArena::kLargestBlock + 1 : 1000;
    char* block = static_cast<char*>(::operator new(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, i, size);
    blocks.push_back(block);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i][0], static_cast<char>(i)) << i;
    ::operator delete(blocks[i]);
  }
}

}  // namespace
