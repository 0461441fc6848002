// Kernel estimate at a window centre from the Legendre moments of the window.
#include "smoother/moments.h"

namespace {

inline constexpr int li(int j, int m) { return (j - 1) * 7 + (m - 1); }

// Coefficients of P_j in the Legendre expansion of u^m, for j <= m, m - j
// even, 2 <= m <= 7, each stored as the single-precision value nearest to
// the exact fraction (noted beside it); the other entries are never read.
struct PowerExpansions {
  double v[49] = {};
  constexpr PowerExpansions() {
    v[li(2, 2)] = 0.6666666865348816;   // 2/3
    v[li(1, 3)] = 0.6000000238418579;   // 3/5
    v[li(3, 3)] = 0.4000000059604645;   // 2/5
    v[li(2, 4)] = 0.5714285969734192;   // 4/7
    v[li(4, 4)] = 0.22857142984867096;  // 8/35
    v[li(1, 5)] = 0.4285714328289032;   // 3/7
    v[li(3, 5)] = 0.4444444477558136;   // 4/9
    v[li(5, 5)] = 0.1269841343164444;   // 8/63
    v[li(2, 6)] = 0.4761904776096344;   // 10/21
    v[li(4, 6)] = 0.31168830394744873;  // 24/77
    v[li(6, 6)] = 0.06926406919956207;  // 16/231
    v[li(1, 7)] = 0.3333333432674408;   // 1/3
    v[li(3, 7)] = 0.42424243688583374;  // 14/33
    v[li(5, 7)] = 0.20512820780277252;  // 8/39
    v[li(7, 7)] = 0.03729603812098503;  // 16/429
  }
};

constexpr PowerExpansions kLegtab;

}  // namespace

void momestimate(const Moments& mom, const Kernel& k, const Primitive* boundary,
                 double& estx) {
  if (!boundary) {
    interior_from_moments(k, mom.data(), estx);
    return;
  }
  // Power moments M(m) = sum_j legtab(j, m) mom(j), weighted by the
  // boundary primitive's power coefficients.
  const double* legtab = kLegtab.v;
  const Primitive& cb = *boundary;
  const int kp1 = k.korder + 1;
  double e = mom[0] * cb[0] + legtab[li(2, 2)] * mom[1] * cb[1];
  for (int m = 3; m <= kp1; ++m) {
    double pm = legtab[li(m, m)] * mom[m - 1];
    for (int j = m - 2; j >= 1; j -= 2) pm = pm + legtab[li(j, m)] * mom[j - 1];
    e = e + pm * cb[m - 1];
  }
  estx = e;
}
