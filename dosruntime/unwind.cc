#include "dosruntime/unwind.h"

// As <exception> declares it; that header would declare this file's own
// functions too.
namespace std {
void terminate() noexcept __attribute__((__noreturn__));
}

namespace dosrt {

namespace {

FunctionContext* top = nullptr;

// Enters the landing pad of `function`: its frame and stack as they were
// when it registered, then its dispatch.
[[noreturn]] void resumeIn(FunctionContext* function) {
  asm volatile(
      "movl 32(%0), %%ebp\n\t"
      "movl 40(%0), %%esp\n\t"
      "jmpl *36(%0)"
      :
      : "a"(function)
      : "memory");
  __builtin_unreachable();
}

UnwindReason cleanUp(UnwindException* exception, FunctionContext* from) {
  for (FunctionContext* f = from; f != nullptr; f = f->previous) {
    if (f->personality == nullptr) continue;
    int actions = kCleanupPhase | (f == exception->handlerContext ? kHandlerFrame : 0);
    UnwindContext context{f};
    UnwindReason reason =
        f->personality(1, actions, exception->exceptionClass, exception, &context);
    if (reason == kInstallContext) {
      // The frames above it are gone.
      top = f;
      resumeIn(f);
    }
    if (reason != kContinueUnwind || f == exception->handlerContext) return kFatalPhase2Error;
  }
  return kFatalPhase2Error;
}

}  // namespace

UnwindReason raiseException(UnwindException* exception) {
  exception->handlerContext = nullptr;
  for (FunctionContext* f = top; f != nullptr; f = f->previous) {
    if (f->personality == nullptr) continue;
    UnwindContext context{f};
    UnwindReason reason =
        f->personality(1, kSearchPhase, exception->exceptionClass, exception, &context);
    if (reason == kHandlerFound) {
      exception->handlerContext = f;
      return cleanUp(exception, top);
    }
    if (reason != kContinueUnwind) return kFatalPhase1Error;
  }
  return kEndOfStack;
}

}  // namespace dosrt

extern "C" {

void _Unwind_SjLj_Register(dosrt::FunctionContext* function) {
  function->previous = dosrt::top;
  dosrt::top = function;
}

void _Unwind_SjLj_Unregister(dosrt::FunctionContext* function) { dosrt::top = function->previous; }

// Called at the end of a cleanup: the cleanup phase goes on from the
// function that ran it, whose call site now says "no action".
[[noreturn]] void _Unwind_SjLj_Resume(dosrt::UnwindException* exception) {
  dosrt::cleanUp(exception, dosrt::top);
  std::terminate();
}

}  // extern "C"
