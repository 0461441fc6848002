// Plug-in bandwidth iteration: balances the variance term against the
// integrated squared derivative, re-estimated with an inflated bandwidth.
#include <algorithm>
#include <cmath>
#include <vector>

#include "estimator/stages.h"
#include "variance/stretches.h"

namespace {

// Single-precision constants widened to double.
constexpr double kStepOrder = 0.05000000074505806;
constexpr double kStepNue = 0.10000000149011612;
constexpr double kInflBase = 1.100000023841858;

double factorial(int k) { return k <= 1 ? 1.0 : k * factorial(k - 1); }

// The weighted mean square of the derivative estimates g on the grid: the
// two end points carry the factor 0.75.
double grid_sum(const double* g, const double* gw, int m1) {
  double gsum = 0.75 * (g[m1 - 1] * g[m1 - 1] * gw[m1 - 1] + g[0] * g[0] * gw[0]);
  for (int j = 1; j < m1 - 1; ++j) gsum = gsum + g[j] * g[j] * gw[j];
  return gsum;
}

// The power of the unevenness in the floor of the 4th derivative's
// bandwidth (see zplugin).
constexpr double kFourthUneven = 1.25;

// Ranks on either side of a gap over which the local spacing is averaged.
constexpr int kLocalRanks = 8;

// How uneven the design is where the functional is measured: the largest
// ratio of a gap between neighbouring points d[j - 1], d[j] of the distinct
// design points d[0..m-1] (one of them in [left, right]) to the mean
// spacing of the points within kLocalRanks ranks of it; at least 1. A
// design whose density varies smoothly (clustered, skewed) is even in this
// sense: only gaps that stand out from their neighbourhood count. The gaps
// j with d[j] >= left and d[j - 1] <= right are scanned in blocks through
// run (side by side where it offers threads); a maximum does not depend
// on the order. 1 when run was stopped.
double unevenness(const double* d, int m, double left, double right, const TaskRunner& run) {
  // The points are ascending: the gaps that reach into [left, right].
  const int from = std::max(1, static_cast<int>(std::lower_bound(d, d + m, left) - d));
  const int to = static_cast<int>(std::upper_bound(d, d + m, right) - d) + 1;
  std::vector<double> widest(static_cast<std::size_t>(std::max(0, to - from) / kSumBlock + 1), 1.0);
  bool stopped = false;
  all_blocks(from, std::min(to, m), run, stopped, [&](int a, int b) {
    double w = 1.0;
    for (int j = a; j < b; ++j) {
      const int lo = std::max(0, j - kLocalRanks);
      const int hi = std::min(m - 1, j - 1 + kLocalRanks);
      const double local = (d[hi] - d[lo]) / (hi - lo);
      const double ratio = (d[j] - d[j - 1]) / local;
      // Equal spacings, up to the rounding of the design points, are even.
      if (ratio > 1.0 + 1e-9) w = std::max(w, ratio);
    }
    widest[static_cast<std::size_t>((a - from) / kSumBlock)] = w;
    return true;
  });
  return stopped ? 1.0 : *std::max_element(widest.begin(), widest.end());
}

}  // namespace

double grid_functional(const Stage& s, const Workspace& ws, const double* g) {
  const int m1 = static_cast<int>(ws.grid.size());
  const double width = s.fun.right - s.fun.left;
  const double sum = grid_sum(g, ws.gridw.data(), m1);
  if (m1 == s.grid_asked) return (width * sum) / m1;
  // The tapers give both ends of the grid the weight 0, so the sum over the
  // asked grid of M points divided by M is the trapezoid rule over its
  // M - 1 spacings times (M - 1) / M. A coarser grid (a curve of fewer
  // cells) keeps that factor: the functional then estimates the same
  // integral whatever the grid, and its bandwidth does not move with it.
  const int asked = s.grid_asked;
  return ((width * sum) / (m1 - 1)) * (static_cast<double>(asked - 1) / asked);
}

// The rule's constants follow from the asymptotic mean squared error of
// the estimate of the nue-th derivative with a kernel K of order k:
// squared bias (B_k h^(k - nue) / k!)^2 int f^(k)^2, B_k = int u^k K, and
// variance V int K^2 / (n h^(2 nue + 1)). Setting the derivative in h of
// their sum to 0 gives
//   h^(2k + 1) = (2 nue + 1) (k!)^2 int K^2 V / (2 (k - nue) B_k^2 n int f^(k)^2),
// so pnum is that numerator over n, and each iteration divides it by the
// current estimate of int f^(k)^2 and takes the (2k + 1)-th root. The
// kernel's two integrals come from plugin_factors, which holds them for
// (0,2) (0,4) (1,3) (1,5) (2,4) (2,6): 0.6, 0.2; 1.25, 0.04762; 2.143,
// 0.4286; 11.93, 0.1515; 35, 1.33; 381.6, 0.6293 (15/7 = 2.1429, 3/7,
// 525/44 = 11.932, 5/33, 19845/52 = 381.63, 90/143 = 0.62937, rounded to
// four digits), with the factorial squares 4, 36, 576 and, for orders 5
// and 6, 14400 and 518400.
//
// The curvature int f^(k)^2 is estimated from the k-th derivative with a
// kernel of order k + 2, the pilot (k, k + 2), at the bandwidth infl h.
// The pilot's own balance, for a functional of its square, is between the
// bias O(h^2) and the variance term O(1 / (n h^(2k + 1))), which enters
// the functional as a bias of its own: its bandwidth falls like
// n^(-1 / (2k + 3)), while h falls like n^(-1 / (2k + 1)). So the factor
// grows like n^(1 / (2k + 1) - 1 / (2k + 3)) = n^(2 / ((2k + 3)(2k + 1))),
// times a constant 1.1 (1 + 0.05 (k - nue - 2) + 0.1 nue) that grows with
// the pilot's derivative order and the kernel's excess order: 1.1 for
// (0,2), 1.21 for (0,4) and (1,3), 1.32 for (2,4) and (1,5), 1.43 for
// (2,6). The iteration starts at twice the lower bound and runs a number
// of times that grows with the order, k (2k + 3) + 1: 15, 28, 45, 66 and
// 91 for k = 2 to 6.
PluginConstants plugin_constants(const Kernel& kern, int n, int cells, double vsum) {
  const int k = kern.korder;
  const int nue = kern.nue;
  const PluginFactors f = plugin_factors(kern);
  const double dn = n;
  const double facsq = factorial(k) * factorial(k);
  PluginConstants c;
  c.pnum = ((facsq * f.kervar) * (2 * nue + 1)) * vsum /
           (((f.kermom * f.kermom) * (2 * k - 2 * nue)) * dn);
  // The derivative's bandwidth is measured against the cells it smooths: a
  // group of ties is one cell however many members it has, and the
  // members of groups where the rule does not measure would otherwise
  // change the bandwidth.
  const double dcells = cells;
  c.infl = std::pow(dcells, 2.0 / ((2 * k + 3) * (2 * k + 1))) *
           ((((k - nue) - 2) * kStepOrder + nue * kStepNue + 1.0) * kInflBase);
  c.itmax = k * (2 * k + 3) + 1;
  return c;
}

double pilot_floor(const Stage& s, const Workspace& ws) {
  const int k = s.k.korder;
  // The derivative's bandwidth has a floor of 0.6 (k + 1) mean spacings,
  // times the unevenness of the design: on an irregular design of few
  // points a narrower window holds too few points in the gaps for a
  // derivative of order k, whose estimates there are then mostly noise,
  // and the rule reads that noise as curvature and undersmooths. The 4th
  // derivative (the second derivative's rule, k = 4), whose variance
  // grows like h^-9, takes the unevenness to the power 1.25: with the
  // plain factor its functional on 40 random points was still 97 % noise
  // (3.7 times the true one). An equispaced design (unevenness 1) keeps
  // its floor bit for bit, and large designs never reach the floor, whose
  // width shrinks like 1/n. With ties the distinct points are the groups'
  // points that zfunctional left in ws.group_t. The 5th and 6th
  // derivatives (the pilots of orders nue + 4 for nue 1 and 2), whose
  // variances grow faster still, keep the power of the 4th.
  const bool tied = s.cells < s.c.n;
  const double* distinct = tied ? ws.group_t.data() : s.c.t;
  const int ndistinct = tied ? static_cast<int>(ws.group_t.size()) : s.c.n;
  TaskRunner run;
  if (s.host) {
    const Reporter* host = s.host;
    run = [host](int count, const std::function<void(int)>& task) { return host->run(count, task); };
  }
  const double uneven = unevenness(distinct, ndistinct, s.fun.left, s.fun.right, run);
  return (static_cast<double>(k + 1) / (k - 1)) * s.bwlo *
         (k >= 4 ? std::pow(uneven, kFourthUneven) : uneven);
}

void zplugin(Stage& s, Workspace& ws) {
  const int k = s.k.korder;
  const PluginConstants c = plugin_constants(s.k, s.c.n, s.cells, s.vsum);
  const double bderlo = pilot_floor(s, ws);
  const double expo = 1.0 / (2 * k + 1);
  const int m1 = static_cast<int>(ws.grid.size());
  const Design design{s.c.t, ws.seq.data(), s.c.n};
  const Kernel deriv{k, k + 2};
  double* g = ws.gridest.data();

  s.bw = s.start > 0.0 ? clamp_bandwidth(Bounds{s.bwlo, s.bwhi}, s.start) : 2.0 * s.bwlo;
  for (int it = 0; it < c.itmax; ++it) {
    const double last = s.bw;
    // The plug-in's own bounds, applied by the smoothings' clamp: the upper
    // bound wins where they cross (3 points with kernel order 4).
    const double bder = clamp_bandwidth(Bounds{bderlo, s.bwhi}, c.infl * s.bw);
    if (!data_pass(s, ws, {design, s.ys, bder, deriv}, {ws.grid.data(), m1}, g)) return;
    const double b = grid_functional(s, ws, g);
    if (c.pnum == 0.0 && b == 0.0) {
      // No noise and no curvature (a curve of zeros, or a straight line
      // without noise): every bandwidth fits alike; follow the data closely.
      s.bw = s.bwlo;
    } else {
      s.bw = std::pow(c.pnum / b, expo);
    }
    s.bw = clamp_bandwidth(Bounds{s.bwlo, s.bwhi}, s.bw);
    // Each step is a function of the bandwidth alone: once a step returns
    // the bandwidth it started from, every later one would too, and so
    // would the grid's estimates. Stopping there gives the result of all
    // itmax steps, bit for bit. A caller's tolerance stops it earlier.
    if (s.bw == last || std::abs(s.bw - last) <= s.tolerance * s.bw) break;
  }
}
