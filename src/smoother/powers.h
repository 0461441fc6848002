// Integer powers by repeated squaring, as the derivative scaling uses them:
// x^1 = x, x^2 = x x, x^3 = x (x x), x^4 = (x x)(x x).
#pragma once

// x raised to the integer power k >= 0 (x^0 = 1): the squares of x are
// formed in turn and multiplied in for every set bit of k, lowest first.
inline double powi(double x, int k) {
  double p = 1.0;
  for (unsigned u = static_cast<unsigned>(k); u != 0;) {
    if (u & 1u) p *= x;
    u >>= 1;
    if (u != 0) x *= x;
  }
  return p;
}
