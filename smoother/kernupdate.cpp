// Updating method: kernel estimates from moments carried from point to point.
#include <cmath>
#include <limits>

#include "smoother/moments.h"
#include "smoother/powers.h"
#include "smoother/smoother.h"

namespace {

// One output point's window [lo, hi] with its frame; the boundary kernel's
// primitive when the window is moved inside an end of the sequence.
struct Span {
  double lo = 0.0;
  double hi = 0.0;
  Frame f;
  bool boundary = false;
  Primitive coef{};
};

Span window(const Design& d, const Kernel& k, double x, double h) {
  const double* s = d.s;
  Span w;
  w.f.x = x;
  if (s[0] + h > x) {
    w.lo = s[0];
    w.hi = 2.0 * h + s[0];
    w.f.hh = w.hi - x;
    w.boundary = true;
    w.coef = boundary_primitive(k, (x - s[0]) / w.f.hh, Side::Left);
  }
  if (h + x > s[d.n]) {
    w.lo = s[d.n] - 2.0 * h;
    w.hi = s[d.n];
    w.f.hh = x - w.lo;
    w.boundary = true;
    w.coef = boundary_primitive(k, (s[d.n] - x) / w.f.hh, Side::Right);
  }
  if (!w.boundary) {
    w.f.hh = h;
    w.lo = x - h;
    w.hi = h + x;
  }
  return w;
}

// Farthest distance, in half-widths of the current window, at which a
// window since the last build may lie before the moments are summed afresh.
constexpr double kSpan = 5.5;

// Largest factor by which the scale may shrink below the largest scale
// since the last build before the moments are summed afresh.
constexpr double kShrink = 2.5;

// Points updated after a fresh sum before the next one.
constexpr int kMaxUpdates = 100;

// The moments of the cells that lie wholly inside the current window (the
// full cells cfirst..clast), carried from one window to the next: cells
// that leave are removed in the old frame, the vector is shifted and
// rescaled to the new frame, and cells that come in are added in it.
class MomentWindow {
 public:
  MomentWindow(const Design& d, const double* y, const Kernel& k)
      : d_(d), y_(y), k_(k), leg_(k.korder + 1) {}

  // Brings the moments to window w.
  void move(const Span& w);
  // The next window starts afresh (after a window that is not a number).
  void forget() { fresh_ = true; }
  // The estimate in window w, which the moments were last moved to.
  double estimate(const Span& w) const;

 private:
  enum class Step { Fresh, Resum, Update };
  Step decide(const Span& w) const;
  void build(const Span& w);
  bool advance(const Span& w);
  void cellrun(int from, int to, int step, const Frame& f, Sign sign);

  const Design& d_;
  const double* y_;
  Kernel k_;
  Legendre leg_;
  Moments mom_{};
  ShiftTable shift_;
  int cfirst_ = 1;
  int clast_ = 0;
  int nupd_ = 0;           // points since the last fresh sum
  bool fresh_ = true;      // the next point sums afresh
  double loref_ = 0.0;     // window ends at the last build
  double hiref_ = 0.0;
  double spanlo_ = 0.0;    // range covered by all windows since then
  double spanhi_ = 0.0;
  double hhbig_ = 0.0;     // the largest scale since then
  Span prev_;              // the previous window
};

bool finite(const Moments& mom, int kp1) {
  for (int j = 0; j < kp1; ++j) {
    if (!std::isfinite(mom[j])) return false;
  }
  return true;
}

// The one place that decides whether the moments are summed afresh.
MomentWindow::Step MomentWindow::decide(const Span& w) const {
  // After the previous window: no cell is full, that window lay wholly
  // beyond the window of the last build (the vector would be carried
  // further than one window), 100 points were updated, or the vector is no
  // longer finite (not-a-number or infinite data, bandwidths or points).
  if (fresh_ || !(cfirst_ <= clast_) || !(prev_.lo <= hiref_) || !(prev_.hi >= loref_) ||
      nupd_ > kMaxUpdates || !finite(mom_, leg_.count())) {
    return Step::Fresh;
  }
  const double* s = d_.s;
  const double x = w.f.x;
  const double hh = w.f.hh;
  // The incremental steps rely on the last full cell starting inside the
  // window (else the cells added at the top need not start inside it) and
  // on the first full cell starting at or below hi (else the cells added at
  // the bottom need not end inside it, as after a jump down); a window that
  // is not a number fails the second test.
  if (s[clast_ - 1] < w.lo || !(w.hi >= s[cfirst_ - 1])) return Step::Resum;
  // The vector also holds the rounding residue of every cell removed since
  // the last build; a residue from a window that lies far out in the new
  // scaled coordinate grows like P_kp1 there. With one bandwidth the
  // windows carried stay within 5 half-widths of x.
  if (x - spanlo_ > kSpan * hh || spanhi_ - x > kSpan * hh) return Step::Resum;
  // Carrying the vector to a scale smaller by the factor r amplifies its
  // rounding errors by about r^kp1; windows of points far outside the data
  // have large scales, and the next point inside would inherit them. With
  // one bandwidth, points within h/2 of the data keep every scale between h
  // and 2.5 h.
  if (hhbig_ > kShrink * hh) return Step::Resum;
  return Step::Update;
}

void MomentWindow::move(const Span& w) {
  const Step step = decide(w);
  bool resum = step != Step::Update;
  nupd_ = (step == Step::Fresh) ? 1 : nupd_ + 1;
  // Without a full cell left after the update the cut cells must be found
  // afresh (the window may lie strictly inside one cell).
  if (!resum) resum = !advance(w);
  if (resum) {
    build(w);
    loref_ = w.lo;
    hiref_ = w.hi;
    spanlo_ = w.lo;
    spanhi_ = w.hi;
    hhbig_ = w.f.hh;
  }
  if (w.lo < spanlo_) spanlo_ = w.lo;
  if (w.hi > spanhi_) spanhi_ = w.hi;
  if (w.f.hh > hhbig_) hhbig_ = w.f.hh;
  fresh_ = false;
  prev_ = w;
}

// Adds or removes the cells from, from + step, ..., to (step = +1 or -1,
// from and to in 1..n) in that order, each exactly as momupdate would. A
// boundary shared by two cells of the run is evaluated once.
void MomentWindow::cellrun(int from, int to, int step, const Frame& f, Sign sign) {
  const double* s = d_.s;
  const int kp1 = leg_.count();
  const double inv = 1.0 / f.hh;
  double pnear[7];
  double pfar[7];
  leg_.values((f.x - s[step > 0 ? from - 1 : from]) * inv, pnear);
  for (int i = from;; i += step) {
    leg_.values((f.x - s[step > 0 ? i : i - 1]) * inv, pfar);
    // P at the cell's lower and upper end.
    const double* plow = step > 0 ? pnear : pfar;
    const double* phigh = step > 0 ? pfar : pnear;
    const double y = y_[i - 1];
    if (sign == Sign::Add) {
      for (int j = 0; j < kp1; ++j) mom_[j] = mom_[j] + (plow[j] - phigh[j]) * y;
    } else {
      for (int j = 0; j < kp1; ++j) mom_[j] = mom_[j] + (phigh[j] - plow[j]) * y;
    }
    for (int j = 0; j < kp1; ++j) pnear[j] = pfar[j];
    if (i == to) break;
  }
}

// Sums the full cells of w from zero in ascending cell order. Cells whose
// lower end lies below lo form a prefix of the non-decreasing sequence,
// found by bisection; cells are then added until one reaches above hi.
// Leaves cfirst = the first cell not below lo (n + 1 if none) and clast =
// the last cell added (cfirst - 1 if none).
void MomentWindow::build(const Span& w) {
  const double* s = d_.s;
  mom_.fill(0.0);
  int a = 1;
  int b = d_.n + 1;
  while (a < b) {
    const int mid = a + (b - a) / 2;
    if (s[mid - 1] < w.lo) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  cfirst_ = a;
  int i = cfirst_;
  while (i <= d_.n && !(s[i] > w.hi)) ++i;
  clast_ = i - 1;
  if (cfirst_ <= clast_) cellrun(cfirst_, clast_, 1, w.f, Sign::Add);
}

// Removes the cells that have left the window, in the previous frame;
// carries the vector over; adds the cells that have come in, in the new
// frame. Returns false when no full cell remains.
bool MomentWindow::advance(const Span& w) {
  const double* s = d_.s;
  const int n = d_.n;
  const int lastfull = clast_;
  bool removedtop = false;
  bool removedbottom = false;
  if (s[clast_] > w.hi) {
    // From the top down to the first cell that starts at or below hi.
    int i = clast_;
    while (i > cfirst_ && s[i - 1] > w.hi) --i;
    cellrun(clast_, i, -1, prev_.f, Sign::Remove);
    removedtop = true;
    clast_ = i - 1;
  }
  if (s[cfirst_ - 1] < w.lo && cfirst_ <= lastfull) {
    // From the bottom up to the first cell that ends at or above lo. A cell
    // that left at both ends (the window now lies strictly inside it) is
    // removed twice; no full cell remains then, and a fresh sum follows.
    int i = cfirst_;
    while (i < lastfull && s[i] < w.lo) ++i;
    cellrun(cfirst_, i, 1, prev_.f, Sign::Remove);
    removedbottom = true;
    cfirst_ = i + 1;
  }
  const double inv = 1.0 / w.f.hh;
  momshift(mom_, leg_.count(), (w.f.x - prev_.f.x) * inv, inv * prev_.f.hh, shift_);
  if (!removedtop) {
    // Upward while the next cell ends at or below hi.
    int i = clast_;
    while (i < n && !(s[i + 1] > w.hi)) ++i;
    if (i > clast_) cellrun(clast_ + 1, i, 1, w.f, Sign::Add);
    clast_ = i;
  }
  if (!removedbottom) {
    // Downward while the next cell starts at or above lo.
    int i = cfirst_;
    while (i > 1 && !(s[i - 2] < w.lo)) --i;
    if (i < cfirst_) cellrun(cfirst_ - 1, i, -1, w.f, Sign::Add);
    cfirst_ = i;
  }
  return cfirst_ <= clast_;
}

double MomentWindow::estimate(const Span& w) const {
  const double* s = d_.s;
  // A window inside one cell takes that cell's value.
  if (clast_ >= 1 && w.lo >= s[clast_ - 1] && w.hi <= s[clast_]) {
    return (k_.nue == 0) ? y_[clast_ - 1] : 0.0;
  }
  // Otherwise the full cells' moments plus the two cut cells.
  Moments momc = mom_;
  if (cfirst_ != 1) {
    momupdate(momc, leg_, {w.lo, s[cfirst_ - 1], y_[cfirst_ - 2]}, w.f, Sign::Add);
  }
  if (clast_ != d_.n) {
    momupdate(momc, leg_, {s[clast_], w.hi, y_[clast_]}, w.f, Sign::Add);
  }
  double estx = 0.0;
  momestimate(momc, k_, w.boundary ? &w.coef : nullptr, estx);
  if (k_.nue > 0) estx = estx / powi(w.f.hh, k_.nue);
  return estx;
}

}  // namespace

void kernupdate(const Design& d, const double* y, double bw, const Kernel& k,
                const Points& x, double* out) {
  if (!supported(k)) {
    kerndirect(d, y, bw, k, x, out);
    return;
  }
  const Bounds b = smoother_bounds(d, k);
  double h = bw;
  if (h < b.lo) h = b.lo;
  if (h > b.hi) h = b.hi;
  MomentWindow mw(d, y, k);
  for (int j = 0; j < x.n; ++j) {
    const Span w = window(d, k, x.x[j], h);
    // A bandwidth or output point that is not a number makes every cell
    // weight NaN: the estimate is NaN without summing the whole design, and
    // the next point starts afresh.
    if (std::isnan(w.lo) || std::isnan(w.hi) || std::isnan(w.f.hh)) {
      out[j] = std::numeric_limits<double>::quiet_NaN();
      mw.forget();
      continue;
    }
    mw.move(w);
    out[j] = mw.estimate(w);
  }
}
