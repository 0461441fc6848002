// Kernel estimate at a window centre from the Legendre moments of the window.
#include "smoother/moments.h"

namespace {

inline constexpr int li(int j, int m) { return (j - 1) * kMaxTerms + (m - 1); }

// Coefficients of P_j in the Legendre expansion of u^m, for j <= m, m - j
// even, 2 <= m <= kMaxTerms, each the exact fraction rounded once; the
// other entries are never read.
struct PowerExpansions {
  double v[kMaxTerms * kMaxTerms] = {};
  constexpr PowerExpansions() {
    v[li(2, 2)] = 2.0 / 3.0;
    v[li(1, 3)] = 3.0 / 5.0;
    v[li(3, 3)] = 2.0 / 5.0;
    v[li(2, 4)] = 4.0 / 7.0;
    v[li(4, 4)] = 8.0 / 35.0;
    v[li(1, 5)] = 3.0 / 7.0;
    v[li(3, 5)] = 4.0 / 9.0;
    v[li(5, 5)] = 8.0 / 63.0;
    v[li(2, 6)] = 10.0 / 21.0;
    v[li(4, 6)] = 24.0 / 77.0;
    v[li(6, 6)] = 16.0 / 231.0;
    v[li(1, 7)] = 1.0 / 3.0;
    v[li(3, 7)] = 14.0 / 33.0;
    v[li(5, 7)] = 8.0 / 39.0;
    v[li(7, 7)] = 16.0 / 429.0;
    v[li(2, 8)] = 40.0 / 99.0;
    v[li(4, 8)] = 48.0 / 143.0;
    v[li(6, 8)] = 64.0 / 495.0;
    v[li(8, 8)] = 128.0 / 6435.0;
    v[li(1, 9)] = 3.0 / 11.0;
    v[li(3, 9)] = 56.0 / 143.0;
    v[li(5, 9)] = 16.0 / 65.0;
    v[li(7, 9)] = 192.0 / 2431.0;
    v[li(9, 9)] = 128.0 / 12155.0;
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
