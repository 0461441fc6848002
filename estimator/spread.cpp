// The spread of the plug-in bandwidth that one curve's data predict, and
// the estimates' response to the bandwidth: the part of an estimate's
// sample-to-sample spread that the standard error, taken at a fixed
// bandwidth, leaves out.
#include <algorithm>
#include <cmath>

#include "estimator/stages.h"
#include "variance/dof.h"

namespace {

using SpreadRow = Workspace::SpreadRow;

// The step of the bandwidth in the central differences.
constexpr double kStep = 1.05;
// Grid rows per pilot bandwidth in the functional's variance: the pilot's
// weights change smoothly over a fraction of its window.
constexpr double kRowsPerPilot = 8.0;
// Groups that one dot product of two rows' weights samples at most: the
// weights are smooth from group to group once a window holds many.
constexpr int kSamples = 256;

// The weighted grid sum of squares as zplugin forms it, times the width
// over the grid points.
double functional_of(const Stage& s, const Workspace& ws, const double* g) {
  const int m1 = static_cast<int>(ws.grid.size());
  const double* gw = ws.gridw.data();
  double gsum = 0.75 * (g[m1 - 1] * g[m1 - 1] * gw[m1 - 1] + g[0] * g[0] * gw[0]);
  for (int j = 1; j < m1 - 1; ++j) gsum = gsum + g[j] * g[j] * gw[j];
  return (s.fun.right - s.fun.left) * gsum / m1;
}

// The pilot's weights at grid point j per group of equal design points
// (every member carries its group's mean), appended to ws.spread_w; the
// row's first group and length go to ws.spread_at.
void group_row(Workspace& ws, const Design& d, double h, const Kernel& k, int j) {
  const int first = kernweights(d, h, k, ws.grid[j], ws.cellw);
  const int len = static_cast<int>(ws.cellw.size());
  const int g0 = len > 0 ? ws.groups[first] : 0;
  const int glen = len > 0 ? ws.groups[first + len - 1] - g0 + 1 : 0;
  const std::size_t at = ws.spread_w.size();
  ws.spread_w.resize(at + static_cast<std::size_t>(glen), 0.0);
  for (int i = 0; i < len; ++i) ws.spread_w[at + ws.groups[first + i] - g0] += ws.cellw[i];
  ws.spread_at.push_back({static_cast<int>(at), g0, glen});
}

// Rows a and b's weights dotted over their common groups, each group
// weighed by 1 / (its members), sampled at an even stride when many.
double row_dot(const Workspace& ws, const std::vector<int>& size, const SpreadRow& a, const SpreadRow& b) {
  const int lo = std::max(a.group, b.group);
  const int hi = std::min(a.group + a.len, b.group + b.len);
  if (hi <= lo) return 0.0;
  const int stride = std::max(1, (hi - lo) / kSamples);
  const double* wa = ws.spread_w.data() + a.at - a.group;
  const double* wb = ws.spread_w.data() + b.at - b.group;
  double dot = 0.0;
  for (int g = lo; g < hi; g += stride) dot += wa[g] * wb[g] / size[g];
  return dot * stride;
}

// The relative variance var(b) / b^2 of the functional b = sum_j c_j g_j^2
// (g_j = a_j'y the pilot's estimates on the grid, c_j the grid's weights)
// under independent errors of variance sigma2: 4 sigma2 |sum_j c_j g_j a_j|^2
// + 2 sigma2^2 sum_jl c_j c_l (a_j . a_l)^2, the pilot's estimates g
// standing in for their expectations; from every stride-th grid row, a
// stride that keeps kRowsPerPilot rows per pilot bandwidth.
double functional_relvar(const Stage& s, Workspace& ws, const Design& d, double h, double b) {
  const Kernel pilot{s.k.korder, s.k.korder + 2};
  const int m1 = static_cast<int>(ws.grid.size());
  const double width = s.fun.right - s.fun.left;
  const int stride = std::max(1, static_cast<int>(h / kRowsPerPilot / (width / m1)));
  const std::vector<int> size = group_sizes(s.c.t, s.c.n, ws.groups);
  ws.spread_w.clear();
  ws.spread_at.clear();
  std::vector<double>& c = ws.spread_c;
  c.clear();
  for (int j = 0; j < m1; j += stride) {
    group_row(ws, d, h, pilot, j);
    const double ends = (j == 0 || j == m1 - 1) ? 0.75 : 1.0;
    c.push_back(width / m1 * ws.gridw[j] * ends * stride);
  }
  const int rows = static_cast<int>(c.size());
  ws.spread_u.assign(size.size(), 0.0);
  for (int r = 0; r < rows; ++r) {
    const SpreadRow& a = ws.spread_at[r];
    const double cg = c[r] * ws.gridest[static_cast<std::size_t>(r) * stride];
    for (int g = 0; g < a.len; ++g) ws.spread_u[a.group + g] += cg * ws.spread_w[a.at + g];
  }
  double lin = 0.0;
  for (std::size_t g = 0; g < size.size(); ++g) lin += ws.spread_u[g] * ws.spread_u[g] / size[g];
  double trm2 = 0.0;
  for (int r = 0; r < rows; ++r) {
    trm2 += c[r] * c[r] * std::pow(row_dot(ws, size, ws.spread_at[r], ws.spread_at[r]), 2);
    for (int l = r + 1; l < rows; ++l) {
      const SpreadRow& a = ws.spread_at[r];
      const SpreadRow& e = ws.spread_at[l];
      if (e.group >= a.group + a.len) break;  // the rows' windows move right
      trm2 += 2.0 * c[r] * c[l] * std::pow(row_dot(ws, size, a, e), 2);
    }
  }
  const double sig2 = s.sigma2;
  return (4.0 * sig2 * lin + 2.0 * sig2 * sig2 * trm2) / (b * b);
}

}  // namespace

double bandwidth_logsd(Stage& s, Workspace& ws) {
  if (s.given || !(s.sigma2 > 0.0) || !(s.dof > 0.0) || s.bw <= s.bwlo || s.bw >= s.bwhi) return 0.0;
  const int k = s.k.korder;
  const int m1 = static_cast<int>(ws.grid.size());
  const Design d{s.c.t, ws.seq.data(), s.c.n};
  const Kernel pilot{k, k + 2};
  const PluginConstants pc = plugin_constants(s.k, s.c.n, s.cells, s.vsum);
  const double want = pc.infl * s.bw;
  const double bder = clamp_bandwidth(Bounds{pilot_floor(s, ws), s.bwhi}, want);
  const Points grid{ws.grid.data(), m1};
  if (!data_pass(s, ws, {d, s.ys, bder, pilot}, grid, ws.gridest.data())) return 0.0;
  const double b = functional_of(s, ws, ws.gridest.data());
  if (!(b > 0.0)) return 0.0;
  const double relvar = functional_relvar(s, ws, d, clamp_bandwidth(d, pilot, bder), b);
  // The functional's response to the pilot's bandwidth, which follows the
  // bandwidth unless it is held at a bound.
  double beta = 0.0;
  if (bder == want) {
    std::vector<double>& g = ws.spread_u;
    g.resize(m1);
    if (!data_pass(s, ws, {d, s.ys, bder * kStep, pilot}, grid, g.data())) return 0.0;
    const double up = functional_of(s, ws, g.data());
    if (!data_pass(s, ws, {d, s.ys, bder / kStep, pilot}, grid, g.data())) return 0.0;
    const double down = functional_of(s, ws, g.data());
    if (up > 0.0 && down > 0.0) beta = std::log(up / down) / (2.0 * std::log(kStep));
  }
  const double dof = s.dof;
  const double den = std::max(2.0 * k + 1.0 + beta, 1.0);
  const double sd = std::sqrt(2.0 / dof + relvar) / den;
  return std::isfinite(sd) ? sd : 0.0;
}

bool bandwidth_slope(Stage& s, Workspace& ws, double h, double* slope) {
  const Design d{s.c.t, ws.seq.data(), s.c.n};
  const double up = clamp_bandwidth(d, s.k, h * kStep);
  const double down = clamp_bandwidth(d, s.k, h / kStep);
  if (!(up > down)) {
    std::fill(slope, slope + s.tt.n, 0.0);
    return true;
  }
  std::vector<double>& low = ws.spread_u;
  low.resize(static_cast<std::size_t>(s.tt.n));
  if (!data_pass(s, ws, {d, s.ys, up, s.k}, s.tt, slope)) return false;
  if (!data_pass(s, ws, {d, s.ys, down, s.k}, s.tt, low.data())) return false;
  const double step = std::log(up / down);
  for (int j = 0; j < s.tt.n; ++j) slope[j] = (slope[j] - low[j]) / step;
  return true;
}
