// Tests of the kernel coefficient tables: moment conditions, support ends,
// the boundary-to-interior limit, worked vectors and unsupported pairs.
#include "smoother/smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Pair {
  int nue;
  int korder;
};

std::ostream& operator<<(std::ostream& os, const Pair& p) {
  return os << "(" << p.nue << "," << p.korder << ")";
}

const Pair kPairs[] = {{0, 2}, {0, 4}, {0, 6}, {1, 3}, {1, 5},
                       {2, 4}, {2, 6}, {3, 5}, {4, 6}};

// Boundary ratios: an output point outside the data (q < 0), at the end of
// the data (q = 0), inside the boundary region and close to the interior.
const double kRatios[] = {-0.4, 0.0, 0.3, 0.75, 0.999};

double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Integral over [a, b] of K(u) u^j with K = Phi' and Phi from coef:
// K(u) u^j = sum k c_k u^(k-1+j), integrated term by term. Also returns in
// scale the same sum of absolute terms, the size against which rounding in
// the coefficients is measured.
long double moment(const double* coef, int j, long double a, long double b,
                   long double& scale) {
  long double sum = 0.0L;
  scale = 0.0L;
  for (int k = 1; k <= 7; ++k) {
    const int e = k + j;
    const long double c = k * static_cast<long double>(coef[k - 1]) / e;
    sum += c * (std::pow(b, e) - std::pow(a, e));
    scale += std::fabs(c) * (std::fabs(std::pow(b, e)) + std::fabs(std::pow(a, e)));
  }
  return sum;
}

// K(u) = sum k c_k u^(k-1), with the sum of absolute terms in scale.
long double kernel(const double* coef, long double u, long double& scale) {
  long double sum = 0.0L;
  scale = 0.0L;
  for (int k = 1; k <= 7; ++k) {
    const long double term = k * static_cast<long double>(coef[k - 1]) * std::pow(u, k - 1);
    sum += term;
    scale += std::fabs(term);
  }
  return sum;
}

// The moment conditions for j = 0..korder-1 on the support [a, b].
void expectMoments(const Pair& p, const double* coef, double a, double b) {
  for (int j = 0; j < p.korder; ++j) {
    long double scale;
    const long double m = moment(coef, j, a, b, scale);
    const double want = j == p.nue ? (p.nue % 2 ? -1.0 : 1.0) * factorial(p.nue) : 0.0;
    EXPECT_NEAR(static_cast<double>(m), want, 1e-13 * static_cast<double>(scale))
        << "moment j=" << j << " on [" << a << ", " << b << "]";
  }
}

void expectVanishes(const double* coef, double u) {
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

void fillGarbage(double* coef) {
  for (int k = 0; k < 7; ++k) coef[k] = std::numeric_limits<double>::quiet_NaN();
}

class KernelCoefs : public ::testing::TestWithParam<Pair> {};

TEST_P(KernelCoefs, InteriorKernelMomentsEndsAndParity) {
  const Pair p = GetParam();
  double c[7];
  coefinner(p.nue, p.korder, c);
  expectMoments(p, c, -1.0, 1.0);
  expectVanishes(c, -1.0);
  expectVanishes(c, 1.0);
  // Interior kernels are even or odd with nue: the primitive holds no power
  // of the parity of nue, and nothing above korder + 1.
  for (int k = 1; k <= 7; ++k) {
    if (k % 2 == p.nue % 2 || k > p.korder + 1) {
      EXPECT_EQ(c[k - 1], 0.0) << "position " << k;
    } else {
      EXPECT_NE(c[k - 1], 0.0) << "position " << k;
    }
  }
}

TEST_P(KernelCoefs, BoundaryKernelMomentsAndFarEndBothSides) {
  const Pair p = GetParam();
  for (const double q : kRatios) {
    SCOPED_TRACE(::testing::Message() << "q=" << q);
    double left[7], right[7];
    coefboundary(p.nue, p.korder, q, 1, left);
    coefboundary(p.nue, p.korder, q, -1, right);
    expectMoments(p, left, -1.0, q);
    expectVanishes(left, -1.0);
    expectMoments(p, right, -q, 1.0);
    expectVanishes(right, 1.0);
  }
}

TEST_P(KernelCoefs, IsideZeroMeansRightBoundary) {
  const Pair p = GetParam();
  double right[7], zero[7];
  coefboundary(p.nue, p.korder, 0.3, -1, right);
  coefboundary(p.nue, p.korder, 0.3, 0, zero);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(bits(zero[k]), bits(right[k])) << "position " << k + 1;
}

TEST_P(KernelCoefs, BoundaryAtRatioOneIsInteriorBitForBit) {
  const Pair p = GetParam();
  double inner[7];
  coefinner(p.nue, p.korder, inner);
  for (const int side : {1, -1}) {
    double c[7];
    coefboundary(p.nue, p.korder, 1.0, side, c);
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(bits(c[k]), bits(inner[k])) << "side " << side << " position " << k + 1
                                            << ": " << c[k] << " vs " << inner[k];
    }
  }
}

TEST_P(KernelCoefs, PositionsAboveOrderClearedOverGarbage) {
  const Pair p = GetParam();
  double inner[7], left[7], right[7], leftOne[7], rightOne[7];
  for (double* c : {inner, left, right, leftOne, rightOne}) fillGarbage(c);
  coefinner(p.nue, p.korder, inner);
  coefboundary(p.nue, p.korder, 0.3, 1, left);
  coefboundary(p.nue, p.korder, 0.3, -1, right);
  coefboundary(p.nue, p.korder, 1.0, 1, leftOne);
  coefboundary(p.nue, p.korder, 1.0, -1, rightOne);
  for (const double* c : {inner, left, right, leftOne, rightOne}) {
    for (int k = p.korder + 2; k <= 7; ++k) EXPECT_EQ(c[k - 1], 0.0) << "position " << k;
  }
  // Boundary vectors fill every position up to korder + 1.
  for (const double* c : {left, right}) {
    for (int k = 1; k <= p.korder + 1; ++k) EXPECT_NE(c[k - 1], 0.0) << "position " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(AllPairs, KernelCoefs, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                           return "nue" + std::to_string(info.param.nue) + "_korder" +
                                  std::to_string(info.param.korder);
                         });

void expectVector(const double* got, const std::vector<double>& want) {
  for (int k = 0; k < 7; ++k) EXPECT_EQ(got[k], want[k]) << "position " << k + 1;
}

TEST(KernelCoefsWorked, ExactVectors) {
  double c[7];
  coefinner(0, 2, c);
  expectVector(c, {0.75, 0, -0.25, 0, 0, 0, 0});
  coefboundary(0, 2, 0.0, 1, c);
  expectVector(c, {6, 9, 4, 0, 0, 0, 0});
  // A cell covering the whole support [-1, 0] carries weight 1.
  EXPECT_EQ(0.0 - (-c[0] + c[1] - c[2]), 1.0);
  coefboundary(0, 2, 0.0, -1, c);
  expectVector(c, {6, -9, 4, 0, 0, 0, 0});
  coefboundary(1, 3, 0.0, 1, c);
  expectVector(c, {-60, -240, -300, -120, 0, 0, 0});
  coefboundary(1, 3, 0.0, -1, c);
  expectVector(c, {60, -240, 300, -120, 0, 0, 0});
}

TEST(KernelCoefsWorked, UnsupportedPairsGiveZeros) {
  const Pair unsupported[] = {{1, 2}, {0, 3}, {0, 8}, {2, 2}, {-1, 3}, {5, 7}};
  for (const Pair& p : unsupported) {
    SCOPED_TRACE(::testing::Message() << p);
    double c[7];
    fillGarbage(c);
    coefinner(p.nue, p.korder, c);
    expectVector(c, {0, 0, 0, 0, 0, 0, 0});
    for (const double q : {0.3, 1.0}) {
      for (const int side : {1, -1}) {
        fillGarbage(c);
        coefboundary(p.nue, p.korder, q, side, c);
        expectVector(c, {0, 0, 0, 0, 0, 0, 0});
      }
    }
  }
}

}  // namespace
