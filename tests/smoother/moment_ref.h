// Reference values for the moment tests: closed-form Legendre polynomials
// and moment vectors summed from them in long double.
#pragma once

#include <vector>

namespace momref {

// Legendre polynomial of degree k (1..9) at u.
inline long double legendre(int k, long double u) {
  const long double u2 = u * u;
  switch (k) {
    case 1: return u;
    case 2: return (3 * u2 - 1) / 2;
    case 3: return (5 * u2 - 3) * u / 2;
    case 4: return ((35 * u2 - 30) * u2 + 3) / 8;
    case 5: return ((63 * u2 - 70) * u2 + 15) * u / 8;
    case 6: return (((231 * u2 - 315) * u2 + 105) * u2 - 5) / 16;
    case 7: return (((429 * u2 - 693) * u2 + 315) * u2 - 35) * u / 16;
    case 8: return ((((6435 * u2 - 12012) * u2 + 6930) * u2 - 1260) * u2 + 35) / 128;
    case 9: return ((((12155 * u2 - 25740) * u2 + 18018) * u2 - 4620) * u2 + 315) * u / 128;
  }
  return 0;
}

// Adds y * (P_k(u(s1)) - P_k(u(s2))), u(s) = (x - s) / hh, to m[0..kp1-1].
inline void addpart(std::vector<long double>& m, long double y, long double s1,
                    long double s2, long double x, long double hh, int kp1) {
  const long double u1 = (x - s1) / hh;
  const long double u2 = (x - s2) / hh;
  for (int k = 1; k <= kp1; ++k) m[k - 1] += y * (legendre(k, u1) - legendre(k, u2));
}

}  // namespace momref

namespace momref {

// Legendre coefficients of the interior primitive of (nue, korder), exact
// fractions: w[k - 1] multiplies moment k. All zero for other pairs.
inline void interiorweights(int nue, int korder, long double* w) {
  for (int k = 0; k < 9; ++k) w[k] = 0;
  const long double L = 1;
  if (nue == 0 && korder == 2) { w[0] = 3 * L / 5; w[2] = -L / 10; }
  if (nue == 0 && korder == 4) { w[0] = 3 * L / 4; w[2] = -L / 3; w[4] = L / 12; }
  if (nue == 0 && korder == 6) { w[0] = 3 * L / 4; w[2] = -7 * L / 16; w[4] = 27 * L / 104; w[6] = -15 * L / 208; }
  if (nue == 1 && korder == 3) { w[1] = -5 * L / 7; w[3] = 3 * L / 14; }
  if (nue == 1 && korder == 5) { w[1] = -5 * L / 4; w[3] = 12 * L / 11; w[5] = -15 * L / 44; }
  if (nue == 2 && korder == 4) { w[0] = -3 * L / 2; w[2] = 7 * L / 3; w[4] = -5 * L / 6; }
  if (nue == 2 && korder == 6) { w[0] = -3 * L / 2; w[2] = 21 * L / 4; w[4] = -75 * L / 13; w[6] = 105 * L / 52; }
  if (nue == 3 && korder == 5) { w[1] = 15 * L / 2; w[3] = -135 * L / 11; w[5] = 105 * L / 22; }
  if (nue == 4 && korder == 6) { w[2] = -105 * L / 2; w[4] = 1155 * L / 13; w[6] = -945 * L / 26; }
  if (nue == 5 && korder == 7) { w[3] = 945 * L / 2; w[5] = -819 * L; w[7] = 693 * L / 2; }
  if (nue == 6 && korder == 8) { w[4] = -10395 * L / 2; w[6] = 155925 * L / 17; w[8] = -135135 * L / 34; }
}

// Coefficient of P_j in the Legendre expansion of u^m (1 <= j, m <= 9), exact.
inline long double powercoef(int j, int m) {
  if (j > m || (m - j) % 2 != 0) return 0;
  const long double L = 1;
  static const long double t[9][9] = {
      {1, 0, 3 * L / 5, 0, 3 * L / 7, 0, L / 3, 0, 3 * L / 11},
      {0, 2 * L / 3, 0, 4 * L / 7, 0, 10 * L / 21, 0, 40 * L / 99, 0},
      {0, 0, 2 * L / 5, 0, 4 * L / 9, 0, 14 * L / 33, 0, 56 * L / 143},
      {0, 0, 0, 8 * L / 35, 0, 24 * L / 77, 0, 48 * L / 143, 0},
      {0, 0, 0, 0, 8 * L / 63, 0, 8 * L / 39, 0, 16 * L / 65},
      {0, 0, 0, 0, 0, 16 * L / 231, 0, 64 * L / 495, 0},
      {0, 0, 0, 0, 0, 0, 16 * L / 429, 0, 192 * L / 2431},
      {0, 0, 0, 0, 0, 0, 0, 128 * L / 6435, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 128 * L / 12155}};
  return t[j - 1][m - 1];
}

}  // namespace momref
