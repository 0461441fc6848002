// Legendre moments of the design cells in a kernel window.
//
// Accumulation of one cell, carrying the vector to a shifted and rescaled
// window, and the kernel estimate formed from a moment vector.
//
// A window is a centre x and a scale hh > 0; a position s has the scaled
// coordinate u(s) = (x - s) / hh (u = 1 at x - hh, u = -1 at x + hh). For a
// cell part [s1, s2] carrying the value y, moment k (k = 1..kp1) receives
// y * (P_k(u(s1)) - P_k(u(s2))), P_k the Legendre polynomial of degree k.
//
// Storage, 0-based, entries beyond kp1 neither written nor read:
//  - mom, rec1, rec2, cbound: 7 doubles; element [k - 1] holds entry k.
//  - shift table A, 7 rows x 6 columns, row-major: A[(k - 1) * 6 + (m - 1)]
//    is the coefficient of P_m(u) in P_k(u + d), for 2 <= k <= kp1 and
//    1 <= m < k (the diagonal 1 is implied).
//  - scale table B, 7 x 7, row-major: B[(k - 1) * 7 + (m - 1)] is the
//    coefficient of P_m(u) in P_k(r * u), only for m <= k, k - m even.
//  - legtab, 7 x 7, row-major: legtab[(j - 1) * 7 + (m - 1)] is the
//    coefficient of P_j in u^m, only for j <= m, 2 <= m <= 7, m - j even.
// kp1 = korder + 1 must lie in 3..7. Nothing here allocates or reports.
#pragma once

// P_1(u)..P_kp1(u) into p[0..kp1-1]: P_1 = u, P_2 = 1.5 u^2 - 0.5, then
// P_k = rec1[k-1] * u * P_(k-1) + rec2[k-1] * P_(k-2) for k = 3..kp1.
void legendrevalues(const double& u, const double* rec1, const double* rec2,
                    const int& kp1, double* p);

// Adds (sign == 1) or removes (any other sign) the cell part [s1, s2] with
// value y, taken in the window (x, hh), to or from mom[0..kp1-1]. Reads
// rec1[k-1] = (2k-1)/k and rec2[k-1] = -(k-1)/k for k = 3..kp1. s1 == s2
// leaves mom unchanged.
void momupdate(double* mom, const double* rec1, const double* rec2,
               const int& kp1, const double& y, const double& s1,
               const double& s2, const double& x, const double& hh,
               const int& sign);

// Re-expresses mom[0..kp1-1] from an old window (x, hh) in a new window
// (x', hh'), where d = (x' - x) / hh' and r = hh / hh'. Refills rows 2..kp1
// of a when d != dlast or dlast == 0, and then sets dlast = d; otherwise a
// is used as it stands (the caller sets dlast = 0 at the start of a run).
// For 0.99989998340606689453125 <= r <= 1.00010001659393310546875 the
// scale change is ignored and only the shift is applied; otherwise b is
// refilled and the vector is shifted and rescaled.
void momshift(double* mom, double* b, const int& kp1, const double& d,
              double& dlast, const double& r, double* a);

// Kernel estimate at the window centre from mom[0..korder] (kp1 = korder+1
// entries), in units of the scaled axis (the caller divides by hh^nue).
// ibound == 0: the interior kernel of (nue, korder); an unsupported pair
// leaves estx unchanged (nue 3 and 4 ignore korder). ibound != 0: the
// boundary kernel whose primitive has power coefficients cbound[0..korder];
// the first such call with tabset == 0 fills legtab and sets tabset = 1,
// interior calls never touch tabset or legtab.
void momestimate(const double* mom, const int& nue, const int& korder,
                 const int& ibound, double& estx, const double* cbound,
                 int& tabset, double* legtab);
