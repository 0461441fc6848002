// Carries a Legendre moment vector to a shifted and rescaled window.
#include "smoother/moments.h"
#include "smoother/unroll.h"

namespace {

// Row-major positions in the shift table (kMaxTerms - 1 columns) and the
// square scale table.
inline int ai(const int k, const int m) { return (k - 1) * (kMaxTerms - 1) + (m - 1); }
inline int bi(const int k, const int m) { return (k - 1) * kMaxTerms + (m - 1); }

// Rows 2..kp1 of the coefficients of P_m(u) in P_k(u + d). The coefficient
// of P_m is a polynomial in d of degree k - m with the parity of k - m and
// no constant term, held as d^((k - m) mod 2) times a polynomial in d^2 by
// Horner's scheme; every constant is a dyadic fraction, exact in double
// (scripts/kernel_table.py prints them).
template <int kp1>
void fillshift(const double d, double* a) {
  const double dd = d * d;
  a[ai(2, 1)] = 3.0 * d;
  if (kp1 >= 3) {
    a[ai(3, 1)] = 7.5 * dd;
    a[ai(3, 2)] = 5.0 * d;
  }
  if (kp1 >= 4) {
    a[ai(4, 1)] = (17.5 * dd + 3.0) * d;
    a[ai(4, 2)] = 17.5 * dd;
    a[ai(4, 3)] = 7.0 * d;
  }
  if (kp1 >= 5) {
    a[ai(5, 1)] = (39.375 * dd + 21.0) * dd;
    a[ai(5, 2)] = (52.5 * dd + 5.0) * d;
    a[ai(5, 3)] = 31.5 * dd;
    a[ai(5, 4)] = 9.0 * d;
  }
  if (kp1 >= 6) {
    a[ai(6, 1)] = ((86.625 * dd + 94.5) * dd + 3.0) * d;
    a[ai(6, 2)] = (144.375 * dd + 45.0) * dd;
    a[ai(6, 3)] = (115.5 * dd + 7.0) * d;
    a[ai(6, 4)] = 49.5 * dd;
    a[ai(6, 5)] = 11.0 * d;
  }
  if (kp1 >= 7) {
    a[ai(7, 1)] = ((187.6875 * dd + 346.5) * dd + 40.5) * dd;
    a[ai(7, 2)] = ((375.375 * dd + 247.5) * dd + 5.0) * d;
    a[ai(7, 3)] = (375.375 * dd + 77.0) * dd;
    a[ai(7, 4)] = (214.5 * dd + 9.0) * d;
    a[ai(7, 5)] = 71.5 * dd;
    a[ai(7, 6)] = 13.0 * d;
  }
  if (kp1 >= 8) {
    a[ai(8, 1)] = (((402.1875 * dd + 1126.125) * dd + 297.0) * dd + 3.0) * d;
    a[ai(8, 2)] = ((938.4375 * dd + 1072.5) * dd + 82.5) * dd;
    a[ai(8, 3)] = ((1126.125 * dd + 500.5) * dd + 7.0) * d;
    a[ai(8, 4)] = (804.375 * dd + 117.0) * dd;
    a[ai(8, 5)] = (357.5 * dd + 11.0) * d;
    a[ai(8, 6)] = 97.5 * dd;
    a[ai(8, 7)] = 15.0 * d;
  }
  if (kp1 >= 9) {
    a[ai(9, 1)] = (((854.6484375 * dd + 3378.375) * dd + 1608.75) * dd + 66.0) * dd;
    a[ai(9, 2)] = (((2279.0625 * dd + 4021.875) * dd + 715.0) * dd + 5.0) * d;
    a[ai(9, 3)] = ((3190.6875 * dd + 2502.5) * dd + 136.5) * dd;
    a[ai(9, 4)] = ((2734.875 * dd + 877.5) * dd + 9.0) * d;
    a[ai(9, 5)] = (1519.375 * dd + 165.0) * dd;
    a[ai(9, 6)] = (552.5 * dd + 13.0) * d;
    a[ai(9, 7)] = 127.5 * dd;
    a[ai(9, 8)] = 17.0 * d;
  }
}

// The nonzero coefficients of P_m(u) in P_k(r * u), k = 1..kp1.
template <int kp1>
void fillscale(const double r, double* b) {
  b[bi(1, 1)] = r;
  GM_UNROLL_MOMENTS
  for (int i = 2; i <= kp1; ++i) b[bi(i, i)] = b[bi(i - 1, i - 1)] * r;
  double w = r * r - 1.0;
  GM_UNROLL_MOMENTS
  for (int i = 1; i <= kp1 - 2; ++i) {
    w = w * r;
    b[bi(i + 2, i)] = (i + 0.5) * w;
  }
  const double rr = b[bi(2, 2)];
  if (kp1 >= 5) b[bi(5, 1)] = ((3.375 * rr - 5.25) * rr + 1.875) * r;
  if (kp1 >= 6) b[bi(6, 2)] = ((6.875 * rr - 11.25) * rr + 4.375) * rr;
  if (kp1 >= 7) {
    b[bi(7, 1)] = (((8.9375 * rr - 18.5625) * rr + 11.8125) * rr - 2.1875) * r;
    b[bi(7, 3)] = ((11.375 * rr - 19.25) * rr + 7.875) * r * rr;
  }
  if (kp1 >= 8) {
    b[bi(8, 2)] = (((20.3125 * rr - 44.6875) * rr + 30.9375) * rr - 6.5625) * rr;
    b[bi(8, 4)] = ((16.875 * rr - 29.25) * rr + 12.375) * rr * rr;
  }
  if (kp1 >= 9) {
    b[bi(9, 1)] = ((((25.8984375 * rr - 67.03125) * rr + 60.328125) * rr - 21.65625) * rr +
                   2.4609375) * r;
    b[bi(9, 3)] = (((37.1875 * rr - 85.3125) * rr + 62.5625) * rr - 14.4375) * r * rr;
    b[bi(9, 5)] = ((23.375 * rr - 41.25) * rr + 17.875) * r * rr * rr;
  }
}

// The carry for a number kp1 of moments fixed at compile time: the loops
// unroll and the moments stay in registers.
template <int kp1>
void shiftfixed(Moments& mom, double d, double r, ShiftTable& shift) {
  double* a = shift.a;
  if (d != shift.last || shift.last == 0.0) {
    shift.last = d;
    fillshift<kp1>(d, a);
  }

  if (r == 1.0) {
    // Shift only. Rows fall, so every mom[m] on the right is still old.
    GM_UNROLL_MOMENTS
    for (int k = kp1; k >= 2; --k) {
      double acc = mom[k - 1];
      GM_UNROLL_MOMENTS
      for (int m = 1; m <= k - 1; ++m) acc = acc + a[ai(k, m)] * mom[m - 1];
      mom[k - 1] = acc;
    }
    return;
  }

  // Shift and rescale: new mom(k) = sum over m of (A * B)(k, m) * mom(m).
  // Only entries (p, m) with p - m even are read, and fillscale sets every
  // one of them up to kp1; the others stay unset.
  double b[kMaxTerms * kMaxTerms];
  fillscale<kp1>(r, b);
  GM_UNROLL_MOMENTS
  for (int k = kp1; k >= 2; --k) {
    double total = 0.0;
    GM_UNROLL_MOMENTS
    for (int m = 1; m <= k; ++m) {
      double g = 0.0;
      GM_UNROLL_MOMENTS
      for (int p = m; p <= k - 1; p += 2) g = g + b[bi(p, m)] * a[ai(k, p)];
      if ((k - m) % 2 == 0) g = g + b[bi(k, m)];
      total = total + g * mom[m - 1];
    }
    mom[k - 1] = total;
  }
  mom[0] = mom[0] * r;
}

}  // namespace

void momshift(Moments& mom, int kp1, double d, double r, ShiftTable& shift) {
  switch (kp1) {
    case 1: shiftfixed<1>(mom, d, r, shift); break;
    case 2: shiftfixed<2>(mom, d, r, shift); break;
    case 3: shiftfixed<3>(mom, d, r, shift); break;
    case 4: shiftfixed<4>(mom, d, r, shift); break;
    case 5: shiftfixed<5>(mom, d, r, shift); break;
    case 6: shiftfixed<6>(mom, d, r, shift); break;
    case 7: shiftfixed<7>(mom, d, r, shift); break;
    case 8: shiftfixed<8>(mom, d, r, shift); break;
    default: shiftfixed<kMaxTerms>(mom, d, r, shift); break;
  }
}
