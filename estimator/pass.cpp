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

bool smooth_pass(Stage& s, const Pass& p, const Points& x, double* out) {
  const int chunk = chunk_size(x.n);
  for (int first = 0; first < x.n; first += chunk) {
    if (s.host && s.host->interrupted()) {
      s.stopped = true;
      return false;
    }
    const int count = std::min(chunk, x.n - first);
    kernsmooth(p.d, p.y, p.bw, p.k, {x.x + first, count}, out + first);
  }
  return true;
}
