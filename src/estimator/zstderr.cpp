// Standard errors of the final estimate from the sums of its squared weights.
#include <algorithm>
#include <cmath>
#include <limits>

#include "estimator/stages.h"

namespace {

// The design with every group of equal design points merged into one cell
// (the union of its members' cells), each cell's factor 1 / (its members):
// a member's weight in the estimate is its share of the group's weight,
// since each member enters as the group's mean. Without ties, the design
// itself with factors 1 (null).
struct Merged {
  Design d;
  const double* f = nullptr;
};

Merged merge_ties(const Curve& c, Workspace& ws) {
  const double* t = c.t;
  if (!has_ties(c)) return {{c.t, ws.seq.data(), c.n}, nullptr};
  ws.group_t.clear();
  ws.group_f.clear();
  ws.group_s.assign(1, ws.seq[0]);
  for (int first = 0; first < c.n;) {
    int last = first;
    while (last + 1 < c.n && t[last + 1] == t[first]) ++last;
    ws.group_t.push_back(t[first]);
    ws.group_f.push_back(1.0 / (last - first + 1));
    ws.group_s.push_back(ws.seq[last + 1]);
    first = last + 1;
  }
  const int groups = static_cast<int>(ws.group_t.size());
  return {{ws.group_t.data(), ws.group_s.data(), groups}, ws.group_f.data()};
}

// Output points per chunk of the sums of squared weights: at least 1024,
// and at most 16 chunks, since each chunk starts its sums of a wide window
// afresh; 64 chunks (of at least 4 points) where the carried sums' blocks
// are shared.
constexpr int kChunk = 1024;
constexpr int kSharedChunks = 64;

}  // namespace

bool zstderr(const Curve& c, const Points& tt, const Result& r, Workspace& ws,
             const Reporter& report, double* se) {
  if (r.failure) {
    for (int j = 0; j < tt.n; ++j) se[j] = std::numeric_limits<double>::quiet_NaN();
    return r.failure != Condition::Interrupted;
  }
  const Design d{c.t, ws.seq.data(), c.n};
  const Kernel k{r.nue, r.korder};
  const Merged m = merge_ties(c, ws);
  const double var = r.variance;
  // The bandwidth as every method of the estimate clamped it. The sums run
  // in smaller chunks than the estimate, since points near the ends sum
  // every cell of their window and gather in the first and the last chunk.
  const double h = clamp_bandwidth(d, k, r.bandwidth);
  // Few points on a large design share the threads as the estimate's
  // passes do.
  const int few = pass_chunk(d, h, tt.n);
  // A chunk may sum millions of cells: it asks within, and a stop it sees
  // ends the run.
  const std::function<bool()> stopping = [&report] { return report.stopping(); };
  // The carried sums' blocks, summed once for every chunk, side by side.
  ws.squares.reset(m.d, m.f, h, k, tt);
  if (!report.run(ws.squares.parts(), [&ws](int p) { ws.squares.sum_part(p); })) return false;
  ws.squares.finish();
  // With the blocks shared, a chunk's first window costs the cells of two
  // blocks and the carrying of the others, not a window's cells: the points
  // go in kSharedChunks chunks, which keep the threads evenly busy.
  int chunk = few > 0 ? few : std::max(kChunk, (tt.n + 15) / 16);
  if (ws.squares.blocked()) chunk = std::max(4, (tt.n + kSharedChunks - 1) / kSharedChunks);
  return for_chunks(
      &report, tt,
      [&](const Points& part, int first) {
        double* out = se + first;
        if (!kernsumsq(m.d, m.f, h, k, part, {out, stopping, &ws.squares})) return;
        for (int j = 0; j < part.n; ++j) out[j] = std::sqrt(var * out[j]);
      },
      chunk);
}
