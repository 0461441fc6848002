// Tests of the Legendre moment routines: accumulation, window shift and the
// estimate from moments, against closed-form Legendre polynomials, exact
// fractions and worked values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "moment_ref.h"
#include "smoother/moments.h"
#include "smoother/smoother.h"

namespace {

// One step of the data: the value y holds on the whole interval [s1, s2]. In a window (x, hh) an
// end s becomes u = (x - s) / hh, so s1 maps to the larger u, and the cell contributes y *
// (P_k(u1) - P_k(u2)) to moment k.
struct Cell {
  double y, s1, s2;
};

// Recursion factors (2k-1)/k and -(k-1)/k for k = 3..7.
struct Rec {
  // Entry k - 1 serves the Legendre polynomial of degree k. The first two entries stay zero
  // because the recursion needs degrees 1 and 2 to start from.
  double r1[7] = {0, 0, 0, 0, 0, 0, 0};
  double r2[7] = {0, 0, 0, 0, 0, 0, 0};
  Rec() {
    for (int k = 3; k <= 7; ++k) {
      // The floating literals keep the quotients from being cut to integers. For k = 3 the factors
      // are 5/3 and -2/3, that is P_3 = (5 u P_2 - 2 P_1) / 3, which gives 1 at u = 1.
      r1[k - 1] = (2.0 * k - 1.0) / k;
      r2[k - 1] = -(k - 1.0) / k;
    }
  }
};

// Moments of the cells in the window (x, hh), summed from the closed forms.
std::vector<long double> directmoments(const std::vector<Cell>& cells, double x,
                                       double hh, int kp1) {
  std::vector<long double> m(kp1, 0.0L);
  for (const Cell& c : cells) momref::addpart(m, c.y, c.s1, c.s2, x, hh, kp1);
  return m;
}

// Adds to whatever mom already holds, so a caller who wants a plain sum must zero the vector
// first. A sign of 1 puts the cells in and -1 takes them out again.
void addcells(double* mom, const Rec& rec, int kp1, const std::vector<Cell>& cells,
              double x, double hh, int sign) {
  for (const Cell& c : cells) momupdate(mom, rec.r1, rec.r2, kp1, c.y, c.s1, c.s2, x, hh, sign);
}

// A handful of cells, some inside, some crossing or outside the window.
const std::vector<Cell> kCells = {{1.3, -0.9, -0.55}, {-0.7, -0.55, -0.1},
                                  {2.1, -0.1, 0.05},  {0.4, 0.05, 0.6},
                                  {-1.6, 0.6, 0.95},  {0.9, 0.95, 1.4}};

// Edges of the band of scale ratios that momshift treats as 1, both belonging to the band. They
// are the single-precision neighbours of 0.9999 and 1.0001 written out in full, lying just outside
// those two decimals, so the doubles 0.9999 and 1.0001 fall inside.
constexpr double kBandLo = 0.99989998340606689453125;
constexpr double kBandHi = 1.00010001659393310546875;

// ---------------------------------------------------------------- momupdate

TEST(MomUpdate, FullWindowGivesDifferencesAtOneAndMinusOne) {
  // The cell [2, 3] fills the window of centre 2.5 and half-width 0.5 exactly, so its ends map to
  // 1 and -1. As P_k(-1) = (-1)^k, the difference is 2 for odd k and 0 for even k.
  const Rec rec;
  for (int kp1 : {3, 7}) {
    double mom[7] = {0, 0, 0, 0, 0, 0, 0};
    momupdate(mom, rec.r1, rec.r2, kp1, 1.0, 2.5 - 0.5, 2.5 + 0.5, 2.5, 0.5, 1);
    for (int k = 1; k <= kp1; ++k) {
      EXPECT_DOUBLE_EQ(mom[k - 1], k % 2 == 1 ? 2.0 : 0.0) << "kp1 " << kp1 << " k " << k;
    }
    // With kp1 = 3, positions 4 to 7 must stay as they were: the update may not write past the
    // number of moments asked for.
    for (int k = kp1 + 1; k <= 7; ++k) EXPECT_EQ(mom[k - 1], 0.0);
  }
}

TEST(MomUpdate, MatchesClosedFormLegendrePolynomials) {
  const Rec rec;
  const double x = 0.2, hh = 0.8;
  double mom[7] = {0, 0, 0, 0, 0, 0, 0};
  addcells(mom, rec, 7, kCells, x, hh, 1);
  const auto ref = directmoments(kCells, x, hh, 7);
  for (int k = 1; k <= 7; ++k) {
    const double r = static_cast<double>(ref[k - 1]);
    // The bound is relative for moments larger than 1 and absolute below that, since a small
    // moment may be what is left after larger terms of opposite sign cancel.
    EXPECT_NEAR(mom[k - 1], r, 1e-14 * std::max(1.0, std::fabs(r))) << k;
  }
}

TEST(MomUpdate, IntervalsAreAdditiveAndRemovable) {
  const Rec rec;
  const double x = 0.1, hh = 0.7, y = 1.7;
  const double s1 = -0.45, sm = 0.05, s2 = 0.6;
  double base[7];
  // A start vector without zeros shows that the updates accumulate instead of overwriting.
  for (int k = 0; k < 7; ++k) base[k] = 0.3 * (k + 1) - 1.0;

  double mom[7];
  std::copy(base, base + 7, mom);
  momupdate(mom, rec.r1, rec.r2, 7, y, sm, sm, x, hh, 1);
  // Both ends of a zero-width cell map to the same u, so the differences vanish exactly and
  // equality can be demanded. The later checks need a tolerance because adding and then
  // subtracting a number can lose its last bits.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(mom[k], base[k]) << "zero width, k " << k + 1;

  momupdate(mom, rec.r1, rec.r2, 7, y, s1, s2, x, hh, 1);
  momupdate(mom, rec.r1, rec.r2, 7, y, s1, s2, x, hh, -1);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(mom[k], base[k], 1e-15) << "add, remove, k " << k + 1;

  double whole[7], parts[7];
  std::copy(base, base + 7, whole);
  std::copy(base, base + 7, parts);
  momupdate(whole, rec.r1, rec.r2, 7, y, s1, s2, x, hh, 1);
  momupdate(parts, rec.r1, rec.r2, 7, y, s1, sm, x, hh, 1);
  momupdate(parts, rec.r1, rec.r2, 7, y, sm, s2, x, hh, 1);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(parts[k], whole[k], 1e-14) << "split, k " << k + 1;

  // Removing the whole after adding the two parts restores the vector.
  momupdate(parts, rec.r1, rec.r2, 7, y, s1, s2, x, hh, -1);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(parts[k], base[k], 1e-14) << "parts - whole, k " << k + 1;
}

// ----------------------------------------------------------------- momshift

TEST(MomShift, ZeroShiftWithUnitRatioLeavesVectorUnchanged) {
  double mom[7] = {0.5, -1.25, 2.0, 0.75, -0.5, 1.5, -2.25};
  double before[7];
  std::copy(mom, mom + 7, before);
  double a[42], b[49];
  // The filler shows whether the shift table is written. The shift 0 equals the starting value of
  // dlast, yet the entries must become 0, so a match with dlast alone must not leave an unfilled
  // table in use.
  std::fill(a, a + 42, 99.0);
  double dlast = 0.0;
  momshift(mom, b, 7, 0.0, dlast, 1.0, a);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(mom[k], before[k]) << k + 1;
  // Row k of the table has six columns, of which those with m < k are checked: they carry the
  // share of lower moment m in shifted moment k, and that share is zero without a shift.
  for (int k = 2; k <= 7; ++k) {
    for (int m = 1; m < k; ++m) EXPECT_EQ(a[(k - 1) * 6 + (m - 1)], 0.0) << k << "," << m;
  }
}

TEST(MomShift, ShiftThenInverseShiftRestores) {
  double mom[7] = {0.5, -1.25, 2.0, 0.75, -0.5, 1.5, -2.25};
  double before[7];
  std::copy(mom, mom + 7, before);
  double a[42], b[49];
  double dlast = 0.0;
  momshift(mom, b, 7, 0.35, dlast, 1.0, a);
  // The shift last used is handed back in dlast, which describes the contents of a. The two must
  // therefore be kept together from call to call.
  EXPECT_EQ(dlast, 0.35);
  momshift(mom, b, 7, -0.35, dlast, 1.0, a);
  EXPECT_EQ(dlast, -0.35);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(mom[k], before[k], 1e-13) << k + 1;
}

TEST(MomShift, RatioTwoRescalesTheLowMoments) {
  const double d = 0.3, r = 2.0;
  double mom[7] = {0.5, -1.25, 2.0, 0.75, -0.5, 1.5, -2.25};
  double a[42], b[49];
  double dlast = 0.0;
  momshift(mom, b, 3, d, dlast, r, a);
  // The window change maps u to r u + d. P_1 = u simply scales by r, giving 1.0, while P_2 = (3
  // u^2 - 1) / 2 scales by r^2 and picks up 3 d r times the first moment: 4 * -1.25 + 3 * 0.3 * 2
  // * 0.5 = -4.1. Constants drop out of the differences.
  EXPECT_DOUBLE_EQ(mom[0], r * 0.5);
  EXPECT_DOUBLE_EQ(mom[1], r * r * -1.25 + 3 * d * r * 0.5);
}

// Moments summed in a window (x, hh) and carried by momshift to (x', hh')
// agree with the moments summed in (x', hh'). One run per number of moments
// shares the tables, so each new shift must refill the shift table.
TEST(MomShift, AgreesWithMomentsSummedInTheNewWindow) {
  const Rec rec;
  struct Step {
    double x, hh;
  };
  // Scale ratios 0.5, 2, 1 (same scale), 1.6, 1.25, 0.8 and a pure shift;
  // all outside the ignored band or exactly 1.
  const std::vector<Step> path = {{0.0, 1.0},   {0.15, 2.0}, {-0.3, 1.0}, {0.2, 1.0},
                                  {0.2, 0.625}, {0.9, 0.5},  {0.4, 0.625}, {0.4, 0.625}};
  for (int kp1 = 3; kp1 <= 7; ++kp1) {
    double mom[7] = {0, 0, 0, 0, 0, 0, 0};
    double a[42], b[49];
    double dlast = 0.0;
    // The cells are summed only once, in the first window; after that the vector is only carried
    // along, so errors of all steps add up. The last cell reaches 1.4 while this window ends at
    // 1.0: agreement in later windows requires that cell ends are not cut at the window's edge.
    addcells(mom, rec, kp1, kCells, path[0].x, path[0].hh, 1);
    for (std::size_t s = 1; s < path.size(); ++s) {
      const double inv = 1.0 / path[s].hh;
      // Shift and ratio are both measured in the new half-width. The first step, from (0, 1) to
      // (0.15, 2), gives d = 0.075 and r = 0.5.
      const double d = (path[s].x - path[s - 1].x) * inv;
      const double r = inv * path[s - 1].hh;
      momshift(mom, b, kp1, d, dlast, r, a);
      const auto ref = directmoments(kCells, path[s].x, path[s].hh, kp1);
      // Errors are judged against the largest moment of the window, because the shift mixes lower
      // moments into higher ones and a small moment inherits the rounding of the large ones.
      long double scale = 0;
      for (long double v : ref) scale = std::max(scale, std::fabs(v));
      for (int k = 1; k <= kp1; ++k) {
        EXPECT_NEAR(mom[k - 1], static_cast<double>(ref[k - 1]), 1e-12 * static_cast<double>(scale))
            << "kp1 " << kp1 << " step " << s << " k " << k;
      }
    }
  }
}

TEST(MomShift, RatiosInsideTheBandAreTreatedAsOne) {
  struct Case {
    double r;
    bool inside;
  };
  const Case cases[] = {{kBandLo, true},
                        {std::nextafter(kBandLo, 0.0), false},
                        {kBandHi, true},
                        {std::nextafter(kBandHi, 2.0), false},
                        {1.0001, true},
                        {0.9999, true},
                        {1.00005, true}};
  for (const Case& c : cases) {
    double mom[7] = {0.5, -1.25, 2.0, 0.75, -0.5, 1.5, -2.25};
    double a[42], b[49];
    double dlast = 0.0;
    // With no shift, the ratio alone can change the vector. Inside the band even the first moment
    // must stay exactly 0.5; one representable step outside, it must be 0.5 * r.
    momshift(mom, b, 7, 0.0, dlast, c.r, a);
    if (c.inside) {
      EXPECT_EQ(mom[0], 0.5) << c.r;
      EXPECT_EQ(mom[6], -2.25) << c.r;
    } else {
      EXPECT_EQ(mom[0], 0.5 * c.r) << c.r;
      EXPECT_NE(mom[6], -2.25) << c.r;
    }
  }
}

// ------------------------------------------------------------- momestimate

struct Pair {
  int nue, korder;
};
// In each pair korder - nue is even and at least 2. The expected values of the next test are
// listed in this order, so the two must be changed together.
const Pair kPairs[] = {{0, 2}, {0, 4}, {0, 6}, {1, 3}, {1, 5}, {2, 4}, {2, 6}, {3, 5}, {4, 6}};

TEST(MomEstimate, FullWindowOfOnesGivesTheWorkedValues) {
  const double mom[7] = {2, 0, 2, 0, 2, 0, 2};
  // The moments are those of data equal to 1 over a full window, so the ideal result is 1 for nue
  // = 0 and 0 for derivatives. The deviations come from single-precision weights: for (0,2), 2 *
  // (0.6f - 0.1f) is 1.0000000447034836. For (4,6) large weights cancel and leave a small
  // remainder.
  const double expected[9] = {1.0000000447034836, 1.0, 0.9999999701976776, 0, 0, 0, 0, 0,
                              7.62939453125e-06};
  double cb[7] = {0, 0, 0, 0, 0, 0, 0};
  double legtab[49];
  for (int i = 0; i < 9; ++i) {
    double estx = -1.0;
    int tabset = 0;
    momestimate(mom, kPairs[i].nue, kPairs[i].korder, 0, estx, cb, tabset, legtab);
    EXPECT_EQ(estx, expected[i]) << kPairs[i].nue << "," << kPairs[i].korder;
  }
}

// The interior weights are the Legendre coefficients of the interior
// primitives; the single-precision constants carry 6 to 8 significant
// digits, so they agree with the exact fractions to 1e-6 relative, the
// others to rounding.
TEST(MomEstimate, InteriorWeightsAreTheLegendreCoefficientsOfThePrimitives) {
  // Weight k multiplies moment k. For (0,2) the primitive is 0.75 u - 0.25 u^3, and with u^3 = 0.6
  // P_1 + 0.4 P_3 this gives 0.75 - 0.15 = 0.6 and -0.1. The flags mark the weights held in single
  // precision.
  struct Weights {
    Pair p;
    double w[7];
    bool single[7];
  };
  const Weights table[] = {
      {{0, 2}, {0.6, 0, -0.1}, {true, false, true}},
      {{0, 4}, {0.75, 0, -1.0 / 3, 0, 1.0 / 12}, {}},
      {{0, 6}, {0.75, 0, -7.0 / 16, 0, 27.0 / 104, 0, -15.0 / 208}, {false, false, false, false, true, false, true}},
      {{1, 3}, {0, -5.0 / 7, 0, 3.0 / 14}, {}},
      {{1, 5}, {0, -1.25, 0, 12.0 / 11, 0, -15.0 / 44}, {}},
      {{2, 4}, {-1.5, 0, 7.0 / 3, 0, -5.0 / 6}, {}},
      {{2, 6}, {-1.5, 0, 5.25, 0, -75.0 / 13, 0, 105.0 / 52}, {false, false, false, false, true, false, true}},
      {{3, 5}, {0, 7.5, 0, -135.0 / 11, 0, 105.0 / 22}, {false, false, false, true, false, true}},
      {{4, 6}, {0, 0, -52.5, 0, 1155.0 / 13, 0, -945.0 / 26}, {false, false, false, false, true, false, true}},
  };
  double cb[7] = {0, 0, 0, 0, 0, 0, 0};
  double legtab[49];
  for (const Weights& t : table) {
    for (int k = 1; k <= t.p.korder + 1; ++k) {
      double mom[7] = {0, 0, 0, 0, 0, 0, 0};
      // The estimate is linear in the moments, so a unit vector reads out one weight at a time.
      mom[k - 1] = 1.0;
      double estx = 0.0;
      int tabset = 0;
      momestimate(mom, t.p.nue, t.p.korder, 0, estx, cb, tabset, legtab);
      // A zero weight has tolerance 0 and must come out exactly zero.
      const double tol = t.single[k - 1] ? 1e-6 * std::fabs(t.w[k - 1]) : 4e-16 * std::fabs(t.w[k - 1]);
      EXPECT_NEAR(estx, t.w[k - 1], tol) << t.p.nue << "," << t.p.korder << " k " << k;
    }
  }
}

TEST(MomEstimate, BoundaryCallFillsTheTableOfSinglePrecisionFractions) {
  // The fraction num / den is the coefficient of P_j in the expansion of u^m, for example u^2 =
  // 2/3 P_2 + 1/3. The constant parts are not listed, as they cancel in differences.
  struct Entry {
    int j, m, num, den;
  };
  const Entry entries[] = {{2, 2, 2, 3},   {1, 3, 3, 5},   {3, 3, 2, 5},    {2, 4, 4, 7},
                           {4, 4, 8, 35},  {1, 5, 3, 7},   {3, 5, 4, 9},    {5, 5, 8, 63},
                           {2, 6, 10, 21}, {4, 6, 24, 77}, {6, 6, 16, 231}, {1, 7, 1, 3},
                           {3, 7, 14, 33}, {5, 7, 8, 39},  {7, 7, 16, 429}};
  const double mom[7] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
  const double cb[7] = {1, 1, 1, 1, 1, 1, 1};
  double legtab[49];
  std::fill(legtab, legtab + 49, -7.0);

  // An interior call never touches the flag or the table.
  int tabset = 0;
  double estx = 0.0;
  momestimate(mom, 0, 6, 0, estx, cb, tabset, legtab);
  EXPECT_EQ(tabset, 0);
  for (double v : legtab) EXPECT_EQ(v, -7.0);

  momestimate(mom, 0, 6, 1, estx, cb, tabset, legtab);
  EXPECT_EQ(tabset, 1);
  for (const Entry& e : entries) {
    // Rounding to float and widening again gives the stored value bit for bit; comparing with the
    // double quotient would fail.
    const double single = static_cast<float>(static_cast<double>(e.num) / e.den);
    EXPECT_EQ(legtab[(e.j - 1) * 7 + (e.m - 1)], single) << e.j << "," << e.m;
  }

  // Later boundary calls use the table as it stands.
  legtab[(2 - 1) * 7 + (2 - 1)] = 0.0;
  // The altered entry survives because tabset is already 1. The flag vouches for the table, so a
  // caller must pass both on together and set the flag only over a filled table.
  momestimate(mom, 0, 6, -1, estx, cb, tabset, legtab);
  EXPECT_EQ(legtab[(2 - 1) * 7 + (2 - 1)], 0.0);
}

TEST(MomEstimate, BoundaryCallWithTheInteriorPrimitiveAtRatioOne) {
  const double mom[7] = {2, 0, 2, 0, 0, 0, 0};
  double cb[7];
  coefboundary(0, 2, 1.0, 1, cb);
  ASSERT_EQ(cb[0], 0.75);
  ASSERT_EQ(cb[2], -0.25);
  // Three moments read only legtab(2,2), (1,3) and (3,3): poison the rest.
  double legtab[49];
  // NaN survives even multiplication by a zero coefficient, so a read of any other entry would
  // show in the estimate. That is also why (2,2) needs a number although cb[1] is 0.
  std::fill(legtab, legtab + 49, std::nan(""));
  legtab[(2 - 1) * 7 + 1] = 0.6666666865348816;
  legtab[(1 - 1) * 7 + 2] = 0.6000000238418579;
  legtab[(3 - 1) * 7 + 2] = 0.4000000059604645;
  int tabset = 1;
  double estx = 0.0;
  momestimate(mom, 0, 2, 1, estx, cb, tabset, legtab);
  // The weights are 0.75 - 0.25 * 0.6000000238418579 and -0.25 * 0.4000000059604645; twice their
  // sum is this value, short of 1 by the rounding of the table.
  EXPECT_EQ(estx, 0.9999999850988388);
}

TEST(MomEstimate, InteriorCallWithUnsupportedPairLeavesEstimate) {
  const double mom[7] = {2, 0, 2, 0, 2, 0, 2};
  double cb[7] = {0, 0, 0, 0, 0, 0, 0};
  double legtab[49];
  int tabset = 0;
  double estx = 42.0;
  // For this pair nothing is written to estx, not even a zero, so the caller's earlier value
  // remains. This differs from coefinner, which returns zeros for unsupported pairs.
  momestimate(mom, 0, 3, 0, estx, cb, tabset, legtab);
  EXPECT_EQ(estx, 42.0);
}

}  // namespace
