// The spread of the plug-in bandwidth that one curve's data predict, and
// the estimates' response to the bandwidth: the part of an estimate's
// sample-to-sample spread that the standard error, taken at a fixed
// bandwidth, leaves out.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "estimator/stages.h"
#include "variance/dof.h"

namespace {

using SpreadRow = Workspace::SpreadRow;

// The step of the bandwidth in the central differences.
constexpr double kStep = 1.05;
// Grid rows per pilot bandwidth in the functional's variance: the pilot's
// weights change smoothly over a fraction of its window.
constexpr double kRowsPerPilot = 8.0;
// Blocks of groups that a pilot window spans at least, where it spans more
// groups than that: the weights are smooth from group to group then.
constexpr int kSamples = 256;
// The cells of a window up to which the slope's noise is worked out, at a
// cost of two windows' weights per output point. The noise's share of
// bwse^2 is some bwlogsd^2 se^2, which matters at the few observations
// where bwlogsd is 0.1 to 0.3 and not where windows hold more than a
// thousand (bwlogsd below 0.05 at n = 10^3). Decided by the window alone,
// so that a point's value does not depend on the other points.
constexpr double kSlopeCells = 1024.0;  // 2^10

// Output points up to which the slope's lower estimates are kept whole.
constexpr int kWholeSlope = 1 << 16;

// Blocks of `per` consecutive groups of equal design points (the last may
// hold fewer), whose cells the smoothings see as one: their cell ends into
// ws.spread_s[0..nb] (the sequence d.s where each block's first member
// starts, and d.s[n]), and 1 / (the block's members) into ws.spread_f, the
// variance of its mean per unit variance. A block's weight in an estimate
// is the exact sum of its cells'; within it the weight is taken as even
// from cell to cell, which holds once a window spans many blocks. One group
// per block keeps every group apart (the exact weights). Returns nb.
int make_blocks(const std::vector<int>& size, int per, const Design& d, Workspace& ws) {
  ws.spread_s.clear();
  ws.spread_f.clear();
  int cell = 0;
  for (std::size_t g = 0; g < size.size(); g += per) {
    ws.spread_s.push_back(d.s[cell]);
    int members = 0;
    for (std::size_t e = g; e < std::min(size.size(), g + per); ++e) members += size[e];
    ws.spread_f.push_back(1.0 / members);
    cell += members;
  }
  ws.spread_s.push_back(d.s[d.n]);
  return static_cast<int>(ws.spread_f.size());
}

// make_blocks for a design without ties, where every group is one point:
// the same blocks, from the count of points alone.
int make_untied_blocks(int per, const Design& d, Workspace& ws) {
  ws.spread_s.clear();
  ws.spread_f.clear();
  for (int first = 0; first < d.n; first += per) {
    ws.spread_s.push_back(d.s[first]);
    ws.spread_f.push_back(1.0 / std::min(per, d.n - first));
  }
  ws.spread_s.push_back(d.s[d.n]);
  return static_cast<int>(ws.spread_f.size());
}

// The pilot's weights at grid point j per block, appended to ws.spread_w;
// the row's place there, its first block and its length go to ws.spread_at.
void block_row(Workspace& ws, const Design& blocks, double h, const Kernel& k, int j) {
  const int first = kernweights(blocks, h, k, ws.grid[j], ws.cellw);
  const std::size_t at = ws.spread_w.size();
  ws.spread_w.insert(ws.spread_w.end(), ws.cellw.begin(), ws.cellw.end());
  ws.spread_at.push_back({static_cast<int>(at), first, static_cast<int>(ws.cellw.size())});
}

// Rows a and b's weights dotted over their common blocks, each block
// weighed by the variance of its mean.
double row_dot(const Workspace& ws, const SpreadRow& a, const SpreadRow& b) {
  const int lo = std::max(a.group, b.group);
  const int hi = std::min(a.group + a.len, b.group + b.len);
  const double* wa = ws.spread_w.data() + a.at - a.group;
  const double* wb = ws.spread_w.data() + b.at - b.group;
  double dot = 0.0;
  for (int g = lo; g < hi; ++g) dot += wa[g] * wb[g] * ws.spread_f[g];
  return dot;
}

// The relative variance var(b) / b^2 of the functional b = sum_j c_j g_j^2
// (g_j = a_j'y the pilot's estimates on the grid, c_j the grid's weights)
// under independent errors of variance sigma2: 4 sigma2 |sum_j c_j g_j a_j|^2
// + 2 sigma2^2 sum_jl c_j c_l (a_j . a_l)^2, the pilot's estimates g
// standing in for their expectations; from every stride-th grid row, a
// stride that keeps kRowsPerPilot rows per pilot bandwidth, and on blocks
// of groups that keep a window within some kSamples blocks.
double functional_relvar(const Stage& s, Workspace& ws, const Design& d, double h, double b) {
  const Kernel pilot{s.k.korder, s.k.korder + 2};
  const int m1 = static_cast<int>(ws.grid.size());
  const double width = s.fun.right - s.fun.left;
  const int stride = std::max(1, static_cast<int>(h / kRowsPerPilot / (width / m1)));
  // The groups' sizes only with ties: without, every group is one point,
  // and the blocks follow from n without a pass over the design.
  const bool ties = has_ties(s.c);
  std::vector<int> size;
  if (ties) size = group_sizes(s.c.t, s.c.n, ws.groups);
  const double groups = ties ? static_cast<double>(size.size()) : static_cast<double>(s.c.n);
  const double window = groups * 2.0 * h / (d.s[d.n] - d.s[0]);
  const int per = std::max(1, static_cast<int>(std::min(window / kSamples, 1e9)));
  const int nb = ties ? make_blocks(size, per, d, ws) : make_untied_blocks(per, d, ws);
  const Design blocks{ws.spread_s.data(), ws.spread_s.data(), nb};
  ws.spread_w.clear();
  ws.spread_at.clear();
  std::vector<double>& c = ws.spread_c;
  c.clear();
  for (int j = 0; j < m1; j += stride) {
    block_row(ws, blocks, h, pilot, j);
    const double ends = (j == 0 || j == m1 - 1) ? 0.75 : 1.0;
    c.push_back(width / m1 * ws.gridw[j] * ends * stride);
  }
  const int rows = static_cast<int>(c.size());
  ws.spread_u.assign(static_cast<std::size_t>(nb), 0.0);
  for (int r = 0; r < rows; ++r) {
    const SpreadRow& a = ws.spread_at[r];
    const double cg = c[r] * ws.gridest[static_cast<std::size_t>(r) * stride];
    for (int g = 0; g < a.len; ++g) ws.spread_u[a.group + g] += cg * ws.spread_w[a.at + g];
  }
  double lin = 0.0;
  for (int g = 0; g < nb; ++g) lin += ws.spread_u[g] * ws.spread_u[g] * ws.spread_f[g];
  double trm2 = 0.0;
  for (int r = 0; r < rows; ++r) {
    trm2 += c[r] * c[r] * std::pow(row_dot(ws, ws.spread_at[r], ws.spread_at[r]), 2);
    for (int l = r + 1; l < rows; ++l) {
      const SpreadRow& a = ws.spread_at[r];
      const SpreadRow& e = ws.spread_at[l];
      if (e.group >= a.group + a.len) break;  // the rows' windows move right
      trm2 += 2.0 * c[r] * c[l] * std::pow(row_dot(ws, a, e), 2);
    }
  }
  const double sig2 = s.sigma2;
  return (4.0 * sig2 * lin + 2.0 * sig2 * sig2 * trm2) / (b * b);
}

// The groups of equal design points: point i's group id[i], of size[id[i]]
// members.
struct TieGroups {
  const std::vector<int>& id;
  const std::vector<int>& size;
};

// The two bandwidths of a central difference, and room for the weights
// of a point at each.
struct UpDown {
  double up = 0.0;
  double down = 0.0;
};
struct UpDownWeights {
  std::vector<double> up, down;
};

// sum_g (sum_{i in g} (w_i(up) - w_i(down)))^2 / size_g: the variance per
// unit variance of the difference of the estimates at x with the two
// bandwidths, each member of a group carrying its mean; wts holds the
// weights.
double difference_sumsq(const Design& d, const TieGroups& groups, UpDown h, const Kernel& k, double x,
                        UpDownWeights& wts) {
  const std::vector<int>& gid = groups.id;
  const std::vector<int>& size = groups.size;
  const double up = h.up, down = h.down;
  std::vector<double>& wu = wts.up;
  std::vector<double>& wd = wts.down;
  const int fu = kernweights(d, up, k, x, wu);
  const int fd = kernweights(d, down, k, x, wd);
  const int lu = static_cast<int>(wu.size()), ld = static_cast<int>(wd.size());
  if (lu == 0 || ld == 0) return 0.0;
  const int lo = std::min(fu, fd), hi = std::max(fu + lu, fd + ld);
  double sum = 0.0, group = 0.0;
  for (int i = lo; i < hi; ++i) {
    const double a = (i >= fu && i < fu + lu) ? wu[i - fu] : 0.0;
    const double b = (i >= fd && i < fd + ld) ? wd[i - fd] : 0.0;
    group += a - b;
    const int g = gid[i];
    if (i + 1 == hi || gid[i + 1] != g) {
      sum += group * group / size[g];
      group = 0.0;
    }
  }
  return sum;
}

// slope[j] = (slope[j] - the estimate of p at s.tt[j]) / step. The
// estimates of many points through the pass's own chunks, each chunk's
// in storage of its own, taken off at once (no second array of the
// points); those of few points, which may read the moment tree, through
// data_pass. False, with s.stopped set, when stopped.
bool lower_taken_off(Stage& s, Workspace& ws, const Pass& p, double step, double* slope) {
  if (s.tt.n <= kWholeSlope || prefer_tree(p.d, p.bw, s.tt.n)) {
    std::vector<double>& low = ws.spread_u;
    low.resize(static_cast<std::size_t>(s.tt.n));
    if (!data_pass(s, ws, p, s.tt, low.data())) return false;
    for (int j = 0; j < s.tt.n; ++j) slope[j] = (slope[j] - low[j]) / step;
    return true;
  }
  // As smooth_pass runs the pass: the same chunks, the same estimates.
  std::function<bool()> stopping;
  if (s.host) stopping = [&s] { return s.host->stopping(); };
  const bool done = for_chunks(
      s.host, s.tt,
      [&](const Points& part, int first) {
        std::vector<double> low(static_cast<std::size_t>(part.n));
        kernsmooth_polled(p.d, p.y, p.bw, p.k, part, {low.data(), stopping});
        for (int j = 0; j < part.n; ++j) slope[first + j] = (slope[first + j] - low[j]) / step;
      },
      pass_chunk(p.d, p.bw, s.tt.n));
  if (!done) s.stopped = true;
  return done;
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
  const double b = grid_functional(s, ws, ws.gridest.data());
  if (!(b > 0.0)) return 0.0;
  const double relvar = functional_relvar(s, ws, d, clamp_bandwidth(d, pilot, bder), b);
  // The functional's response to the pilot's bandwidth, which follows the
  // bandwidth unless it is held at a bound.
  double beta = 0.0;
  if (bder == want) {
    std::vector<double>& g = ws.spread_u;
    g.resize(m1);
    if (!data_pass(s, ws, {d, s.ys, bder * kStep, pilot}, grid, g.data())) return 0.0;
    const double up = grid_functional(s, ws, g.data());
    if (!data_pass(s, ws, {d, s.ys, bder / kStep, pilot}, grid, g.data())) return 0.0;
    const double down = grid_functional(s, ws, g.data());
    if (up > 0.0 && down > 0.0) beta = std::log(up / down) / (2.0 * std::log(kStep));
  }
  const double dof = s.dof;
  const double den = std::max(2.0 * k + 1.0 + beta, 1.0);
  // NaN where the functional's variance leaves the range: unknown, not 0.
  return std::sqrt(2.0 / dof + relvar) / den;
}

bool bandwidth_slope(Stage& s, Workspace& ws, double h, double* slope) {
  const Design d{s.c.t, ws.seq.data(), s.c.n};
  const double up = clamp_bandwidth(d, s.k, h * kStep);
  const double down = clamp_bandwidth(d, s.k, h / kStep);
  if (!(up > down)) {
    std::fill(slope, slope + s.tt.n, 0.0);
    return true;
  }
  if (!data_pass(s, ws, {d, s.ys, up, s.k}, s.tt, slope)) return false;
  const double step = std::log(up / down);
  if (!lower_taken_off(s, ws, {d, s.ys, down, s.k}, step, slope)) return false;
  // The quotient's own noise, taken out of its square where it can be
  // worked out within the budget.
  const double window = static_cast<double>(s.c.n) * 2.0 * up / (d.s[d.n] - d.s[0]);
  if (window > kSlopeCells) return true;
  const std::vector<int> size = group_sizes(s.c.t, s.c.n, ws.groups);
  const std::vector<int>& gid = ws.groups;
  // In chunks through the host, side by side where it offers threads.
  const bool done = for_chunks(s.host, s.tt, [&](const Points& part, int first) {
    UpDownWeights wts;
    for (int j = 0; j < part.n; ++j) {
      double& v = slope[first + j];
      const double noise = s.sigma2 * difference_sumsq(d, {gid, size}, {up, down}, s.k, part.x[j], wts);
      const double square = v * v - noise / (step * step);
      v = square > 0.0 ? std::copysign(std::sqrt(square), v) : 0.0;
    }
  });
  if (!done) s.stopped = true;
  return done;
}
