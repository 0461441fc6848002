// The values of the bandwidth-selection stages of zederi, one curve at a
// time, for the stage diagnosis of bench/sim/growth_quality/growth_quality.m.
//
//   gm_stage_values < curves.txt > stages.txt
//
// Input: records "n nue", then the n design points (ascending, no ties),
// then the n observations, separated by white space. Output: one line per
// record,
//   bw sigfirst sigma2 refined vsum pnum bfun bwlo bwhi funleft funright
//   vexact vasym bwcall bnoise
// bw the bandwidth of the stages run here, sigfirst the pseudo-residual
// variance, sigma2 the variance finally used (refined: 1 when the
// refinement was adopted), vsum the functional sum, pnum the rule's
// numerator, bfun the integrated squared derivative that set the final
// bandwidth (estimated at the inflation of the final one), bwlo and bwhi the bounds, funleft and funright the functional
// interval, vexact the integrated exact variance per unit variance over the
// interval (the grid mean of sum w_i^2 times its width) and vasym the
// rule's asymptotic counterpart at bw, and bwcall the bandwidth of a plain
// zederi call on the same curve (equal to bw unless the stages differ), and
// bnoise the part of bfun that the noise contributes in expectation: the
// integrated variance sigma2 * sum w_i^2 of the derivative estimates on the
// grid at the rule's last inflated bandwidth. (The spread of log bw that
// the data predict is gmsmooth's info.bwlogsd.)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "estimator/stages.h"

namespace {

// The stages as zederi runs them for a curve without ties and the
// default functional interval; returns the line's values.
std::vector<double> stage_values(const Curve& c, int nue) {
  Workspace ws;
  Reporter quiet([](const Report&) {});
  Stage s;
  s.c = c;
  s.ys = c.y;
  s.host = &quiet;
  s.k = {nue, nue + 2};
  const double* t = c.t;
  const int n = c.n;
  s.sleft = 1.5 * t[0] - 0.5 * t[1];
  s.sright = 1.5 * t[n - 1] - 0.5 * t[n - 2];
  ws.seq.resize(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i < n; ++i) ws.seq[i] = (t[i - 1] + t[i]) * 0.5;
  ws.seq[0] = s.sleft;
  ws.seq[n] = s.sright;
  s.cells = n;
  s.bwhi = (s.sright - s.sleft) * 0.5;
  s.bwlo = ((s.sright - s.sleft) / s.cells) * (s.k.korder - 1) * 0.6000000238418579;
  const int m1 = 400;
  ws.grid.resize(m1);
  ws.gridw.resize(m1);
  ws.gridest.resize(m1);
  s.fun.left = s.sright * 0.06700000166893005 + s.sleft * 0.9330000281333923;
  s.fun.right = s.sright * 0.9330000281333923 + s.sleft * 0.06700000166893005;
  zweights(s, ws);
  const double sigfirst = s.sigma2;
  do {
    zfunctional(s, ws);
    zplugin(s, ws);
  } while (zrefine(s, ws));

  const PluginConstants pc = plugin_constants(s.k, n, s.cells, s.vsum);
  // The derivative estimates on the grid at the inflated final bandwidth
  // (where the iteration has settled, that of its last step).
  const double bderlo = pilot_floor(s, ws);
  const double bder = std::min(std::max(pc.infl * s.bw, bderlo), s.bwhi);
  const Design design{t, ws.seq.data(), n};
  data_pass(s, ws, {design, s.ys, bder, {s.k.korder, s.k.korder + 2}}, {ws.grid.data(), m1},
            ws.gridest.data());
  const double* gw = ws.gridw.data();
  const double width = s.fun.right - s.fun.left;
  const double bfun = grid_functional(s, ws, ws.gridest.data());

  // The exact variance of the estimate at bw on the grid, per unit variance.
  Result r;
  r.nue = nue;
  r.korder = s.k.korder;
  r.bandwidth = s.bw;
  r.variance = 1.0;
  std::vector<double> se(m1);
  zstderr(c, {ws.grid.data(), m1}, r, ws, quiet, se.data());
  double esum = 0.75 * (se[m1 - 1] * se[m1 - 1] * gw[m1 - 1] + se[0] * se[0] * gw[0]);
  for (int j = 1; j < m1 - 1; ++j) esum += se[j] * se[j] * gw[j];
  const double vexact = width * esum / m1;
  const double kervar = plugin_factors(s.k).kervar;
  const double vasym =
      (s.sigma2 > 0.0 ? s.vsum / (n * s.sigma2) : NAN) * kervar / std::pow(s.bw, 2 * nue + 1);

  // The noise in the functional: the variance of the derivative estimates
  // that it squares, at the bandwidth of the last iteration.
  Result rd;
  rd.nue = s.k.korder;
  rd.korder = s.k.korder + 2;
  rd.bandwidth = bder;
  rd.variance = s.sigma2;
  zstderr(c, {ws.grid.data(), m1}, rd, ws, quiet, se.data());
  double nsum = 0.75 * (se[m1 - 1] * se[m1 - 1] * gw[m1 - 1] + se[0] * se[0] * gw[0]);
  for (int j = 1; j < m1 - 1; ++j) nsum += se[j] * se[j] * gw[j];
  const double bnoise = width * nsum / m1;

  Options o;
  o.nue = nue;
  o.korder = nue + 2;
  Workspace ws2;
  std::vector<double> est(1);
  const double x = 0.5 * (t[0] + t[n - 1]);
  const Result rc = zederi(c, {&x, 1}, o, ws2, quiet, est.data());
  return {s.bw,  sigfirst, s.sigma2,   s.refined ? 1.0 : 0.0, s.vsum, pc.pnum, bfun,
          s.bwlo, s.bwhi,  s.fun.left, s.fun.right, vexact,  vasym,  rc.bandwidth, bnoise};
}

}  // namespace

int main() {
  int n = 0, nue = 0;
  while (std::scanf("%d %d", &n, &nue) == 2) {
    std::vector<double> t(n), y(n);
    for (double& v : t) std::scanf("%lf", &v);
    for (double& v : y) std::scanf("%lf", &v);
    bool ok = n >= 3;
    for (int i = 1; i < n; ++i) ok = ok && t[i] > t[i - 1];
    if (!ok) {
      std::printf("NaN\n");
      continue;
    }
    const std::vector<double> v = stage_values({t.data(), y.data(), n}, nue);
    for (std::size_t i = 0; i < v.size(); ++i) std::printf(i ? " %.17g" : "%.17g", v[i]);
    std::printf("\n");
  }
  return 0;
}
