// A smoothing pass in chunks of output points, with the host's interrupt
// check between chunks.
#include <algorithm>

#include "estimator/stages.h"

namespace {

// Output points per chunk: at least 4096, and at most 64 chunks a pass, so
// that a chunk is a few milliseconds of work and the updating method's
// fresh sum at the start of each chunk stays a small part of the pass.
int chunk_size(int npoints) { return std::max(4096, (npoints + 63) / 64); }

}  // namespace

bool for_chunks(const Reporter* host, const Points& x,
                const std::function<void(const Points&, int first)>& work, int chunk) {
  if (chunk <= 0) chunk = chunk_size(x.n);
  const int chunks = (x.n + chunk - 1) / chunk;
  // Every chunk is computed on its own, so the results do not depend on
  // which thread computes which chunk, or in which order.
  const auto one = [&](int c) {
    const int first = c * chunk;
    work({x.x + first, std::min(chunk, x.n - first)}, first);
  };
  return host ? host->run(chunks, one) : Reporter().run(chunks, one);
}

// Chunks of a pass with few output points on a large design, such as the
// plug-in's grid, which the threads share: up to 16, but no more than the
// window fits into the range, since each chunk sums its first window afresh
// (a cost of the window's cells) and then walks its share of the design.
constexpr int kLargeDesign = 1 << 16;
constexpr int kFewChunks = 16;

int pass_chunk(const Design& d, double bw, int npoints) {
  if (d.n < kLargeDesign || npoints >= kLargeDesign) return 0;  // the usual size
  const double share = 2.0 * bw / (d.t[d.n - 1] - d.t[0]);
  const double fit = share > 0.0 ? 1.0 / share : kFewChunks;
  const int chunks = fit >= kFewChunks ? kFewChunks : (fit >= 1.0 ? static_cast<int>(fit) : 1);
  return std::max(16, (npoints + chunks - 1) / chunks);
}

// Builds ws.tree for the cells of p.d carrying p.y with the moments of p.k,
// in parts side by side, its sums in ws.useq where they fit: the rank
// design and the residuals are not in use while the tree is (whoever
// writes ws.useq marks the tree as not ready). False, with s.stopped set,
// when stopped.
bool build_tree(Stage& s, Workspace& ws, const Pass& p) {
  ws.tree.reset(p.d, p.y, p.k.korder + 1, ws.useq.data(), ws.useq.size());
  const auto part = [&ws](int i) { ws.tree.sum_part(i); };
  const bool done = s.host ? s.host->run(ws.tree.parts(), part)
                           : Reporter().run(ws.tree.parts(), part);
  if (!done) {
    s.stopped = true;
    return false;
  }
  ws.tree.finish();
  s.tree_ready = true;
  return true;
}

// Output points per chunk of a tree pass: each point costs about a
// microsecond, so chunks of at least 16 points, at most 64 chunks a pass.
int tree_chunk(int npoints) { return std::max(16, (npoints + 63) / 64); }

bool data_pass(Stage& s, Workspace& ws, const Pass& p, const Points& x, double* out) {
  if (!prefer_tree(p.d, p.bw, x.n)) return smooth_pass(s, p, x, out);
  if (!s.tree_ready || ws.tree.moments() < p.k.korder + 1) {
    if (!build_tree(s, ws, p)) return false;
  }
  const bool done = for_chunks(
      s.host, x,
      [&](const Points& part, int first) { kerntree(ws.tree, p.bw, p.k, part, out + first); },
      tree_chunk(x.n));
  if (!done) s.stopped = true;
  return done;
}

TaskRunner stage_runner(Stage& s) {
  if (!s.host) return {};
  return [&s](int count, const std::function<void(int)>& task) {
    const bool done = s.host->run(count, task);
    if (!done) s.stopped = true;
    return done;
  };
}

bool smooth_pass(Stage& s, const Pass& p, const Points& x, double* out) {
  // A chunk of a wide window may start with a fresh sum of millions of
  // cells: it asks within, and a stop it sees ends the run.
  std::function<bool()> stopping;
  if (s.host) stopping = [&s] { return s.host->stopping(); };
  const bool done = for_chunks(
      s.host, x,
      [&](const Points& part, int first) {
        kernsmooth_polled(p.d, p.y, p.bw, p.k, part, {out + first, stopping});
      },
      pass_chunk(p.d, p.bw, x.n));
  if (!done) s.stopped = true;
  return done;
}
