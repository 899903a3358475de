#pragma once

// The program's memory: one data segment of at most 64 KiB holding the
// data, the stack and then the heap, and the DOS memory block around it,
// which shrinks while a child runs.
//
// The heap keeps small blocks at its bottom and large ones at its top, so
// that once the large ones (read buffers, long texts) are freed, the highest
// live byte is that of the small ones and the block can shrink down to it.

#include <cstddef>
#include <cstdint>

namespace dosrt {

/// Blocks of this many bytes or more are taken from the top of the heap:
/// the read buffers, and texts longer than any line a run keeps for long
/// (a setting of this length or more stays on top while the job runs).
inline constexpr std::size_t kLargeBlock = 1024;

/// Sets the heap up in the block DOS gave the program, after shrinking that
/// block to one data segment; called once by the start-up.
void startMemory();

/// `size` bytes of the heap, or nullptr when they cannot be had.
void* allocate(std::size_t size);
/// Gives back a block from allocate(); nullptr is ignored.
void release(void* block);

/// Shrinks the program's block to end at the heap's highest live byte, so
/// that a child gets the rest; the heap takes nothing until regrowBlock().
void shrinkBlock();
/// Grows the block back to what it was before shrinkBlock(). Where DOS
/// cannot give that (the child left something resident above the program),
/// the block grows as far as it can and the heap ends there: false then.
bool regrowBlock();

/// The bytes the program's block holds now, from its header block on.
std::uint32_t heldBytes();
/// The heap's highest live byte, as an offset in the data segment.
std::uint32_t heapLiveEnd();

}  // namespace dosrt
