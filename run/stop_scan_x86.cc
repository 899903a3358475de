#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#include "run/stop_scan.h"

namespace meridox::detail {

namespace {

// 64 bytes a turn in two 32-byte halves; a turn with no stop byte costs a few
// compares and one branch, which keeps up with a buffer in the caches.
// Each byte that is NUL or one of kStops: 0xff, else 0.
template <char... kStops>
__attribute__((target("avx2"), always_inline)) inline __m256i hits(const char* at) {
  __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i any = _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256());
  ((any = _mm256_or_si256(any, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kStops)))), ...);
  return any;
}

// The unquoted stops (NUL, LF, CR, Ctrl-Z, comma) by two table look-ups, one
// per half of each byte: every stop has a bit of its own that both halves'
// entries hold, and no other byte finds a bit in both.
template <>
__attribute__((target("avx2"), always_inline)) inline __m256i hits<',', '\r', '\n', '\x1a'>(
    const char* at) {
  // Bits: 1 NUL, 2 LF, 4 CR, 8 Ctrl-Z, 16 comma.
  const __m256i low = _mm256_setr_epi8(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 | 8, 0, 16, 4, 0, 0, 1, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 2 | 8, 0, 16, 4, 0, 0);
  const __m256i high = _mm256_setr_epi8(1 | 2 | 4, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        1 | 2 | 4, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i lowBits = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, nibble));
  __m256i highBits =
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
  __m256i both = _mm256_and_si256(lowBits, highBits);
  return _mm256_xor_si256(_mm256_cmpeq_epi8(both, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
}

template <char... kStops>
__attribute__((target("avx2"))) const char* scanAvx2(const char* p, const char* end) {
  // Most items are short: one block before the loop finds their end.
  if (end - p >= 32) {
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits<kStops...>(p)));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  for (; end - p >= 64; p += 64) {
    __m256i low = hits<kStops...>(p);
    __m256i high = hits<kStops...>(p + 32);
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_set1_epi8(-1))) continue;
    auto lowMask = static_cast<unsigned>(_mm256_movemask_epi8(low));
    if (lowMask != 0) return p + __builtin_ctz(lowMask);
    return p + 32 + __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(high)));
  }
  for (; p < end; ++p) {
    if (*p == '\0' || ((*p == kStops) || ...)) return p;
  }
  return end;
}

// The processor has AVX2 and the system saves its registers. Asked of the
// processor itself: the compiler's own check costs a run a constructor that
// surveys every feature.
__attribute__((target("xsave"))) bool hasAvx2() {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
    return false;
  }
  if ((_xgetbv(0) & 6) != 6) return false;  // the XMM and YMM state
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

}  // namespace

ScanFunction vectorScan(Stops stops) {
  static const bool available = hasAvx2();
  if (!available) return nullptr;
  return stops == Stops::kQuoted ? scanAvx2<'"', '\x1a'> : scanAvx2<',', '\r', '\n', '\x1a'>;
}

}  // namespace meridox::detail
