// Coefficients of the primitives of the interior and boundary kernels.
//
// A coefficient vector holds the primitive Phi(u) = coef[0] u + ... +
// coef[6] u^7 of a polynomial kernel K = Phi' of degree korder. The
// boundary kernels are rational in the boundary ratio q: for each pair a
// common factor +-1 / (1 + q)^p times a polynomial entry per power. Each
// entry is evaluated in the factored form in which it is tabulated: a
// constant, the factor (1 - q)^2 where present, and a polynomial in q (or
// its square) by Horner's scheme. Keeping (1 - q)^2 as a factor keeps those
// entries accurate near q = 1, where they vanish.
#include "smoother/smoother.h"

#include <initializer_list>

namespace {

// Key of the pair (nue, korder), or -1 when either lies outside 0..9 (so
// that distinct pairs never share a key).
int pairkey(const int& nue, const int& korder) {
  if (nue < 0 || nue > 9 || korder < 0 || korder > 9) return -1;
  return 10 * nue + korder;
}

// c[0] + c[1] q + c[2] q^2 + ... by Horner's scheme; c is not empty.
double poly(const double& q, std::initializer_list<double> c) {
  const double* p = c.end() - 1;
  double r = *p;
  while (p != c.begin()) r = r * q + *--p;
  return r;
}

double sq(const double& x) { return x * x; }

}  // namespace

void coefinner(const int& nue, const int& korder, double* coef) {
  for (int k = 0; k < 7; ++k) coef[k] = 0.0;
  switch (pairkey(nue, korder)) {
    case 2:  // (0, 2)
      coef[0] = 0.75;
      coef[2] = -0.25;
      break;
    case 4:  // (0, 4)
      coef[0] = 1.40625;
      coef[2] = -1.5625;
      coef[4] = 0.65625;
      break;
    case 6:  // (0, 6)
      coef[0] = 2.05078125;
      coef[2] = -4.78515625;
      coef[4] = 5.16796875;
      coef[6] = -1.93359375;
      break;
    case 13:  // (1, 3)
      coef[1] = -1.875;
      coef[3] = 0.9375;
      break;
    case 15:  // (1, 5)
      coef[1] = -8.203125;
      coef[3] = 11.484375;
      coef[5] = -4.921875;
      break;
    case 24:  // (2, 4)
      coef[0] = -6.5625;
      coef[2] = 13.125;
      coef[4] = -6.5625;
      break;
    case 26:  // (2, 6)
      coef[0] = -24.609375;
      coef[2] = 103.359375;
      coef[4] = -132.890625;
      coef[6] = 54.140625;
      break;
    case 35:  // (3, 5)
      coef[1] = 88.59375;
      coef[3] = -147.65625;
      coef[5] = 68.90625;
      break;
    case 46:  // (4, 6)
      coef[0] = 324.84375;
      coef[2] = -1624.21875;
      coef[4] = 2273.90625;
      coef[6] = -974.53125;
      break;
    default:
      break;
  }
}

void coefboundary(const int& nue, const int& korder, const double& q,
                  const int& iside, double* coef) {
  // At q = 1 both boundary kernels are the interior kernel. The general
  // evaluation below reaches the interior values there too, but its
  // vanishing entries may come out as -0 and mirroring would negate the
  // zeros; returning the interior vector makes the two identical bit for
  // bit. The interior vector is its own mirror image.
  if (q == 1.0) {
    coefinner(nue, korder, coef);
    return;
  }

  for (int k = 0; k < 7; ++k) coef[k] = 0.0;
  const double d2 = (1.0 - q) * (1.0 - q);
  double sign = 1.0;  // sign of the common factor
  int power = 0;      // common factor is sign / (1 + q)^power

  // Left-boundary entries (support [-1, q]), before the common factor.
  switch (pairkey(nue, korder)) {
    case 2:  // (0, 2)
      power = 4;
      coef[0] = 6.0 * poly(q, {1, -2, 3});
      coef[1] = 9.0 * d2;
      coef[2] = 4.0 * poly(q, {1, -2});
      break;
    case 4:  // (0, 4)
      power = 8;
      coef[0] = 20.0 * poly(q, {1, -12, 78, -164, 165, -60, 10});
      coef[1] = 100.0 * d2 * sq(poly(q, {1, -5, 1}));
      coef[2] = 200.0 * poly(q, {1, -12, 33, -36, 14, -2});
      coef[3] = 175.0 * d2 * poly(q, {1, -10, 3});
      coef[4] = 56.0 * poly(q, {1, -12, 18, -4});
      break;
    case 6:  // (0, 6)
      power = 12;
      coef[0] = 42.0 * poly(q, {1, -30, 465, -3000, 10050, -17772, 17430,
                                -9240, 2625, -350, 21});
      coef[1] = 441.0 * d2 * sq(poly(q, {1, -14, 36, -14, 1}));
      coef[2] = 1960.0 * poly(q, {1, -30, 255, -984, 1902, -1956, 1065, -300,
                                  39, -2});
      coef[3] = 4410.0 * d2 * poly(q, {1, -28, 156, -308, 188, -42, 3});
      coef[4] = 5292.0 * poly(q, {1, -30, 185, -440, 485, -250, 57, -4});
      coef[5] = 3234.0 * d2 * poly(q, {1, -28, 108, -56, 5});
      coef[6] = 792.0 * poly(q, {1, -30, 150, -200, 75, -6});
      break;
    case 13:  // (1, 3)
      sign = -1.0;
      power = 6;
      coef[0] = 60.0 * d2 * poly(q, {1, -4});
      coef[1] = 120.0 * poly(q, {2, -6, 6, -1});
      coef[2] = 300.0 * d2;
      coef[3] = poly(q, {120, -180});
      break;
    case 15:  // (1, 5)
      sign = -1.0;
      power = 10;
      coef[0] = 420.0 * d2 * poly(q, {1, -18, 98, -176, 75, -10});
      coef[1] = 2100.0 * poly(q, {2, -25, 120, -245, 238, -105, 20, -1});
      coef[2] = 14700.0 * d2 * sq(poly(q, {1, -4, 1}));
      coef[3] = 5880.0 * poly(q, {4, -35, 90, -95, 40, -6});
      coef[4] = 17640.0 * d2 * poly(q, {1, -6, 2});
      coef[5] = 2520.0 * poly(q, {2, -15, 20, -5});
      break;
    case 24:  // (2, 4)
      power = 8;
      coef[0] = 840.0 * poly(q, {1, -12, 28, -24, 5});
      coef[1] = 2100.0 * d2 * poly(q, {3, -10, 1});
      coef[2] = 1680.0 * poly(q, {9, -28, 27, -6});
      coef[3] = 14700.0 * d2;
      coef[4] = poly(q, {5040, -6720});
      break;
    case 26:  // (2, 6)
      power = 12;
      coef[0] = 5040.0 * poly(q, {2, -60, 489, -1786, 3195, -2952, 1365, -294,
                                  21});
      coef[1] = 52920.0 * d2 * poly(q, {3, -42, 188, -308, 156, -28, 1});
      coef[2] = 141120.0 * poly(q, {6, -68, 291, -570, 555, -264, 57, -4});
      coef[3] = 529200.0 * d2 * sq(poly(q, {2, -7, 2}));
      coef[4] = 90720.0 * poly(q, {30, -228, 559, -582, 255, -40});
      coef[5] = 582120.0 * d2 * poly(q, {3, -14, 5});
      coef[6] = 221760.0 * poly(q, {2, -12, 15, -4});
      break;
    case 35:  // (3, 5)
      sign = -1.0;
      power = 10;
      coef[0] = 15120.0 * d2 * poly(q, {1, -18, 38, -6});
      coef[1] = 45360.0 * poly(q, {4, -35, 80, -70, 20, -1});
      coef[2] = 352800.0 * d2 * poly(q, {2, -6, 1});
      coef[3] = 151200.0 * poly(q, {8, -25, 24, -6});
      coef[4] = 952560.0 * d2;
      coef[5] = 70560.0 * poly(q, {4, -5});
      break;
    case 46:  // (4, 6)
      power = 12;
      coef[0] = 332640.0 * poly(q, {1, -30, 171, -340, 285, -90, 7});
      coef[1] = 1164240.0 * d2 * poly(q, {5, -56, 108, -28, 1});
      coef[2] = 6652800.0 * poly(q, {5, -38, 85, -76, 25, -2});
      coef[3] = 17463600.0 * d2 * poly(q, {5, -14, 3});
      coef[4] = 4656960.0 * poly(q, {25, -78, 75, -20});
      coef[5] = 76839840.0 * d2;
      coef[6] = 3991680.0 * poly(q, {5, -6});
      break;
    default:
      return;  // unsupported pair: all zeros on either side
  }

  double onepq = 1.0;
  for (int i = 0; i < power; ++i) onepq *= 1.0 + q;
  const double factor = sign / onepq;
  for (int k = 0; k <= korder; ++k) coef[k] *= factor;

  // Right boundary: the primitive of (-1)^nue K(-u), supported on [-q, 1],
  // negates the powers of the parity of nue.
  if (iside <= 0) {
    const int k0 = (nue == 1 || nue == 3) ? 1 : 2;
    for (int k = k0; k <= korder; k += 2) coef[k - 1] = -coef[k - 1];
  }
}
