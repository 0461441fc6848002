// Functional sum and the smoothed interpolation sequence.
#include <algorithm>
#include <cmath>

#include "estimator/stages.h"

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

// The bandwidth of the sequence smoothing from the noise-to-signal ratio:
// the functional sum over the squared range and the spread of the data,
// free of the units of t and y.
double sequence_bandwidth(const Stage& s) {
  const int n = s.c.n;
  const double k = s.k.korder;
  const double range = s.sright - s.sleft;
  const double q = (s.vsum == 0.0) ? 0.0 : s.vsum / ((range * range) * s.vary);
  const double e1 = k / (6.0 * k + 3.0);
  const double e2 = -((3.0 * k + 1.0) / (6.0 * k + 3.0));
  return (std::pow(static_cast<double>(n), e2) * std::pow(q, e1)) * 0.5;
}

}  // namespace

void zfunctional(Stage& s, Workspace& ws) {
  const int n = s.c.n;
  double* seq = ws.seq.data();
  double vsum = 0.0;
  for (int i = s.ilo; i <= s.ihi; ++i) {
    const double d = seq[i + 1] - seq[i];
    vsum = vsum + d * d * n * s.sigma2 * data_weight(s, i);
  }
  s.vsum = vsum;

  // Smooth the design points as a function of their rank, i / (n + 1) for
  // point i, and evaluate the smooth at the midpoints of that uniform
  // design, which are also its interpolation sequence: the smooth becomes
  // the new sequence. The smoother reads a design's points only for their
  // spacing (bandwidth bounds and method choice), which the cell ends
  // (i + 0.5) / (n + 1) share with the ranks: one array serves as points,
  // sequence and output points.
  ws.useq.resize(static_cast<std::size_t>(n) + 1);
  const double dn1 = static_cast<double>(n) + 1.0;
  double* useq = ws.useq.data();
  const bool filled = for_chunks(s.host, {useq, n + 1}, [useq, dn1](const Points& part, int first) {
    for (int i = first; i < first + part.n; ++i) useq[i] = (static_cast<double>(i) + 0.5) / dn1;
  });
  if (!filled) {
    s.stopped = true;
    return;
  }
  const Design uniform{ws.useq.data() + 1, ws.useq.data(), n};
  s.tree_ready = false;  // the sequence is about to change
  if (!smooth_pass(s, {uniform, s.c.t, sequence_bandwidth(s), Kernel{0, 2}},
                   {ws.useq.data(), n + 1}, seq)) {
    return;
  }

  // The smooth may come out with descending pairs near the ends; order it and
  // form the functional sum on the ordered sequence.
  order_sequence(seq, n);
  vsum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = seq[i + 1] - seq[i];
    vsum = vsum + d * d * n * data_weight(s, i) * s.sigma2;
  }
  s.vsum = vsum;
}
