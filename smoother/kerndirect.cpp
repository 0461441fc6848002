// Direct method: each estimate is the sum of the kernel weights of the cells
// that meet its window, with boundary kernels near the ends of the sequence.
#include <cmath>
#include <limits>

#include "smoother/bounds.h"
#include "smoother/powers.h"
#include "smoother/smoother.h"

namespace {

// The estimate at x from the window that starts at lo with scale hh; jcell is
// the first cell with a part of positive length inside the window. coef is
// the primitive to use, kp1 = korder + 1.
double kernpoint(const double* sseq, const double* obs, const int& n,
                 const double& x, const double& hh, const int& nue,
                 const int& kp1, const int& ibound, const int& jcell,
                 const double& lo, const double* coef) {
  double estx = 0.0;
  // Interior primitives hold only every second power: odd ones for even
  // nue, even ones for odd nue. Boundary primitives use all of them.
  int k0 = 1;
  int kstep = 1;
  if (ibound == 0) {
    k0 = (nue == 1 || nue == 3) ? 2 : 1;
    kstep = 2;
  }
  // w[k-1] = u^k at the lower end of the current cell.
  double w[7] = {1, 1, 1, 1, 1, 1, 1};
  if (ibound > 0) {
    const double z = (x - lo) / hh;
    w[0] = z;
    for (int k = 1; k < kp1; ++k) w[k] = z * w[k - 1];
  }
  for (int jj = jcell; jj <= n; ++jj) {
    double u = (x - sseq[jj]) / hh;
    const bool last = u < -1.0;
    if (last) u = -1.0;
    const double ustep = (kstep == 2) ? u * u : u;
    double uk = u;
    if (k0 == 2) uk = u * u;
    double weight = 0.0;
    for (int k = k0; k <= kp1; k += kstep) {
      weight = weight + coef[k - 1] * (w[k - 1] - uk);
      w[k - 1] = uk;
      uk = uk * ustep;
    }
    estx = estx + weight * obs[jj - 1];
    if (last) break;
  }
  if (nue > 0) estx = estx / powdi(hh, nue);
  return estx;
}

// The first cell with a part of positive length above lo: the smallest j in
// 1..n with sseq[j] > lo, or n when there is none. The search gallops from
// the previous point's cell j, so ascending points cost O(1) each and any
// order O(log n). When lo is not a number no comparison holds and the cell
// stays where it was.
int first_cell(const double* sseq, const int& n, const double& lo, const int& j) {
  int a = 0;  // an index with sseq[a] <= lo, or 0
  int b = 0;  // an index with sseq[b] > lo, or n
  if (sseq[j] <= lo) {
    a = j;
    for (int step = 1;; step *= 2) {
      b = (n - a > step) ? a + step : n;
      if (b == n || sseq[b] > lo) break;
      a = b;
    }
  } else if (sseq[j] > lo) {
    b = j;
    for (int step = 1;; step *= 2) {
      a = (b > step) ? b - step : 0;
      if (a == 0 || sseq[a] <= lo) break;
      b = a;
    }
  } else {
    return j;
  }
  while (b - a > 1) {
    const int mid = a + (b - a) / 2;
    if (sseq[mid] > lo) {
      b = mid;
    } else {
      a = mid;
    }
  }
  return b;
}

}  // namespace

void kerndirect(const double* t, const double* obs, const int& n,
                const double& bw, const int& nue, const int& korder,
                const int& locbw, const double* sseq, const double* tt,
                const int& ntt, double* est) {
  double cinner[7];
  double cbound[7] = {0, 0, 0, 0, 0, 0, 0};
  coefinner(nue, korder, cinner);
  double bmin = 0.0;
  double bmax = 0.0;
  bandwidth_bounds(t, n, korder, sseq, bmin, bmax);
  const int kp1 = korder + 1;
  int jcell = 1;
  double h = bw;
  for (int i = 0; i < ntt; ++i) {
    const double x = tt[i];
    if (locbw == 1) h = est[i];
    if (h > bmax) h = bmax;
    if (h < bmin) h = bmin;
    double lo = x - h;
    double hh = h;
    int ibound = 0;
    if (lo < sseq[0]) {
      lo = sseq[0];
      hh = (2.0 * h + sseq[0]) - x;
      const double q = (x - sseq[0]) / hh;
      coefboundary(nue, korder, q, 1, cbound);
      ibound = 1;
    }
    if (x + h > sseq[n]) {
      lo = sseq[n] - 2.0 * h;
      hh = x - lo;
      const double q = (sseq[n] - x) / hh;
      coefboundary(nue, korder, q, -1, cbound);
      ibound = -1;
    }
    jcell = first_cell(sseq, n, lo, jcell);
    if (x + hh <= sseq[jcell] || jcell == n) {
      est[i] = (nue == 0) ? obs[jcell - 1] : 0.0;
    } else if (std::isnan(lo) || std::isnan(hh)) {
      // A bandwidth or output point that is not a number makes every cell
      // weight NaN; no need to run through the rest of the design.
      est[i] = std::numeric_limits<double>::quiet_NaN();
    } else {
      est[i] = kernpoint(sseq, obs, n, x, hh, nue, kp1, ibound, jcell, lo,
                         ibound == 0 ? cinner : cbound);
    }
  }
}
