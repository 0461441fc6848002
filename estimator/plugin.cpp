// Plug-in bandwidth iteration: balances the variance term against the
// integrated squared derivative, re-estimated with an inflated bandwidth.
//
// wgrid column 3 receives the derivative estimates on the grid.
#include "estimator/zstate.h"
#include "smoother/powers.h"
#include "smoother/smoother.h"

namespace {

// Integral of the squared kernel and absolute korder-th kernel moment of the
// interior kernels, at position m + 2 nue - 1 for korder = nue + 2m. The
// rounded values are the ones the rule uses.
constexpr double kKervar[6] = {0.6, 1.25, 2.143, 11.93, 35.0, 381.6};
constexpr double kKermom[6] = {0.2, 0.04762, 0.4286, 0.1515, 1.33, 0.6293};

// Single-precision constants widened to double.
constexpr double kStepOrder = 0.05000000074505806;
constexpr double kStepNue = 0.10000000149011612;
constexpr double kInflBase = 1.100000023841858;

}  // namespace

PluginConstants plugin_constants(const int& nue, const int& korder, const int& n,
                                 const double& vsum) {
  const int k = korder;
  const int m = (k - nue) / 2;
  const int pos = m + 2 * nue - 1;
  const double dn = n;
  const double facsq = (k == 2) ? 4.0 : (k == 3) ? 36.0 : 576.0;  // (korder!)^2
  PluginConstants c;
  c.pnum = ((facsq * kKervar[pos]) * (2 * nue + 1)) * vsum /
           (((kKermom[pos] * kKermom[pos]) * (2 * k - 2 * nue)) * dn);
  c.infl = powdd(dn, 2.0 / ((2 * k + 3) * (2 * k + 1))) *
           ((((k - nue) - 2) * kStepOrder + nue * kStepNue + 1.0) * kInflBase);
  c.itmax = k * (2 * k + 3) + 1;
  return c;
}

void zplugin(ZState& z) {
  const int k = z.korder;
  const PluginConstants c = plugin_constants(z.nue, k, z.n, z.vsum);
  const double bderlo = (static_cast<double>(k + 1) / (k - 1)) * z.bwlo;
  const double expo = 1.0 / (2 * k + 1);

  const double* grid = z.gcol(1);
  const double* gw = z.gcol(2);
  double* g = z.gcol(3);
  const int m1 = z.m1;
  const int korder2 = k + 2;

  z.bw = 2.0 * z.bwlo;
  for (int it = 0; it < c.itmax; ++it) {
    double bder = c.infl * z.bw;
    if (bder < bderlo) bder = bderlo;
    if (bder > z.bwhi) bder = z.bwhi;
    kernsmooth(z.t, z.obs, z.n, bder, k, korder2, kLocbw, z.sseq, grid, m1, g);

    double gsum = 0.75 * (g[m1 - 1] * g[m1 - 1] * gw[m1 - 1] + g[0] * g[0] * gw[0]);
    for (int j = 1; j < m1 - 1; ++j) gsum = gsum + g[j] * g[j] * gw[j];
    const double b = ((z.fright - z.fleft) * gsum) / m1;

    if (c.pnum == 0.0 && b == 0.0) {
      // No noise and no curvature (a curve of zeros, or a straight line
      // without noise): every bandwidth fits alike; follow the data closely.
      z.bw = z.bwlo;
    } else {
      z.bw = powdd(c.pnum / b, expo);
    }
    if (z.bw < z.bwlo) z.bw = z.bwlo;
    if (z.bw > z.bwhi) z.bw = z.bwhi;
  }
}
