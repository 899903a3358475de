#pragma once

// The set-jump/long-jump unwinder: the compiler's functions with handlers
// or cleanups register a function context on entry and unregister it on
// exit; a throw walks that chain, asks each context's personality what to
// do, and resumes a landing pad by jumping into its function.

#include <cstdint>

namespace dosrt {

/// Unwind reason codes, as the personality and the unwinder pass them.
enum UnwindReason : int {
  kNoReason = 0,
  kFatalPhase1Error = 3,
  kFatalPhase2Error = 2,
  kEndOfStack = 5,
  kHandlerFound = 6,
  kInstallContext = 7,
  kContinueUnwind = 8,
};

/// Unwind actions: bits of the personality's second argument.
enum UnwindAction : int {
  kSearchPhase = 1,
  kCleanupPhase = 2,
  kHandlerFrame = 4,
};

struct UnwindException;
struct UnwindContext;

using Personality = UnwindReason (*)(int version, int actions, std::uint64_t exceptionClass,
                                     UnwindException* exception, UnwindContext* context);

/// What the compiler keeps in each registering function's frame, field for
/// field at the offsets it uses (four bytes each).
struct FunctionContext {
  FunctionContext* previous;
  /// Before a call: the call's 1-based index in the call-site table, or -1
  /// for no action. When a landing pad is entered: its dispatch index.
  std::int32_t callSite;
  /// For the landing pad: [0] the exception, [1] the handler's selector.
  std::uintptr_t data[4];
  Personality personality;
  const std::uint8_t* lsda;
  /// The frame pointer, the landing pads' dispatch and the stack pointer.
  void* jumpBuffer[5];
};

/// The header the language's runtime keeps in front of every exception.
struct UnwindException {
  std::uint64_t exceptionClass;
  /// The context whose handler the search found, for the cleanup phase.
  FunctionContext* handlerContext;
};

struct UnwindContext {
  FunctionContext* function;
};

/// Starts the two phases for `exception`; returns only when no handler
/// takes it (kEndOfStack) or a phase failed.
UnwindReason raiseException(UnwindException* exception);

}  // namespace dosrt
