// Adds or removes one cell's contribution to the Legendre moments of a window.
#include "smoother/moments.h"

// Evaluates the polynomials at both scaled ends of the cell part, each degree from the two below
// it, and shifts every moment by their difference times y.
void legendrevalues(const double& u, const double* rec1, const double* rec2,
                    const int& kp1, double* p) {
  p[0] = u;
  p[1] = 1.5 * (u * u) - 0.5;
  for (int k = 3; k <= kp1; ++k) {
    p[k - 1] = rec1[k - 1] * u * p[k - 2] + rec2[k - 1] * p[k - 3];
  }
}

void momupdate(double* mom, const double* rec1, const double* rec2,
               const int& kp1, const double& y, const double& s1,
               const double& s2, const double& x, const double& hh,
               const int& sign) {
  const double inv = 1.0 / hh;
  const double u1 = (x - s1) * inv;
  const double u2 = (x - s2) * inv;
  double p1[7];
  double p2[7];
  legendrevalues(u1, rec1, rec2, kp1, p1);
  legendrevalues(u2, rec1, rec2, kp1, p2);
  // Swapping the operands negates the increment exactly, so removing a cell in the frame it was
  // added in leaves only the rounding of the sums.
  if (sign == 1) {
    for (int k = 0; k < kp1; ++k) mom[k] = mom[k] + (p1[k] - p2[k]) * y;
  } else {
    for (int k = 0; k < kp1; ++k) mom[k] = mom[k] + (p2[k] - p1[k]) * y;
  }
}
