// Legendre moments of the design cells in a kernel window: the Legendre
// recursion, accumulation of one cell part, sums kept with their rounding
// residue, carrying the vector to a shifted and rescaled window, and the
// kernel estimate formed from a moment vector.
//
// A window frame is a centre x and a scale hh > 0; a position s has the
// scaled coordinate u(s) = (x - s) / hh (u = 1 at x - hh, u = -1 at x + hh).
// For a cell part [s1, s2] carrying the value y, moment j (j = 1..kp1,
// kp1 = korder + 1 <= kMaxTerms) receives y (P_j(u(s1)) - P_j(u(s2))), P_j the
// Legendre polynomial of degree j; element [j - 1] of a vector holds moment
// j, entries beyond kp1 are neither written nor read. Nothing here
// allocates or reports.
#pragma once

#include <array>

#include "smoother/kernel.h"
#include "smoother/unroll.h"

using Moments = std::array<double, kMaxTerms>;

// Window centre and scale.
struct Frame {
  double x = 0.0;
  double hh = 1.0;
};

// The constants of the Legendre recursion P_j = rec1[j-1] u P_(j-1) +
// rec2[j-1] P_(j-2) for j = 3..kMaxTerms: (2j - 1) / j and -(j - 1) / j,
// each an integer quotient formed in floating point.
struct LegendreRecursion {
  double rec1[kMaxTerms] = {};
  double rec2[kMaxTerms] = {};
  constexpr LegendreRecursion() {
    for (int j = 3; j <= kMaxTerms; ++j) {
      rec1[j - 1] = static_cast<double>(2 * j - 1) / static_cast<double>(j);
      rec2[j - 1] = -(static_cast<double>(j - 1) / static_cast<double>(j));
    }
  }
};
inline constexpr LegendreRecursion kLegRec{};

// P_1(u)..P_KP1(u) into p[0..KP1-1] (3 <= KP1 <= kMaxTerms): P_1 = u, P_2 = 1.5 u^2
// - 0.5 and the recursion above, the operations in that order, so every
// value is bit for bit that of Legendre::values.
template <int KP1>
inline void legendre_values(double u, double* p) {
  static_assert(KP1 >= 3 && KP1 <= kMaxTerms, "three to kMaxTerms moments");
  p[0] = u;
  p[1] = 1.5 * (u * u) - 0.5;
  GM_UNROLL_MOMENTS
  for (int j = 3; j <= KP1; ++j) {
    p[j - 1] = kLegRec.rec1[j - 1] * u * p[j - 2] + kLegRec.rec2[j - 1] * p[j - 3];
  }
}

// The Legendre recursion for a number kp1 of polynomials chosen at run
// time, with the same constants and operations as legendre_values.
class Legendre {
 public:
  explicit Legendre(int kp1) : kp1_(kp1) {}
  int count() const { return kp1_; }
  // P_1(u)..P_kp1(u) into p[0..kp1-1].
  void values(double u, double* p) const;

 private:
  int kp1_;
};

// A cell part [s1, s2] (s1 <= s2) carrying the value y.
struct CellPart {
  double s1 = 0.0;
  double s2 = 0.0;
  double y = 0.0;
};

enum class Sign { Add, Remove };

// Adds or removes the contribution of c, taken in frame f, to mom. A part
// of zero width leaves mom unchanged.
void momupdate(Moments& mom, const Legendre& leg, const CellPart& c, const Frame& f,
               Sign sign);

// The coefficients of P_m(u) in P_k(u + d) for 2 <= k <= kp1, 1 <= m < k
// (row-major kMaxTerms x (kMaxTerms - 1), the diagonal 1 implied), kept for
// the shift d they were last filled for; a run starts with last = 0, so its
// first use fills them.
// The table is left unset until then: a shift reads only the entries it
// fills, and a table made for every point must not cost a fill of zeros.
struct ShiftTable {
  double a[kMaxTerms * (kMaxTerms - 1)];
  double last = 0.0;
};

// Re-expresses mom from an old frame (x, hh) in a new frame (x', hh'), with
// d = (x' - x) / hh' and r = hh / hh'. Refills the shift table when d
// differs from its last shift or that is 0. For r = 1 only the shift is
// applied.
void momshift(Moments& mom, int kp1, double d, double r, ShiftTable& shift);

// A moment vector kept with its rounding residue: moment j is hi[j - 1] +
// lo[j - 1], lo holding what the additions into hi have rounded off. Small
// increments added to large moments round by up to half a unit of the
// moment each time, and when moments and increments change little from one
// addition to the next those errors do not cancel; kept in lo they cost
// nothing but the rounding of lo itself, and adding a vector and then
// taking it off again restores the moments but for that rounding.
struct CarriedMoments {
  Moments hi{};
  Moments lo{};
};

// hi + lo of each moment, rounded once; moments 1..KP1 (the others 0).
template <int KP1 = kMaxTerms>
inline Moments combined(const CarriedMoments& c) {
  Moments m{};
  GM_UNROLL_MOMENTS
  for (int j = 0; j < KP1; ++j) m[j] = c.hi[j] + c.lo[j];
  return m;
}

// Sets moments 1..KP1 of c to 0 (a fresh sum; the others are not read).
template <int KP1>
inline void clear(CarriedMoments& c) {
  GM_UNROLL_MOMENTS
  for (int j = 0; j < KP1; ++j) c.hi[j] = c.lo[j] = 0.0;
}

// Adds add[0..KP1-1] to the moments of c: each hi[j] receives add[j] and
// the rounding error of that addition, formed exactly (Knuth's two-sum), goes
// into lo[j].
template <int KP1>
inline void momjoin(CarriedMoments& c, const double* add) {
  GM_UNROLL_MOMENTS
  for (int j = 0; j < KP1; ++j) {
    const double a = c.hi[j];
    const double b = add[j];
    const double sum = a + b;
    const double bb = sum - a;
    c.lo[j] = c.lo[j] + ((a - (sum - bb)) + (b - bb));
    c.hi[j] = sum;
  }
}

// Kernel estimate at the frame centre from mom[0..korder], in units of the
// scaled axis (the caller divides by hh^nue): the interior kernel of k when
// boundary is null, otherwise the boundary kernel with that primitive (power
// coefficients, turned into Legendre weights through the expansions of
// powers). For an unsupported pair
// the interior estimate leaves estx alone.
void momestimate(const Moments& mom, const Kernel& k, const Primitive* boundary,
                 double& estx);
