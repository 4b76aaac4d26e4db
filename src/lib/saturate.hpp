#pragma once
// Conversions and sums that stay at the edge of the target type instead of overflowing, so
// numbers from outside (a remote host's output, a file) never reach undefined behaviour.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace mk {

inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

// Cut toward zero; NaN and negative values give 0, values past the range the largest u64.
inline uint64_t saturating_u64(double d) {
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

// The nearest 32-bit float; magnitudes past the float range become infinities, as IEEE rounding
// gives (written out, since a plain cast of an out-of-range value is undefined in C++).
inline float narrow_f32(double d) {
  // Halfway between FLT_MAX and 2^128: from here on, round-to-nearest gives infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace mk
