// Kernel estimate at a window centre from the Legendre moments of the window.
#include "smoother/moments.h"

namespace {

inline int li(const int j, const int m) { return (j - 1) * 7 + (m - 1); }

// Coefficients of P_j in the Legendre expansion of u^m, each stored as the
// single-precision value nearest to the exact fraction (noted beside it).
void filltable(double* legtab) {
  legtab[li(2, 2)] = 0.6666666865348816;    // 2/3
  legtab[li(1, 3)] = 0.6000000238418579;    // 3/5
  legtab[li(3, 3)] = 0.4000000059604645;    // 2/5
  legtab[li(2, 4)] = 0.5714285969734192;    // 4/7
  legtab[li(4, 4)] = 0.22857142984867096;   // 8/35
  legtab[li(1, 5)] = 0.4285714328289032;    // 3/7
  legtab[li(3, 5)] = 0.4444444477558136;    // 4/9
  legtab[li(5, 5)] = 0.1269841343164444;    // 8/63
  legtab[li(2, 6)] = 0.4761904776096344;    // 10/21
  legtab[li(4, 6)] = 0.31168830394744873;   // 24/77
  legtab[li(6, 6)] = 0.06926406919956207;   // 16/231
  legtab[li(1, 7)] = 0.3333333432674408;    // 1/3
  legtab[li(3, 7)] = 0.42424243688583374;   // 14/33
  legtab[li(5, 7)] = 0.20512820780277252;   // 8/39
  legtab[li(7, 7)] = 0.03729603812098503;   // 16/429
}

}  // namespace

void momestimate(const double* mom, const int& nue, const int& korder,
                 const int& ibound, double& estx, const double* cbound,
                 int& tabset, double* legtab) {
  if (ibound != 0) {
    if (tabset == 0) {
      filltable(legtab);
      tabset = 1;
    }
    // Power moments M(m) = sum_j legtab(j, m) * mom(j), weighted by the
    // boundary primitive's power coefficients.
    const int kp1 = korder + 1;
    double e = mom[0] * cbound[0] + legtab[li(2, 2)] * mom[1] * cbound[1];
    for (int m = 3; m <= kp1; ++m) {
      double pm = legtab[li(m, m)] * mom[m - 1];
      for (int j = m - 2; j >= 1; j -= 2) pm = pm + legtab[li(j, m)] * mom[j - 1];
      e = e + pm * cbound[m - 1];
    }
    estx = e;
    return;
  }

  // Interior kernels: Legendre coefficients of the fixed primitives, with
  // the single-precision constants that the results are tied to.
  const double* c = mom;
  if (nue == 0 && korder == 2) {
    estx = 0.6000000238418579 * c[0] - 0.10000000149011612 * c[2];
  } else if (nue == 0 && korder == 4) {
    estx = (c[4] - 4.0 * c[2] + 9.0 * c[0]) * (1.0 / 12.0);
  } else if (nue == 0 && korder == 6) {
    estx = 0.25961536169052124 * c[4] - 0.07211537659168243 * c[6] -
           0.4375 * c[2] + 0.75 * c[0];
  } else if (nue == 1 && korder == 3) {
    estx = (3.0 * c[3] - 10.0 * c[1]) * (1.0 / 14.0);
  } else if (nue == 1 && korder == 5) {
    estx = (48.0 * c[3] - 15.0 * c[5] - 55.0 * c[1]) * (1.0 / 44.0);
  } else if (nue == 2 && korder == 4) {
    estx = (14.0 * c[2] - 5.0 * c[4] - 9.0 * c[0]) * (1.0 / 6.0);
  } else if (nue == 2 && korder == 6) {
    estx = 2.0192298889160156 * c[6] - 5.769229888916016 * c[4] +
           5.25 * c[2] - 1.5 * c[0];
  } else if (nue == 3) {
    estx = 4.772727012634277 * c[5] - 12.272727012634277 * c[3] + 7.5 * c[1];
  } else if (nue == 4) {
    estx = 88.84615325927734 * c[4] - 36.34614944458008 * c[6] - 52.5 * c[2];
  }
}
