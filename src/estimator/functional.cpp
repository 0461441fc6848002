// Functional sum and the smoothed interpolation sequence.
#include <algorithm>
#include <array>
#include <cmath>

#include "estimator/stages.h"
#include "variance/stretches.h"

namespace {

// Puts s[0..n] into ascending order as repeated exchange passes would: a
// value that is not a number is never exchanged, so each stretch between two
// of them is sorted on its own.
void order_sequence(double* s, int n) {
  double* first = s;
  double* const end = s + n + 1;
  while (first != end) {
    double* stop = std::find_if(first, end, [](double v) { return std::isnan(v); });
    if (!std::is_sorted(first, stop)) std::stable_sort(first, stop);
    first = (stop == end) ? end : stop + 1;
  }
}

// True when s[0..n] holds numbers only, in ascending order (order_sequence
// then leaves it as it is), checked in blocks through run; false also when
// run was stopped (stopped is then set).
bool ascending(const double* s, int n, const TaskRunner& run, bool& stopped) {
  return all_blocks(0, n + 1, run, stopped, [s](int a, int b) {
    for (int i = a; i < b; ++i) {
      if (std::isnan(s[i]) || (i > 0 && s[i] < s[i - 1])) return false;
    }
    return true;
  });
}

// The bandwidth of the sequence smoothing of m ranked points from the
// noise-to-signal ratio: the functional sum over the squared range and the
// spread of the observations of the residual variance (zweights), free of
// the units of t and y. Both terms come from the same observations, so the
// ratio of one huge value among them stays near that of pure noise (about
// 1) and the bandwidth within the factor (1 / q)^e1 of the one without it. With ties the m
// ranked points are groups of the n design points. The functional sum
// counts a group's cell, shared evenly by its k members, as n times its
// square over k; the group's mean as one of m points, with the variance
// of a mean (over k), counts m times the square over k: m / n of the sum.
double sequence_bandwidth(const Stage& s, int m) {
  const int n = s.c.n;
  const double k = s.k.korder;
  const double range = s.sright - s.sleft;
  double q = (s.vsum == 0.0) ? 0.0 : s.vsum / ((range * range) * s.vary);
  if (m < n) q = q * (static_cast<double>(m) / n);
  const double e1 = k / (6.0 * k + 3.0);
  const double e2 = -((3.0 * k + 1.0) / (6.0 * k + 3.0));
  return (std::pow(static_cast<double>(m), e2) * std::pow(q, e1)) * 0.5;
}

// The points that the sequence smoothing ranks: the design points, or with
// ties (fewer cells than points) one point per group of equal design
// points, kept in ws.group_t.
Points ranked_points(const Stage& s, Workspace& ws) {
  const Curve& c = s.c;
  if (s.cells == c.n) return {c.t, c.n};
  ws.group_t.clear();
  for (int i = 0; i < c.n; ++i) {
    if (i == 0 || c.t[i] != c.t[i - 1]) ws.group_t.push_back(c.t[i]);
  }
  return {ws.group_t.data(), static_cast<int>(ws.group_t.size())};
}

// The groups' cell ends gs[0..groups] as the ends of the members' cells in
// seq[0..n]: the first member's lower end and the last member's upper end,
// then the ends in between shared out evenly.
void expand_groups(const double* t, int n, const double* gs, double* seq) {
  int g = 0;
  for (int i = 0; i < n; ++i) {
    if (i == 0 || t[i] != t[i - 1]) seq[i] = gs[g++];
  }
  seq[n] = gs[g];
  share_group_cells(t, n, seq);
}

// Keeps the first and the last ranked point inside the sequence: the smooth
// of the ranks may draw its ends into a crowd of points (near ties) beside
// a wide gap, and the sequence would then no longer span the design, so
// that estimates near its ends would come from boundary kernels far outside
// their range.
void keep_ends_outside(const double* x, int m, double* s) {
  s[0] = std::min(s[0], x[0]);
  s[m] = std::max(s[m], x[m - 1]);
}

}  // namespace

void share_group_cells(const double* t, int n, double* seq) {
  for (int first = 0; first < n;) {
    int last = first;
    while (last + 1 < n && t[last + 1] == t[first]) ++last;
    const int members = last - first + 1;
    if (members > 1) {
      const double lo = seq[first];
      const double hi = seq[last + 1];
      const double width = hi - lo;
      // Not beyond the upper end where the width was rounded up.
      for (int j = 1; j < members; ++j) {
        seq[first + j] = std::min(lo + (width * j) / members, hi);
      }
    }
    first = last + 1;
  }
}

void zfunctional(Stage& s, Workspace& ws) {
  const int n = s.c.n;
  double* seq = ws.seq.data();
  const TaskRunner run = stage_runner(s);
  std::array<double, 1> vsum{0.0};
  const auto first_sum = [&s, seq, n](int a, int b, double* sum) {
    for (int i = a; i < b; ++i) {
      const double d = seq[i + 1] - seq[i];
      sum[0] = sum[0] + d * d * n * s.sigma2 * data_weight(s, i);
    }
  };
  if (!block_sums<1>(s.ilo, s.ihi + 1, run, vsum, first_sum)) return;
  s.vsum = vsum[0];

  // Smooth the m ranked points (the design points, or with ties one per
  // group) as a function of their rank, i / (m + 1) for point i, and
  // evaluate the smooth at the midpoints of that uniform design, which are
  // also its interpolation sequence: the smooth becomes the new sequence,
  // of the groups' cells with ties. The smoother reads a design's points
  // only for their spacing (bandwidth bounds and method choice), which the
  // cell ends (i + 0.5) / (m + 1) share with the ranks: one array serves as
  // points, sequence and output points.
  //
  // Ranking a group's members one by one would give the group as many
  // ranks as members: a large group then fills the smoothing windows of
  // the ranks around it, and the smooth draws the points beside it, the
  // ends of the design among them, into the group, so that the sequence
  // no longer spans the design and estimates there turn into boundary
  // kernels far outside their range.
  const Points pts = ranked_points(s, ws);
  const int m = pts.n;
  s.tree_ready = false;  // the sequence is about to change, and ws.useq may hold the tree's sums
  ws.useq.resize(static_cast<std::size_t>(n) + 1);
  const double dm1 = static_cast<double>(m) + 1.0;
  double* useq = ws.useq.data();
  const bool filled = for_chunks(s.host, {useq, m + 1}, [useq, dm1](const Points& part, int first) {
    for (int i = first; i < first + part.n; ++i) useq[i] = (static_cast<double>(i) + 0.5) / dm1;
  });
  if (!filled) {
    s.stopped = true;
    return;
  }
  if (m < n) ws.group_s.resize(static_cast<std::size_t>(m) + 1);
  double* smooth = (m < n) ? ws.group_s.data() : seq;
  const Design uniform{ws.useq.data() + 1, ws.useq.data(), m};
  if (!smooth_pass(s, {uniform, pts.x, sequence_bandwidth(s, m), Kernel{0, 2}},
                   {ws.useq.data(), m + 1}, smooth)) {
    return;
  }

  // The smooth may come out with descending pairs near the ends; order it and
  // form the functional sum on the ordered sequence.
  bool stopped = false;
  if (!ascending(smooth, m, run, stopped)) {
    if (stopped) return;
    order_sequence(smooth, m);
  }
  keep_ends_outside(pts.x, m, smooth);
  if (m < n) expand_groups(s.c.t, n, smooth, seq);
  vsum[0] = 0.0;
  const auto second_sum = [&s, seq, n](int a, int b, double* sum) {
    for (int i = a; i < b; ++i) {
      const double d = seq[i + 1] - seq[i];
      sum[0] = sum[0] + d * d * n * data_weight(s, i) * s.sigma2;
    }
  };
  if (!block_sums<1>(0, n, run, vsum, second_sum)) return;
  s.vsum = vsum[0];
}
