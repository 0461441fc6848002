// Tests of the kernel table: which pairs it holds, the moment conditions and
// support ends of its primitives, the boundary-to-interior limit, worked
// vectors, unsupported pairs and the constants of the plug-in rule.
#include "smoother/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "testutil.h"

namespace {

// Boundary ratios: an output point outside the data (q < 0), at the end of
// the data (q = 0), inside the boundary region and close to the interior.
const double kRatios[] = {-0.4, 0.0, 0.3, 0.75, 0.999};

double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Integral over [a, b] of K(u) u^j with K = Phi' and Phi from coef:
// K(u) u^j = sum k c_k u^(k-1+j), integrated term by term. Also returns in
// scale the same sum of absolute terms, the size against which rounding in
// the coefficients is measured.
long double moment(const Primitive& coef, int j, long double a, long double b,
                   long double& scale) {
  long double sum = 0.0L;
  scale = 0.0L;
  for (int k = 1; k <= kMaxTerms; ++k) {
    const int e = k + j;
    const long double c = k * static_cast<long double>(coef[k - 1]) / e;
    sum += c * (std::pow(b, e) - std::pow(a, e));
    scale += std::fabs(c) * (std::fabs(std::pow(b, e)) + std::fabs(std::pow(a, e)));
  }
  return sum;
}

// K(u) = sum k c_k u^(k-1), with the sum of absolute terms in scale.
long double kernel(const Primitive& coef, long double u, long double& scale) {
  long double sum = 0.0L;
  scale = 0.0L;
  for (int k = 1; k <= kMaxTerms; ++k) {
    const long double term = k * static_cast<long double>(coef[k - 1]) * std::pow(u, k - 1);
    sum += term;
    scale += std::fabs(term);
  }
  return sum;
}

// The moment conditions for j = 0..korder-1 on the support [a, b]: the
// nue-th moment is (-1)^nue nue! (u falls as the position rises), the others
// vanish.
void expectMoments(const Kernel& k, const Primitive& coef, double a, double b) {
  for (int j = 0; j < k.korder; ++j) {
    long double scale;
    const long double m = moment(coef, j, a, b, scale);
    const double want = j == k.nue ? (k.nue % 2 ? -1.0 : 1.0) * factorial(k.nue) : 0.0;
    EXPECT_NEAR(static_cast<double>(m), want, 1e-13 * static_cast<double>(scale))
        << "moment j=" << j << " on [" << a << ", " << b << "]";
  }
}

void expectVanishes(const Primitive& coef, double u) {
  long double scale;
  const long double k = kernel(coef, u, scale);
  EXPECT_NEAR(static_cast<double>(k), 0.0, 1e-13 * static_cast<double>(scale))
      << "kernel at u=" << u;
}

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The table holds exactly the pairs with 0 <= nue, korder - nue even and at
// least 2, korder <= 6, and the plug-in's pilots (k, k + 2) up to korder 8,
// each once, ordered by nue and then korder.
TEST(KernelTable, HoldsEveryPairOfTheOrderRuleOnce) {
  const auto& all = supported_kernels();
  for (int nue = -1; nue <= 9; ++nue) {
    for (int korder = -1; korder <= 10; ++korder) {
      const Kernel k{nue, korder};
      const bool even = nue >= 0 && korder - nue >= 2 && (korder - nue) % 2 == 0;
      const bool rule = even && (korder <= 6 || (korder == nue + 2 && korder <= 8));
      EXPECT_EQ(supported(k), rule) << k;
      int listed = 0;
      for (const Kernel& s : all) listed += s == k ? 1 : 0;
      EXPECT_EQ(listed, rule ? 1 : 0) << k;
    }
  }
  for (std::size_t i = 1; i < all.size(); ++i) {
    const Kernel& a = all[i - 1];
    const Kernel& b = all[i];
    EXPECT_TRUE(a.nue < b.nue || (a.nue == b.nue && a.korder < b.korder)) << a << " before " << b;
  }
}

class KernelCoefs : public ::testing::TestWithParam<Kernel> {};

TEST_P(KernelCoefs, InteriorKernelMomentsEndsAndParity) {
  const Kernel k = GetParam();
  const Primitive c = interior_primitive(k);
  expectMoments(k, c, -1.0, 1.0);
  expectVanishes(c, -1.0);
  expectVanishes(c, 1.0);
  // Interior kernels are even or odd with nue: the primitive holds no power
  // of the parity of nue, and nothing above korder + 1.
  for (int j = 1; j <= kMaxTerms; ++j) {
    if (j % 2 == k.nue % 2 || j > k.korder + 1) {
      EXPECT_EQ(c[j - 1], 0.0) << "position " << j;
    } else {
      EXPECT_NE(c[j - 1], 0.0) << "position " << j;
    }
  }
}

TEST_P(KernelCoefs, BoundaryKernelMomentsAndFarEndBothSides) {
  const Kernel k = GetParam();
  for (const double q : kRatios) {
    SCOPED_TRACE(::testing::Message() << "q=" << q);
    const Primitive left = boundary_primitive(k, q, Side::Left);
    const Primitive right = boundary_primitive(k, q, Side::Right);
    expectMoments(k, left, -1.0, q);
    expectVanishes(left, -1.0);
    expectMoments(k, right, -q, 1.0);
    expectVanishes(right, 1.0);
    // Positions above korder + 1 are 0. Below, the boundary kernels use
    // every power, although an entry may vanish at a root of its
    // polynomial in q (the last one of (2,4) at q = 3/4): checked at 0.3.
    for (int j = 1; j <= kMaxTerms; ++j) {
      if (j > k.korder + 1) {
        EXPECT_EQ(left[j - 1], 0.0) << "left position " << j;
        EXPECT_EQ(right[j - 1], 0.0) << "right position " << j;
      } else if (q == 0.3) {
        EXPECT_NE(left[j - 1], 0.0) << "left position " << j;
        EXPECT_NE(right[j - 1], 0.0) << "right position " << j;
      }
    }
  }
}

TEST_P(KernelCoefs, BoundaryAtRatioOneIsInteriorBitForBit) {
  const Kernel k = GetParam();
  const Primitive inner = interior_primitive(k);
  for (const Side side : {Side::Left, Side::Right}) {
    const Primitive c = boundary_primitive(k, 1.0, side);
    for (int j = 0; j < kMaxTerms; ++j) {
      EXPECT_EQ(bits(c[j]), bits(inner[j]))
          << (side == Side::Left ? "left" : "right") << " position " << j + 1 << ": " << c[j]
          << " vs " << inner[j];
    }
  }
}

// The plug-in constants are the integral of the interior kernel's square
// and its absolute korder-th moment, rounded to three or four significant
// digits; they are known for nue <= 2 and korder <= nue + 4.
TEST_P(KernelCoefs, PluginFactorsAreTheInteriorKernelsIntegrals) {
  const Kernel k = GetParam();
  const PluginFactors f = plugin_factors(k);
  ASSERT_EQ(f.known, k.nue <= 2 && k.korder <= k.nue + 4);
  if (!f.known) {
    EXPECT_EQ(f.kervar, 0.0);
    EXPECT_EQ(f.kermom, 0.0);
    return;
  }
  const Primitive c = interior_primitive(k);
  // K^2 integrated term by term over [-1, 1].
  long double kervar = 0.0L;
  for (int a = 1; a <= kMaxTerms; ++a) {
    for (int b = 1; b <= kMaxTerms; ++b) {
      const int e = a + b - 1;  // K^2 holds u^(a-1+b-1); its integral u^e / e
      if (e % 2 == 1) kervar += a * b * static_cast<long double>(c[a - 1]) * c[b - 1] * 2.0L / e;
    }
  }
  long double scale;
  const long double kermom = std::fabs(moment(c, k.korder, -1.0L, 1.0L, scale));
  EXPECT_NEAR(f.kervar, static_cast<double>(kervar), 3e-3 * static_cast<double>(kervar));
  EXPECT_NEAR(f.kermom, static_cast<double>(kermom), 3e-3 * static_cast<double>(kermom));
}

INSTANTIATE_TEST_SUITE_P(AllPairs, KernelCoefs, ::testing::ValuesIn(supported_kernels()),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                           return testutil::kernel_name(info.param);
                         });

// want lists the first positions; the rest must be 0.
void expectVector(const Primitive& got, const std::vector<double>& want) {
  for (int j = 0; j < kMaxTerms; ++j) {
    EXPECT_EQ(got[j], j < static_cast<int>(want.size()) ? want[j] : 0.0) << "position " << j + 1;
  }
}

TEST(KernelCoefsWorked, ExactVectors) {
  expectVector(interior_primitive({0, 2}), {0.75, 0, -0.25, 0, 0, 0, 0});
  const Primitive c = boundary_primitive({0, 2}, 0.0, Side::Left);
  expectVector(c, {6, 9, 4, 0, 0, 0, 0});
  // A cell covering the whole support [-1, 0] carries weight 1.
  EXPECT_EQ(0.0 - (-c[0] + c[1] - c[2]), 1.0);
  expectVector(boundary_primitive({0, 2}, 0.0, Side::Right), {6, -9, 4, 0, 0, 0, 0});
  expectVector(boundary_primitive({1, 3}, 0.0, Side::Left), {-60, -240, -300, -120, 0, 0, 0});
  expectVector(boundary_primitive({1, 3}, 0.0, Side::Right), {60, -240, 300, -120, 0, 0, 0});
}

TEST(KernelCoefsWorked, UnsupportedPairsGiveZerosAndNoEstimate) {
  const Kernel unsupported[] = {{1, 2}, {0, 3}, {0, 8}, {2, 2}, {-1, 3}, {5, 9}, {3, 4}, {7, 9}, {4, 8}};
  const double mom[kMaxTerms] = {2, 0, 2, 0, 2, 0, 2, 0, 2};
  for (const Kernel& k : unsupported) {
    SCOPED_TRACE(::testing::Message() << k);
    expectVector(interior_primitive(k), {0, 0, 0, 0, 0, 0, 0});
    for (const double q : {0.3, 1.0}) {
      for (const Side side : {Side::Left, Side::Right}) {
        expectVector(boundary_primitive(k, q, side), {0, 0, 0, 0, 0, 0, 0});
      }
    }
    double estx = 42.0;
    EXPECT_FALSE(interior_from_moments(k, mom, estx));
    EXPECT_EQ(estx, 42.0);
    EXPECT_FALSE(plugin_factors(k).known);
  }
}

}  // namespace
