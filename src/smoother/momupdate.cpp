// Adds or removes one cell's contribution to the Legendre moments of a window.
#include "smoother/moments.h"

// Writes p[0] and p[1] whatever kp1_ is, so p needs room for two values even when kp1_ is 1.
void Legendre::values(double u, double* p) const {
  p[0] = u;
  p[1] = 1.5 * (u * u) - 0.5;
  for (int j = 3; j <= kp1_; ++j) {
    p[j - 1] = kLegRec.rec1[j - 1] * u * p[j - 2] + kLegRec.rec2[j - 1] * p[j - 3];
  }
}

void momupdate(Moments& mom, const Legendre& leg, const CellPart& c, const Frame& f,
               Sign sign) {
  const double inv = 1.0 / f.hh;
  double p1[kMaxTerms];
  double p2[kMaxTerms];
  // With x = 5, hh = 2 and the part [4, 5], u is 0.5 and 0, so moment 1 changes by 0.5 y and
  // moment 2 by 0.375 y.
  leg.values((f.x - c.s1) * inv, p1);
  leg.values((f.x - c.s2) * inv, p2);
  const int kp1 = leg.count();
  if (sign == Sign::Add) {
    for (int j = 0; j < kp1; ++j) mom[j] = mom[j] + (p1[j] - p2[j]) * c.y;
  } else {
    // Swapped operands give the exact negative of the increment Add forms in the same frame.
    for (int j = 0; j < kp1; ++j) mom[j] = mom[j] + (p2[j] - p1[j]) * c.y;
  }
}
