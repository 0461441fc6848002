// Kernel estimates from the moment tree: each point's window summed from
// the tree's blocks and unions, independently of every other point.
#include <algorithm>
#include <cmath>
#include <limits>

#include "smoother/momtree.h"
#include "smoother/powers.h"
#include "smoother/span.h"

namespace {

using span::addpart;
using span::Span;

// The estimate in window w: the full cells cfirst..clast from the tree
// (cfirst the first cell that starts at or above lo, clast the last that
// ends at or below hi), plus the two cut cells, in the point's frame. A
// window inside one cell takes that cell's value. NaN when the moments are
// not finite, for the caller to sum the window cell by cell.
template <int KP1>
double treepoint(const MomentTree& tree, const Kernel& k, const Span& w) {
  const Design& d = tree.design();
  const double* s = d.s;
  const double* y = tree.values();
  const int n = d.n;
  const int cfirst = static_cast<int>(std::lower_bound(s, s + n, w.lo) - s) + 1;
  const int clast = static_cast<int>(std::upper_bound(s + cfirst, s + n + 1, w.hi) - s) - 1;
  if (clast >= 1 && w.lo >= s[clast - 1] && w.hi <= s[clast]) {
    return (k.nue == 0) ? y[clast - 1] : 0.0;
  }
  Moments mom{};
  if (cfirst <= clast) tree.add_cells<KP1>(cfirst, clast, w.f, mom);
  if (cfirst != 1) addpart<KP1>(mom, w.lo, s[cfirst - 1], y[cfirst - 2], w.f);
  if (clast != n) addpart<KP1>(mom, s[clast], w.hi, y[clast], w.f);
  for (int j = 0; j < KP1; ++j) {
    if (!std::isfinite(mom[j])) return std::numeric_limits<double>::quiet_NaN();
  }
  double estx = 0.0;
  momestimate(mom, k, w.boundary ? &w.coef : nullptr, estx);
  if (k.nue > 0) estx = estx / powi(w.f.hh, k.nue);
  return estx;
}

template <int KP1>
void treepoints(const MomentTree& tree, double bw, double h, const Kernel& k, const Points& x,
                double* out) {
  const Design& d = tree.design();
  for (int j = 0; j < x.n; ++j) {
    const Span w = span::window(d, k, x.x[j], h);
    double est = std::numeric_limits<double>::quiet_NaN();
    // A bandwidth or output point that is not a number gives NaN, as in
    // the other methods.
    if (!(std::isnan(w.lo) || std::isnan(w.hi) || std::isnan(w.f.hh))) {
      est = treepoint<KP1>(tree, k, w);
      if (std::isnan(est)) kerndirect(d, tree.values(), bw, k, {x.x + j, 1}, &est);
    }
    out[j] = est;
  }
}

}  // namespace

void kerntree(const MomentTree& tree, double bw, const Kernel& k, const Points& x,
              double* out) {
  const Design& d = tree.design();
  if (!tree.usable() || !supported(k) || k.korder + 1 > tree.moments()) {
    kerndirect(d, tree.values(), bw, k, x, out);
    return;
  }
  const double h = clamp_bandwidth(d, k, bw);
  switch (k.korder + 1) {
    case 3: treepoints<3>(tree, bw, h, k, x, out); break;
    case 4: treepoints<4>(tree, bw, h, k, x, out); break;
    case 5: treepoints<5>(tree, bw, h, k, x, out); break;
    case 6: treepoints<6>(tree, bw, h, k, x, out); break;
    case 7: treepoints<7>(tree, bw, h, k, x, out); break;
    case 8: treepoints<8>(tree, bw, h, k, x, out); break;
    default: treepoints<9>(tree, bw, h, k, x, out); break;
  }
}
