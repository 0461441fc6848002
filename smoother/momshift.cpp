// Carries a Legendre moment vector to a shifted and rescaled window.
#include "smoother/moments.h"

namespace {

// Row-major positions in the 7 x 6 shift table and the 7 x 7 scale table.
inline int ai(const int k, const int m) { return (k - 1) * 6 + (m - 1); }
inline int bi(const int k, const int m) { return (k - 1) * 7 + (m - 1); }

// Rows 2..kp1 of the coefficients of P_m(u) in P_k(u + d).
void fillshift(const double d, const int kp1, double* a) {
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
}

// The nonzero coefficients of P_m(u) in P_k(r * u), k = 1..kp1.
void fillscale(const double r, const int kp1, double* b) {
  b[bi(1, 1)] = r;
  for (int i = 2; i <= kp1; ++i) b[bi(i, i)] = b[bi(i - 1, i - 1)] * r;
  double w = r * r - 1.0;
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
}

}  // namespace

void momshift(Moments& mom, int kp1, double d, double r, ShiftTable& shift) {
  double* a = shift.a;
  if (d != shift.last || shift.last == 0.0) {
    shift.last = d;
    fillshift(d, kp1, a);
  }

  if (r == 1.0) {
    // Shift only. Rows fall, so every mom[m] on the right is still old.
    for (int k = kp1; k >= 2; --k) {
      double acc = mom[k - 1];
      for (int m = 1; m <= k - 1; ++m) acc = acc + a[ai(k, m)] * mom[m - 1];
      mom[k - 1] = acc;
    }
    return;
  }

  // Shift and rescale: new mom(k) = sum over m of (A * B)(k, m) * mom(m).
  // Only entries (p, m) with p - m even are read, and fillscale sets every
  // one of them up to kp1; the others stay unset.
  double b[49];
  fillscale(r, kp1, b);
  for (int k = kp1; k >= 2; --k) {
    double total = 0.0;
    for (int m = 1; m <= k; ++m) {
      double g = 0.0;
      for (int p = m; p <= k - 1; p += 2) g = g + b[bi(p, m)] * a[ai(k, p)];
      if ((k - m) % 2 == 0) g = g + b[bi(k, m)];
      total = total + g * mom[m - 1];
    }
    mom[k - 1] = total;
  }
  mom[0] = mom[0] * r;
}
