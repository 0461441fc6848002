// The powers the module computes: integer powers of the window scale for
// the derivative estimates (powi), and the real powers of the bandwidth
// rules, which are std::pow itself.
#include "smoother/powers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "estimator/stages.h"
#include "smoother/kernel.h"

namespace {

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Special values, values whose squares underflow, go subnormal or overflow,
// values next to 1, and random values of any sign over the whole exponent
// range.
std::vector<double> spread() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> x = {0.0,     -0.0,    1.0,      -1.0,     0.1,
                           1.0 / 3, -2.5,    3.14159,  1e-160,   -3e-170,
                           1e-310,  4.9e-324, DBL_MIN, 1e100,    1e155,
                           -1e200,  DBL_MAX, -DBL_MAX, inf,      -inf,
                           1.0 + DBL_EPSILON, 1.0 - DBL_EPSILON / 2,
                           std::numeric_limits<double>::quiet_NaN()};
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> mant(1.0, 2.0);
  std::uniform_int_distribution<int> expo(-330, 330);
  for (int i = 0; i < 2000; ++i) {
    const double v = std::ldexp(mant(gen), expo(gen));
    x.push_back(i % 2 ? -v : v);
  }
  return x;
}

// The derivative scaling divides by hh^nue, nue = 1..4, formed as the
// explicit products x, x x, x (x x) and (x x)(x x): powi must give exactly
// those, rounding, underflow and overflow included.
TEST(Powers, PowiIsTheExplicitProductBitForBit) {
  for (const double x : spread()) {
    const double x2 = x * x;
    const double want[5] = {1.0, x, x2, x * x2, x2 * x2};
    for (int k = 0; k <= 4; ++k) {
      EXPECT_EQ(bits(powi(x, k)), bits(want[k])) << "x = " << x << ", k = " << k;
    }
  }
}

// The plug-in rule's inflation from the bandwidth to the derivative's
// bandwidth grows with the number of design points as n^(2 / ((2k + 3)
// (2k + 1))), k the kernel order, taken by std::pow and nothing else: for
// n = 1 the power is 1 and only the rule's constant factor is left, so every
// other n gives std::pow(n, e) times that factor, bit for bit.
TEST(Powers, BandwidthRulesTakeRealPowersWithStdPow) {
  for (const Kernel& k : supported_kernels()) {
    if (!(k.nue <= 2 && k.korder <= 4)) continue;  // the pairs the plug-in serves
    const double e = 2.0 / ((2 * k.korder + 3) * (2 * k.korder + 1));
    const double factor = plugin_constants(k, 1, 1, 1.0).infl;
    for (const int n : {3, 10, 101, 1000, 12345, 1000003}) {
      const double infl = plugin_constants(k, n, n, 1.0).infl;
      EXPECT_EQ(bits(infl), bits(std::pow(static_cast<double>(n), e) * factor))
          << "(" << k.nue << "," << k.korder << ") n = " << n;
    }
  }
}

}  // namespace
