// Tests of the Legendre moment routines: accumulation, window shift and the
// estimate from moments, against closed-form Legendre polynomials, exact
// fractions and worked values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "moment_ref.h"
#include "smoother/kernel.h"
#include "smoother/moments.h"
#include "testutil.h"

namespace {

// Moments of the cells in the window (x, hh), summed from the closed forms.
std::vector<long double> directmoments(const std::vector<CellPart>& cells, double x,
                                       double hh, int kp1) {
  std::vector<long double> m(kp1, 0.0L);
  for (const CellPart& c : cells) momref::addpart(m, c.y, c.s1, c.s2, x, hh, kp1);
  return m;
}

void addcells(Moments& mom, const Legendre& leg, const std::vector<CellPart>& cells,
              const Frame& f) {
  for (const CellPart& c : cells) momupdate(mom, leg, c, f, Sign::Add);
}

// A handful of cells, some inside, some crossing or outside the window.
const std::vector<CellPart> kCells = {{-0.9, -0.55, 1.3}, {-0.55, -0.1, -0.7},
                                      {-0.1, 0.05, 2.1},  {0.05, 0.6, 0.4},
                                      {0.6, 0.95, -1.6},  {0.95, 1.4, 0.9}};

const Moments kSome = {0.5, -1.25, 2.0, 0.75, -0.5, 1.5, -2.25, 1.0, -0.75};

// ----------------------------------------------------------------- Legendre

// The recursion specialised on the number of polynomials gives the values
// of the one that takes it at run time, bit for bit.
template <int KP1>
void expect_specialised_values_equal(const Legendre& leg, double u) {
  double p[kMaxTerms] = {};
  double q[kMaxTerms] = {};
  leg.values(u, p);
  legendre_values<KP1>(u, q);
  for (int j = 0; j < kMaxTerms; ++j) EXPECT_EQ(q[j], p[j]) << "kp1 " << KP1 << " P_" << j + 1 << "(" << u << ")";
}

TEST(Legendre, ValuesMatchTheClosedForms) {
  for (int kp1 = 3; kp1 <= kMaxTerms; ++kp1) {
    const Legendre leg(kp1);
    EXPECT_EQ(leg.count(), kp1);
    for (const double u : {-3.0, -1.0, -0.7, 0.0, 0.15, 0.5, 1.0, 2.25, 1.0 / 3.0}) {
      double p[kMaxTerms] = {};
      leg.values(u, p);
      for (int j = 1; j <= kp1; ++j) {
        const double want = static_cast<double>(momref::legendre(j, u));
        EXPECT_NEAR(p[j - 1], want, 1e-14 * std::max(1.0, std::fabs(want)))
            << "kp1 " << kp1 << " P_" << j << "(" << u << ")";
      }
      switch (kp1) {
        case 3: expect_specialised_values_equal<3>(leg, u); break;
        case 4: expect_specialised_values_equal<4>(leg, u); break;
        case 5: expect_specialised_values_equal<5>(leg, u); break;
        case 6: expect_specialised_values_equal<6>(leg, u); break;
        case 7: expect_specialised_values_equal<7>(leg, u); break;
        case 8: expect_specialised_values_equal<8>(leg, u); break;
        default: expect_specialised_values_equal<9>(leg, u); break;
      }
    }
  }
}

// ----------------------------------------------------------------- momjoin

// Increments below half a unit of the moment vanish from a plain sum; the
// joined moments keep them, and taking the same vectors off again restores
// the moments (the case of cells added and later removed).
TEST(MomJoin, KeepsWhatRoundingTakesOffAndRestoresOnRemoval) {
  CarriedMoments c;
  c.hi = {1.0, -1e3, 3.0, 0.0, 0.0, 0.0, 0.0};
  const double small[3] = {1e-17, -4e-14, 1.25e-16};
  const double minus[3] = {-1e-17, 4e-14, -1.25e-16};
  for (int i = 0; i < 1000; ++i) momjoin<3>(c, small);
  const Moments sum = combined(c);
  EXPECT_NEAR(sum[0], 1.0 + 1e-14, 1e-29);
  EXPECT_NEAR(sum[1], -1e3 - 4e-11, 1e-25);
  EXPECT_NEAR(sum[2], 3.0 + 1.25e-13, 1e-28);
  EXPECT_EQ(c.hi[3], 0.0);
  for (int i = 0; i < 1000; ++i) momjoin<3>(c, minus);
  const Moments back = combined(c);
  EXPECT_EQ(back[0], 1.0);
  EXPECT_EQ(back[1], -1e3);
  EXPECT_EQ(back[2], 3.0);
}

// ---------------------------------------------------------------- momupdate

TEST(MomUpdate, FullWindowGivesDifferencesAtOneAndMinusOne) {
  for (int kp1 : {3, 7, kMaxTerms}) {
    const Legendre leg(kp1);
    Moments mom{};
    momupdate(mom, leg, {2.5 - 0.5, 2.5 + 0.5, 1.0}, {2.5, 0.5}, Sign::Add);
    for (int j = 1; j <= kp1; ++j) {
      EXPECT_DOUBLE_EQ(mom[j - 1], j % 2 == 1 ? 2.0 : 0.0) << "kp1 " << kp1 << " j " << j;
    }
    for (int j = kp1 + 1; j <= kMaxTerms; ++j) EXPECT_EQ(mom[j - 1], 0.0);
  }
}

TEST(MomUpdate, MatchesClosedFormLegendrePolynomials) {
  const Legendre leg(kMaxTerms);
  const Frame f{0.2, 0.8};
  Moments mom{};
  addcells(mom, leg, kCells, f);
  const auto ref = directmoments(kCells, f.x, f.hh, kMaxTerms);
  for (int j = 1; j <= kMaxTerms; ++j) {
    const double r = static_cast<double>(ref[j - 1]);
    EXPECT_NEAR(mom[j - 1], r, 1e-14 * std::max(1.0, std::fabs(r))) << j;
  }
}

TEST(MomUpdate, IntervalsAreAdditiveAndRemovable) {
  const Legendre leg(kMaxTerms);
  const Frame f{0.1, 0.7};
  const double y = 1.7;
  const double s1 = -0.45, sm = 0.05, s2 = 0.6;
  Moments base;
  for (int j = 0; j < kMaxTerms; ++j) base[j] = 0.3 * (j + 1) - 1.0;

  Moments mom = base;
  momupdate(mom, leg, {sm, sm, y}, f, Sign::Add);
  for (int j = 0; j < kMaxTerms; ++j) EXPECT_EQ(mom[j], base[j]) << "zero width, j " << j + 1;

  momupdate(mom, leg, {s1, s2, y}, f, Sign::Add);
  momupdate(mom, leg, {s1, s2, y}, f, Sign::Remove);
  for (int j = 0; j < kMaxTerms; ++j) EXPECT_NEAR(mom[j], base[j], 1e-15) << "add, remove, j " << j + 1;

  Moments whole = base;
  Moments parts = base;
  momupdate(whole, leg, {s1, s2, y}, f, Sign::Add);
  momupdate(parts, leg, {s1, sm, y}, f, Sign::Add);
  momupdate(parts, leg, {sm, s2, y}, f, Sign::Add);
  for (int j = 0; j < kMaxTerms; ++j) EXPECT_NEAR(parts[j], whole[j], 1e-14) << "split, j " << j + 1;

  // Removing the whole after adding the two parts restores the vector.
  momupdate(parts, leg, {s1, s2, y}, f, Sign::Remove);
  for (int j = 0; j < kMaxTerms; ++j) EXPECT_NEAR(parts[j], base[j], 1e-14) << "parts - whole, j " << j + 1;
}

// ----------------------------------------------------------------- momshift

// A run starts with last = 0, so even a first shift of 0 fills the table:
// whatever it held before does not reach the moments.
TEST(MomShift, FirstUseFillsTheTableEvenForAZeroShift) {
  Moments mom = kSome;
  ShiftTable shift;
  std::fill(std::begin(shift.a), std::end(shift.a), 99.0);
  momshift(mom, kMaxTerms, 0.0, 1.0, shift);
  for (int j = 0; j < kMaxTerms; ++j) EXPECT_EQ(mom[j], kSome[j]) << j + 1;
}

TEST(MomShift, ShiftThenInverseShiftRestores) {
  Moments mom = kSome;
  ShiftTable shift;
  momshift(mom, kMaxTerms, 0.35, 1.0, shift);
  EXPECT_EQ(shift.last, 0.35);
  momshift(mom, kMaxTerms, -0.35, 1.0, shift);
  EXPECT_EQ(shift.last, -0.35);
  for (int j = 0; j < kMaxTerms; ++j) EXPECT_NEAR(mom[j], kSome[j], 1e-13) << j + 1;
}

TEST(MomShift, RatioTwoRescalesTheLowMoments) {
  const double d = 0.3, r = 2.0;
  Moments mom = kSome;
  ShiftTable shift;
  momshift(mom, 3, d, r, shift);
  EXPECT_DOUBLE_EQ(mom[0], r * 0.5);
  EXPECT_DOUBLE_EQ(mom[1], r * r * -1.25 + 3 * d * r * 0.5);
}

// Moments summed in a window (x, hh) and carried by momshift to (x', hh')
// agree with the moments summed in (x', hh'). One run per number of moments
// shares the shift table, so each new shift must refill it, and a repeated
// shift must find it still right.
TEST(MomShift, AgreesWithMomentsSummedInTheNewWindow) {
  // Scale ratios 0.5, 2, 1 (same scale), 1.6, 1.25, 0.8, a pure shift, no
  // change, and the same shift twice; all outside the ignored band or
  // exactly 1.
  const std::vector<Frame> path = {{0.0, 1.0},   {0.15, 2.0}, {-0.3, 1.0},  {0.2, 1.0},
                                   {0.2, 0.625}, {0.9, 0.5},  {0.4, 0.625}, {0.4, 0.625},
                                   {0.6, 0.625}, {0.8, 0.625}};
  for (int kp1 = 3; kp1 <= kMaxTerms; ++kp1) {
    const Legendre leg(kp1);
    Moments mom{};
    ShiftTable shift;
    addcells(mom, leg, kCells, path[0]);
    for (std::size_t s = 1; s < path.size(); ++s) {
      const double inv = 1.0 / path[s].hh;
      const double d = (path[s].x - path[s - 1].x) * inv;
      const double r = inv * path[s - 1].hh;
      momshift(mom, kp1, d, r, shift);
      const auto ref = directmoments(kCells, path[s].x, path[s].hh, kp1);
      long double scale = 0;
      for (long double v : ref) scale = std::max(scale, std::fabs(v));
      for (int j = 1; j <= kp1; ++j) {
        EXPECT_NEAR(mom[j - 1], static_cast<double>(ref[j - 1]), 1e-12 * static_cast<double>(scale))
            << "kp1 " << kp1 << " step " << s << " j " << j;
      }
    }
  }
}

TEST(MomShift, EveryRatioOtherThanOneRescales) {
  // Only r = 1 skips the rescaling: a ratio that differs from 1 by 1e-4 or
  // by one unit in the last place scales the first moment by r.
  for (const double r : {1.0, 0.9999, 1.0001, std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0)}) {
    Moments mom = kSome;
    ShiftTable shift;
    momshift(mom, kMaxTerms, 0.0, r, shift);
    EXPECT_EQ(mom[0], 0.5 * r) << r;
    if (r == 1.0) {
      EXPECT_EQ(mom[6], -2.25);
      EXPECT_EQ(mom[8], -0.75);
    }
  }
}

// ------------------------------------------------------------- momestimate

// The moments of a full window of ones are (2, 0, 2, 0, ...); the interior
// weights give 1 for nue 0 and 0 for derivatives, to rounding of weights of
// up to about 90 (about 9200 for (6, 8)).
TEST(MomEstimate, FullWindowOfOnesGivesTheWorkedValues) {
  struct Worked {
    Kernel k;
    double value;
  };
  const Worked worked[] = {{{0, 2}, 1.0}, {{0, 4}, 1.0}, {{0, 6}, 1.0},
                           {{1, 3}, 0.0}, {{1, 5}, 0.0}, {{2, 4}, 0.0},
                           {{2, 6}, 0.0}, {{3, 5}, 0.0}, {{4, 6}, 0.0},
                           {{5, 7}, 0.0}, {{6, 8}, 0.0}};
  const Moments mom = {2, 0, 2, 0, 2, 0, 2, 0, 2};
  for (const Kernel& k : supported_kernels()) {
    const Worked* w = std::find_if(std::begin(worked), std::end(worked),
                                   [&](const Worked& v) { return v.k == k; });
    ASSERT_NE(w, std::end(worked)) << "no worked value for " << k;
    double estx = -1.0;
    momestimate(mom, k, nullptr, estx);
    EXPECT_NEAR(estx, w->value, k.korder <= 6 ? 1e-13 : 1e-11) << k;
  }
}

// The interior weights are the Legendre coefficients of the interior
// primitives, each the exact fraction rounded once.
TEST(MomEstimate, InteriorWeightsAreTheLegendreCoefficientsOfThePrimitives) {
  for (const Kernel& k : supported_kernels()) {
    long double exact[kMaxTerms];
    momref::interiorweights(k.nue, k.korder, exact);
    for (int j = 1; j <= k.korder + 1; ++j) {
      Moments mom{};
      mom[j - 1] = 1.0;
      double estx = 0.0;
      momestimate(mom, k, nullptr, estx);
      const double w = static_cast<double>(exact[j - 1]);
      EXPECT_NEAR(estx, w, 2.3e-16 * std::fabs(w)) << k << " j " << j;
    }
  }
}

// With a unit moment vector e_j and a unit primitive e_m the boundary
// estimate is the coefficient of P_j in the expansion of u^m, the exact
// fraction rounded once, and 0 where u^m holds no P_j.
TEST(MomEstimate, BoundaryEstimatesUseThePowerExpansions) {
  const Kernel k{6, 8};  // nine moments
  for (int m = 1; m <= kMaxTerms; ++m) {
    for (int j = 1; j <= kMaxTerms; ++j) {
      Moments mom{};
      mom[j - 1] = 1.0;
      Primitive cb{};
      cb[m - 1] = 1.0;
      double estx = -1.0;
      momestimate(mom, k, &cb, estx);
      const double exact = static_cast<double>(momref::powercoef(j, m));
      EXPECT_EQ(estx, exact) << "P_" << j << " in u^" << m;
    }
  }
}

TEST(MomEstimate, BoundaryEstimateWithTheInteriorPrimitiveAtRatioOne) {
  const Moments mom = {2, 0, 2, 0, 0, 0, 0};
  const Primitive cb = boundary_primitive({0, 2}, 1.0, Side::Left);
  ASSERT_EQ(cb[0], 0.75);
  ASSERT_EQ(cb[2], -0.25);
  // 2 * 0.75 - 0.25 * (2/5 * 2 + 3/5 * 2): the interior estimate 1.
  double estx = 0.0;
  momestimate(mom, {0, 2}, &cb, estx);
  EXPECT_NEAR(estx, 1.0, 1e-15);
}

TEST(MomEstimate, InteriorEstimateWithUnsupportedPairLeavesEstimate) {
  const Moments mom = {2, 0, 2, 0, 2, 0, 2, 0, 2};
  for (const Kernel& k : {Kernel{0, 3}, Kernel{3, 4}, Kernel{1, 2}}) {
    double estx = 42.0;
    momestimate(mom, k, nullptr, estx);
    EXPECT_EQ(estx, 42.0) << k;
  }
}

}  // namespace
