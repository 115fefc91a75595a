#include "battery/product.h"

#include <bit>

namespace battery_watch {
namespace {

std::uint64_t magnitude(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return value < 0 ? 0 - bits : bits;
}

}  // namespace

double exactProduct(std::int64_t a, std::int64_t b) {
  const std::uint64_t x = magnitude(a);
  const std::uint64_t y = magnitude(b);
  constexpr std::uint64_t kLow32 = 0xffff'ffff;
  const bool negative = (a < 0) != (b < 0);
  if (x <= kLow32 && y <= kLow32) {  // a battery's values: the product fits 64 bits
    const auto product = static_cast<double>(x * y);
    return negative ? -product : product;
  }

  // The 128-bit product high:low, from four products of 32-bit halves.
  const std::uint64_t lowLow = (x & kLow32) * (y & kLow32);
  const std::uint64_t lowHigh = (x & kLow32) * (y >> 32);
  const std::uint64_t highLow = (x >> 32) * (y & kLow32);
  const std::uint64_t highHigh = (x >> 32) * (y >> 32);
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & kLow32) + (highLow & kLow32);
  const std::uint64_t low = (middle << 32) | (lowLow & kLow32);
  const std::uint64_t high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);

  double product = 0;
  if (high == 0) {
    product = static_cast<double>(low);
  } else {
    // The top 64 bits, leading one first, and a sticky bit for any one below
    // them: a double keeps 53 bits, so the last of 64 decides only a tie, which
    // any dropped one breaks upwards. Then one rounding, and an exact scale by
    // a power of two.
    const int shift = std::countl_zero(high);
    std::uint64_t top = high;
    std::uint64_t dropped = low;
    if (shift > 0) {
      top = (high << shift) | (low >> (64 - shift));
      dropped = low << shift;
    }
    if (dropped != 0) top |= 1;
    // 2^(64 - shift), in two exact factors: 2^(63 - shift) fits 64 bits.
    product = static_cast<double>(top) * static_cast<double>(std::uint64_t{1} << (63 - shift)) * 2;
  }
  return negative ? -product : product;
}

}  // namespace battery_watch
