// The exact product of two 64-bit integers, rounded once to a double (the
// reader's charge times voltage): ties, near-ties, a tie that only a bit below
// the first 64 breaks, and the ends of the range, against doubles worked out in
// exact rational arithmetic so that they hold without a 128-bit integer; and
// every pair of magnitudes, 1 to 64 bits each and either sign, against the
// compiler's own 128-bit product where it has one.
#include "platform/product.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace battery_watch {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Ties, near-ties, a tie that only a bit below the first 64 breaks, and the ends
// of the range; the expected doubles were worked out in exact rational
// arithmetic, so these hold on targets without a 128-bit integer too.
TEST(ExactProduct, RoundsOnceToNearestEven) {
  struct Case {
    std::int64_t a;
    std::int64_t b;
    double want;
  };
  const Case cases[] = {
      {0, kMin, 0.0},
      {9'007'199'254'740'993, 3, 0x1.8000000000001p+54},          // 2⁵³ + 1: one rounding
      {9'007'199'254'740'991, 2048, 0x1.fffffffffffffp+63},       // just below 2⁶⁴, exact
      {4'294'967'297, 4'294'967'295, 0x1p+64},                    // 2⁶⁴ − 1 rounds up
      {1'164'577'510'305, 1'429'078'016, 0x1.68e1a9462befcp+70},  // a tie: to even
      {1'566'244'636'987, 1'799'186'419, 0x1.3186454685fddp+71},  // a tie and a last 1: up
      {-1'566'244'636'987, 1'799'186'419, -0x1.3186454685fddp+71},
      {1'810'676'762'977, 1'087'530'335, 0x1.aafeaa9beba74p+70},  // one below a tie: down
      {kMax, kMax, 0x1p+126},
      {kMin, kMin, 0x1p+126},
      {kMin, kMax, -0x1p+126},
      {kMin, 1, -0x1p+63},
      {-1, kMin, 0x1p+63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " × " << c.b);
    EXPECT_EQ(exactProduct(c.a, c.b), c.want);
    EXPECT_EQ(exactProduct(c.b, c.a), c.want);
  }
}

#ifdef __SIZEOF_INT128__
// Every pair of magnitudes, 1 to 64 bits each and either sign, against the
// compiler's own 128-bit product, converted once.
TEST(ExactProduct, MatchesTheWideProductAtEveryMagnitude) {
  std::mt19937_64 random(0x128);
  for (int aBits = 1; aBits <= 64; ++aBits) {
    for (int bBits = 1; bBits <= 64; ++bBits) {
      for (int round = 0; round < 40; ++round) {
        const auto draw = [&](int bits) {
          std::uint64_t value = random() >> (64 - bits);
          value |= std::uint64_t{1} << (bits - 1);  // exactly `bits` long
          return static_cast<std::int64_t>(value);  // 64 bits: negative
        };
        std::int64_t a = draw(aBits);
        std::int64_t b = draw(bBits);
        if (round % 2 == 1 && a != kMin) a = -a;
        if (round % 3 == 1 && b != kMin) b = -b;
        __extension__ using Wide = __int128;
        const double want = static_cast<double>(static_cast<Wide>(a) * b);
        ASSERT_EQ(exactProduct(a, b), want) << a << " × " << b;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace battery_watch
