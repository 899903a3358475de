// The C++ exception runtime over the unwinder: the exception objects, the
// throw, the catch, and the personality that reads the compiler's
// language-specific data (LSDA) of each function context.
//
// Catch clauses are matched by type and by public single-inheritance base,
// and by catch (...); the program throws no pointers and no classes with
// several bases.

#include <cstddef>
#include <cstdint>

#include "dosruntime/memory.h"
#include "dosruntime/unwind.h"

// As <exception> declares it; that header would declare this file's own
// functions too.
namespace std {
void terminate() noexcept __attribute__((__noreturn__));
}

// The type descriptions the compiler emits for thrown and caught classes
// point at these classes' vtables; their layout is the compiler's: the
// vtable, the mangled name, and for a class with one base that base.
namespace __cxxabiv1 {

class __class_type_info {
 public:
  virtual ~__class_type_info();
  /// The one public base, or nullptr.
  virtual const __class_type_info* base() const { return nullptr; }
  const char* name() const { return name_; }

 private:
  const char* name_;
};

class __si_class_type_info : public __class_type_info {
 public:
  ~__si_class_type_info() override;
  const __class_type_info* base() const override { return base_; }

 private:
  const __class_type_info* base_;
};

__class_type_info::~__class_type_info() = default;
__si_class_type_info::~__si_class_type_info() = default;

}  // namespace __cxxabiv1

namespace {

using __cxxabiv1::__class_type_info;
using dosrt::FunctionContext;
using dosrt::UnwindContext;
using dosrt::UnwindException;
using dosrt::UnwindReason;

// "CLNGC++\0": a C++ exception of this runtime.
constexpr std::uint64_t kCxxClass = 0x434C4E47432B2B00ull;

struct alignas(8) Exception {
  const __class_type_info* type;
  void (*destroy)(void*);
  /// Positive while caught; made negative while it is rethrown.
  int handlerCount;
  Exception* nextCaught;
  // What the search found, for the cleanup phase.
  int selector;
  std::int32_t landingPad;
  void* adjusted;
  UnwindException unwind;
};

Exception* caught = nullptr;
int uncaught = 0;

// Room for one exception when the heap has none left: the bad_alloc that
// says so.
alignas(8) char emergency[sizeof(Exception) + 32];
bool emergencyUsed = false;

Exception* headerOf(void* object) { return static_cast<Exception*>(object) - 1; }
Exception* headerOf(UnwindException* unwind) {
  return reinterpret_cast<Exception*>(reinterpret_cast<char*>(unwind) -
                                      offsetof(Exception, unwind));
}
void* objectOf(Exception* header) { return header + 1; }

bool sameType(const __class_type_info* a, const __class_type_info* b) {
  if (a == b) return true;
  const char* x = a->name();
  const char* y = b->name();
  while (*x != '\0' && *x == *y) ++x, ++y;
  return *x == *y;
}

// Whether a handler for `handler` takes an exception of `thrown`.
bool catches(const __class_type_info* handler, const __class_type_info* thrown) {
  for (const __class_type_info* t = thrown; t != nullptr; t = t->base()) {
    if (sameType(handler, t)) return true;
  }
  return false;
}

// The bits of a LEB128 number, how many they are and its last byte, whose
// 0x40 is the sign of a signed one.
struct Leb128 {
  std::uintptr_t value = 0;
  unsigned shift = 0;
  std::uint8_t last = 0;
};

Leb128 readLeb128(const std::uint8_t*& p) {
  Leb128 n;
  do {
    n.last = *p++;
    n.value |= static_cast<std::uintptr_t>(n.last & 0x7F) << n.shift;
    n.shift += 7;
  } while (n.last & 0x80);
  return n;
}

std::uintptr_t readUleb(const std::uint8_t*& p) { return readLeb128(p).value; }

std::intptr_t readSleb(const std::uint8_t*& p) {
  Leb128 n = readLeb128(p);
  if (n.shift < 8 * sizeof n.value && (n.last & 0x40)) n.value |= ~std::uintptr_t{0} << n.shift;
  return static_cast<std::intptr_t>(n.value);
}

constexpr std::uint8_t kOmit = 0xFF;

// A pointer of the encodings a non-position-independent build uses: four
// bytes, absolute or relative to where it stands, maybe indirect.
std::uintptr_t readEncoded(const std::uint8_t*& p, std::uint8_t encoding) {
  const std::uint8_t* where = p;
  std::uintptr_t value =
      static_cast<std::uintptr_t>(p[0]) | static_cast<std::uintptr_t>(p[1]) << 8 |
      static_cast<std::uintptr_t>(p[2]) << 16 | static_cast<std::uintptr_t>(p[3]) << 24;
  p += 4;
  if ((encoding & 0x70) == 0x10) value += reinterpret_cast<std::uintptr_t>(where);
  if (encoding & 0x80) value = *reinterpret_cast<const std::uintptr_t*>(value);
  return value;
}

struct Handler {
  std::int32_t landingPad = 0;
  int selector = 0;    // > 0 a catch clause's, 0 cleanups only
  bool found = false;  // a landing pad to enter at all
};

// What the function of `function` does with `thrown` at its current call site.
Handler handlerIn(const FunctionContext* function, const __class_type_info* thrown,
                  bool cleanupsCount) {
  Handler none;
  std::int32_t site = function->callSite;
  if (site < 0 || function->lsda == nullptr) return none;
  // Call site 0 would be a call that must not throw: std::terminate.
  if (site == 0) std::terminate();
  const std::uint8_t* p = function->lsda;
  std::uint8_t lpStartEncoding = *p++;
  if (lpStartEncoding != kOmit) readEncoded(p, lpStartEncoding);
  std::uint8_t typeEncoding = *p++;
  const std::uint8_t* typeBase = nullptr;
  if (typeEncoding != kOmit) {
    std::uintptr_t offset = readUleb(p);
    typeBase = p + offset;
  }
  ++p;  // the call-site encoding: the entries are ULEB128 whatever it says
  std::uintptr_t tableLength = readUleb(p);
  const std::uint8_t* actions = p + tableLength;
  std::uintptr_t landingPad = 0, action = 0;
  for (std::int32_t i = 0; i < site; ++i) {
    landingPad = readUleb(p);
    action = readUleb(p);
  }
  Handler h;
  h.landingPad = static_cast<std::int32_t>(landingPad);
  if (action == 0) {
    h.found = cleanupsCount;
    return h;
  }
  const std::uint8_t* record = actions + action - 1;
  bool cleanup = false;
  for (;;) {
    std::intptr_t filter = readSleb(record);
    const std::uint8_t* nextAt = record;
    std::intptr_t next = readSleb(record);
    if (filter > 0 && typeBase != nullptr) {
      const std::uint8_t* entry = typeBase - filter * 4;
      auto* type = reinterpret_cast<const __class_type_info*>(readEncoded(entry, typeEncoding));
      if (type == nullptr || catches(type, thrown)) {
        h.selector = static_cast<int>(filter);
        h.found = true;
        return h;
      }
    } else if (filter == 0) {
      cleanup = true;
    } else if (filter < 0) {
      // A dynamic throw() list: none in C++20 code.
      std::terminate();
    }
    if (next == 0) break;
    record = nextAt + next;
  }
  h.found = cleanup && cleanupsCount;
  return h;
}

void throwHeader(Exception* header) {
  ++uncaught;
  UnwindReason reason = dosrt::raiseException(&header->unwind);
  (void)reason;
  // No handler: nothing is unwound, and the program ends.
  std::terminate();
}

}  // namespace

extern "C" {

UnwindReason __gxx_personality_sj0(int version, int actions, std::uint64_t exceptionClass,
                                   UnwindException* unwind, UnwindContext* context) {
  if (version != 1 || exceptionClass != kCxxClass) return dosrt::kFatalPhase1Error;
  Exception* header = headerOf(unwind);
  FunctionContext* function = context->function;
  if (actions & dosrt::kSearchPhase) {
    Handler h = handlerIn(function, header->type, false);
    if (!h.found) return dosrt::kContinueUnwind;
    header->selector = h.selector;
    header->landingPad = h.landingPad;
    header->adjusted = objectOf(header);
    return dosrt::kHandlerFound;
  }
  Handler h;
  if (actions & dosrt::kHandlerFrame) {
    h.found = true;
    h.selector = header->selector;
    h.landingPad = header->landingPad;
  } else {
    h = handlerIn(function, header->type, true);
    // The search passed over this frame: only its cleanups run.
    h.selector = 0;
  }
  if (!h.found) return dosrt::kContinueUnwind;
  function->data[0] = reinterpret_cast<std::uintptr_t>(unwind);
  function->data[1] = static_cast<std::uintptr_t>(h.selector);
  function->callSite = h.landingPad;
  return dosrt::kInstallContext;
}

void* __cxa_allocate_exception(std::size_t size) {
  void* block = dosrt::allocate(sizeof(Exception) + size);
  if (block == nullptr) {
    if (emergencyUsed || sizeof(Exception) + size > sizeof emergency) std::terminate();
    emergencyUsed = true;
    block = emergency;
  }
  auto* header = static_cast<Exception*>(block);
  *header = Exception{};
  return objectOf(header);
}

void __cxa_free_exception(void* object) {
  Exception* header = headerOf(object);
  if (reinterpret_cast<char*>(header) == emergency) {
    emergencyUsed = false;
  } else {
    dosrt::release(header);
  }
}

[[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  Exception* header = headerOf(object);
  header->type = static_cast<const __class_type_info*>(type);
  header->destroy = destroy;
  header->unwind.exceptionClass = kCxxClass;
  throwHeader(header);
  __builtin_unreachable();
}

void* __cxa_begin_catch(void* unwindException) {
  Exception* header = headerOf(static_cast<UnwindException*>(unwindException));
  int count = header->handlerCount;
  header->handlerCount = count < 0 ? -count + 1 : count + 1;
  if (header != caught) {
    header->nextCaught = caught;
    caught = header;
  }
  --uncaught;
  return header->adjusted != nullptr ? header->adjusted : objectOf(header);
}

void __cxa_end_catch() {
  Exception* header = caught;
  if (header == nullptr) return;
  int count = header->handlerCount;
  if (count < 0) {
    // Rethrown: it lives on, caught no more by this handler.
    if (++count == 0) caught = header->nextCaught;
  } else if (--count == 0) {
    caught = header->nextCaught;
    if (header->destroy != nullptr) header->destroy(objectOf(header));
    __cxa_free_exception(objectOf(header));
    return;
  }
  header->handlerCount = count;
}

[[noreturn]] void __cxa_rethrow() {
  Exception* header = caught;
  if (header == nullptr) std::terminate();
  header->handlerCount = -header->handlerCount;
  throwHeader(header);
  __builtin_unreachable();
}

[[noreturn]] void __cxa_pure_virtual() { std::terminate(); }

// Destructors of static objects: the program ends through DOS without them.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;

}  // extern "C"
