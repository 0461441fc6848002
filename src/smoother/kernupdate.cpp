// Updating method: kernel estimates from moments carried from point to point.
//
// The moments of a window's full cells are kept in one frame, that of the
// window summed afresh last (its centre, with the bandwidth h as scale):
// cells that leave the window are removed and cells that come in are added
// in that frame, so a cell's removal takes off exactly the terms its
// addition put on, and a cell boundary shared by the cells of two updates
// is evaluated identically in both. Each output point carries a copy of the
// vector to its own frame, once. Nothing but the distance between the two
// frames (and the data in the window) sets the rounding error of an
// estimate; the number of points since the fresh sum does not.
#include <cmath>
#include <functional>
#include <limits>

#include "smoother/moments.h"
#include "smoother/powers.h"
#include "smoother/smoother.h"
#include "smoother/span.h"
#include "smoother/unroll.h"

namespace {

using span::Span;
using span::addpart;
using span::window;

// Farthest distance, in bandwidths, between the centre of a window and that
// of the last fresh sum, for kernel order korder. The rounding errors of
// the moments in the frame of the sum reach a point's frame through the
// shift between the two, whose coefficients grow like the distance to the
// power korder. Against the direct method at n = 10^6, relative to
// max|y| / hh^nue (uniform, random and clustered designs, bandwidths of
// 4 spacings to 0.45 of the range, data at 0 and at 10^3): (0,2) within
// 5e-14 at two bandwidths as at half of one; (1,3) 8e-14 at one, 8e-13 at
// two; (0,4) 1.5e-13 and (2,4) 1.5e-12 at one, (2,4) 2e-13 at half;
// orders 5 and 6 at half a bandwidth within 3e-12, (4,6) 6e-11; the
// pilots (5,7) and (6,8), at n = 2000 on uniform, random and clustered
// designs, 1.1e-9 and 3e-8, where the direct method's own boundary sums,
// with coefficients of up to 1e12, round about as much. Sums at
// least that far apart keep the cost linear: with ascending points every
// cell is summed afresh at most 1 + 2 / travel times.
double travel(int korder) {
  if (korder <= 2) return 2.0;
  if (korder == 3) return 1.0;
  return 0.5;
}

// The carried moments are summed afresh once the cells passed since the
// last fresh sum outweigh those the window keeps by this factor. The
// moments carry rounding errors in proportion to every term added or
// removed since that sum (the chunks below round each run), so a large value
// that has left the window would otherwise stay in them as its rounding
// error, which cancellation then lays bare against the small values left.
// Between the sums that the travel sets, ordinary data pass 3 to 10 times
// the window's weight (n = 2 10^4, bandwidths of 40 spacings to 0.45 of the
// range, (0,2), (1,3), (2,4)), up to 250 times on designs of tight clusters,
// whose windows between clusters keep few cells: none of them sums afresh
// for it, and what the passed cells leave behind stays within some 10^3
// times the rounding of the window's own values.
constexpr double kPassedRatio = 1024.0;

// Cells summed into a local vector before joining the moments. The local
// sum rounds in proportion to its length, and cells added in one run (after
// a jump) but removed in others leave that rounding behind: after jumps in
// random order, chunks of 64 kept (2, 4) within 3e-13 of the direct method,
// chunks of 8 within 1e-13, for a sixth more time; joining every cell costs
// twice the time.
constexpr int kChunk = 8;

// Joins between two questions to the caller's stop check: some 2^16 cells
// of a fresh sum, or the moves of some 8000 points.
constexpr int kPollJoins = 1 << 13;

template <int KP1>
bool finite(const Moments& mom) {
  GM_UNROLL_MOMENTS
  for (int j = 0; j < KP1; ++j) {
    if (!std::isfinite(mom[j])) return false;
  }
  return true;
}

// The moments of the cells that lie wholly inside the current window (the
// full cells cfirst..clast), in the frame (xb, h) of the window of the last
// fresh sum, kept from one window to the next: cells that leave are
// removed and cells that come in are added, all in that frame. KP1 =
// korder + 1 moments.
template <int KP1>
class MomentWindow {
 public:
  MomentWindow(const Design& d, const double* y, const Kernel& k, double h,
               const std::function<bool()>& stop)
      : d_(d), y_(y), k_(k), h_(h), inv_(1.0 / h), hpow_(powi(h, k.nue)),
        reach_(travel(k.korder) * h), weights_(interior_moment_weights(k)), stop_(stop),
        polled_(static_cast<bool>(stop)) {}

  // Brings the moments to window w.
  void move(const Span& w);
  // The next window starts afresh (after a window that is not a number).
  void forget() { fresh_ = true; }
  // The estimate in window w, which the moments were last moved to.
  double estimate(const Span& w) const;
  // True once stop_ said stop: the runs of cells end early from then on.
  bool stopped() const { return stopped_; }

 private:
  bool decide(const Span& w) const;
  void build(const Span& w);
  bool advance(const Span& w);
  template <int step, Sign sign>
  void cellrun(int from, int to);
  bool outweighed() const { return !(passed_ <= kPassedRatio * kept_); }

  const Design& d_;
  const double* y_;
  Kernel k_;
  double h_;
  double inv_;
  double hpow_;   // h^nue, the scaling of an interior window's estimate
  double reach_;  // the travel in units of t
  const double* weights_;  // the interior kernel's moment weights
  CarriedMoments mom_;
  int cfirst_ = 1;
  int clast_ = 0;
  // The weight of the values, sum |y| |P_1(near) - P_1(far)| over cells:
  // of the full cells in the window (carried as the moments are), and of
  // every cell added or removed since the last fresh sum (that sum's too).
  double kept_ = 0.0;
  double passed_ = 0.0;
  bool fresh_ = true;  // the next point sums afresh
  double xb_ = 0.0;    // centre of the frame of the moments
  const std::function<bool()>& stop_;  // asked every kPollJoins joins
  const bool polled_;                  // stop_ holds a check
  int joins_ = 0;
  bool stopped_ = false;
};

// The one place that decides whether the moments are summed afresh; true
// when they are.
template <int KP1>
bool MomentWindow<KP1>::decide(const Span& w) const {
  // The first point; after a point that is not a number; no full cell in
  // the previous window; a vector that is no longer finite (data or points
  // that are not finite).
  if (fresh_ || !(cfirst_ <= clast_) || !finite<KP1>(mom_.hi)) return true;
  const double* s = d_.s;
  // The incremental steps rely on the last full cell starting inside the
  // window (else the cells added at the top need not start inside it) and
  // on the first full cell starting at or below hi (else the cells added at
  // the bottom need not end inside it, as after a jump down); a window that
  // is not a number fails the second test.
  if (s[clast_ - 1] < w.lo || !(w.hi >= s[cfirst_ - 1])) return true;
  // Accuracy: the carry from the frame of the sum to the window's centre
  // (see travel). Neither the number of points nor that of the cells
  // added and removed since the sum matters: a cell's removal takes off
  // exactly the terms its addition put on, and the moments keep their
  // rounding residue.
  return !(std::fabs(w.xc - xb_) <= reach_);
}

template <int KP1>
void MomentWindow<KP1>::move(const Span& w) {
  bool resum = decide(w);
  // Without a full cell left after the update the cut cells must be found
  // afresh (the window may lie strictly inside one cell); and when the
  // cells passed outweigh those kept, their rounding errors would.
  if (!resum) resum = !advance(w) || outweighed();
  if (resum) build(w);
  fresh_ = false;
}

// Adds or removes the cells from, from + step, ..., to (step = +1 or -1,
// from and to in 1..n) in the frame (xb, h), in that order; the direction
// and the sign are fixed per instantiation, so a run's set-up is little
// more than its first boundary. A boundary
// shared by two cells of the run is evaluated once; the terms are summed in
// chunks of kChunk cells, each chunk joined to the moments with its
// rounding error kept; the run's weight goes to kept and passed.
template <int KP1>
template <int step, Sign sign>
void MomentWindow<KP1>::cellrun(int from, int to) {
  static_assert(step == 1 || step == -1, "runs go up or down one cell at a time");
  if (stopped_) return;
  const double* s = d_.s;
  // The term of a cell is (P(near end) - P(far end)) y for an ascending
  // run that adds; descending runs and removals negate y (exactly).
  const double flip = ((step > 0) == (sign == Sign::Add)) ? 1.0 : -1.0;
  const double xb = xb_;
  double pnear[KP1];
  double pfar[KP1];
  double acc[KP1] = {};
  double weight = 0.0;
  legendre_values<KP1>((xb - s[step > 0 ? from - 1 : from]) * inv_, pnear);
  int inchunk = 0;
  for (int i = from;; i += step) {
    legendre_values<KP1>((xb - s[step > 0 ? i : i - 1]) * inv_, pfar);
    const double y = y_[i - 1] * flip;
    weight = weight + std::fabs((pnear[0] - pfar[0]) * y);
    GM_UNROLL_MOMENTS
    for (int j = 0; j < KP1; ++j) acc[j] = acc[j] + (pnear[j] - pfar[j]) * y;
    GM_UNROLL_MOMENTS
    for (int j = 0; j < KP1; ++j) pnear[j] = pfar[j];
    if (++inchunk == kChunk || i == to) {
      momjoin<KP1>(mom_, acc);
      GM_UNROLL_MOMENTS
      for (int j = 0; j < KP1; ++j) acc[j] = 0.0;
      inchunk = 0;
      if (polled_ && ++joins_ == kPollJoins) {
        joins_ = 0;
        stopped_ = stop_();
        if (stopped_) break;
      }
    }
    if (i == to) break;
  }
  passed_ = passed_ + weight;
  kept_ = (sign == Sign::Add) ? kept_ + weight : kept_ - weight;
}

// Sums the full cells of w from zero in ascending cell order, in the frame
// of w's centre. Cells whose lower end lies below lo form a prefix of the
// non-decreasing sequence, found by bisection; the cells from there that
// end at or below hi form the next run, its end found by bisection too
// (the cells are then added in ascending order). Leaves cfirst = the first
// cell not below lo (n + 1 if none) and clast = the last cell added
// (cfirst - 1 if none).
template <int KP1>
void MomentWindow<KP1>::build(const Span& w) {
  const double* s = d_.s;
  clear<KP1>(mom_);
  kept_ = 0.0;
  passed_ = 0.0;
  xb_ = w.xc;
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
  // The first cell i >= cfirst whose upper end s[i] lies above hi (n + 1
  // if none).
  b = d_.n + 1;
  while (a < b) {
    const int mid = a + (b - a) / 2;
    if (!(s[mid] > w.hi)) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  clast_ = a - 1;
  if (cfirst_ <= clast_) cellrun<1, Sign::Add>(cfirst_, clast_);
}

// Removes the cells that have left the window and adds those that have
// come in. Returns false when no full cell remains.
template <int KP1>
bool MomentWindow<KP1>::advance(const Span& w) {
  const double* s = d_.s;
  const int n = d_.n;
  const int lastfull = clast_;
  bool removedtop = false;
  bool removedbottom = false;
  if (s[clast_] > w.hi) {
    // From the top down to the first cell that starts at or below hi.
    int i = clast_;
    while (i > cfirst_ && s[i - 1] > w.hi) --i;
    cellrun<-1, Sign::Remove>(clast_, i);
    removedtop = true;
    clast_ = i - 1;
  }
  if (s[cfirst_ - 1] < w.lo && cfirst_ <= lastfull) {
    // From the bottom up to the first cell that ends at or above lo. A cell
    // that left at both ends (the window now lies strictly inside it) is
    // removed twice; no full cell remains then, and a fresh sum follows.
    int i = cfirst_;
    while (i < lastfull && s[i] < w.lo) ++i;
    cellrun<1, Sign::Remove>(cfirst_, i);
    removedbottom = true;
    cfirst_ = i + 1;
  }
  if (!removedtop) {
    // Upward while the next cell ends at or below hi.
    int i = clast_;
    while (i < n && !(s[i + 1] > w.hi)) ++i;
    if (i > clast_) cellrun<1, Sign::Add>(clast_ + 1, i);
    clast_ = i;
  }
  if (!removedbottom) {
    // Downward while the next cell starts at or above lo.
    int i = cfirst_;
    while (i > 1 && !(s[i - 2] < w.lo)) --i;
    if (i < cfirst_) cellrun<-1, Sign::Add>(cfirst_ - 1, i);
    cfirst_ = i;
  }
  return cfirst_ <= clast_;
}

template <int KP1>
double MomentWindow<KP1>::estimate(const Span& w) const {
  const double* s = d_.s;
  // A window inside one cell takes that cell's value.
  if (clast_ >= 1 && w.lo >= s[clast_ - 1] && w.hi <= s[clast_]) {
    return (k_.nue == 0) ? y_[clast_ - 1] : 0.0;
  }
  // The full cells' moments carried from the frame of the sum to the
  // point's frame, plus the two cut cells.
  Moments momc = combined<KP1>(mom_);
  // An interior window keeps the scale of the sum, whose inverse and power
  // were formed once (the same bits as forming them here).
  const bool interior = w.f.hh == h_;
  const double inv = interior ? inv_ : 1.0 / w.f.hh;
  if (w.f.x != xb_ || !interior) {
    ShiftTable once;
    // A pure shift where the scale is kept, also where (1 / h) * h rounds
    // away from 1.
    const double r = interior ? 1.0 : inv * h_;
    momshift(momc, KP1, (w.f.x - xb_) * inv, r, once);
  }
  if (cfirst_ != 1) addpart<KP1>(momc, w.lo, s[cfirst_ - 1], y_[cfirst_ - 2], w.f, inv);
  if (clast_ != d_.n) addpart<KP1>(momc, s[clast_], w.hi, y_[clast_], w.f, inv);
  double estx = 0.0;
  if (w.boundary) {
    momestimate(momc, k_, &w.coef, estx);
  } else {
    estx = interior_estimate<KP1>(weights_, momc.data());
  }
  if (k_.nue > 0) estx = estx / (interior ? hpow_ : powi(w.f.hh, k_.nue));
  return estx;
}

template <int KP1>
void updatepoints(const Design& d, const double* y, double h, const Kernel& k,
                  const Points& x, double* out, const std::function<bool()>& stop) {
  MomentWindow<KP1> mw(d, y, k, h, stop);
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
    if (mw.stopped()) return;
    out[j] = mw.estimate(w);
  }
}

}  // namespace

void kernupdate(const Design& d, const double* y, double bw, const Kernel& k,
                const Points& x, double* out) {
  kernupdate_polled(d, y, bw, k, x, out);
}

void kernupdate_polled(const Design& d, const double* y, double bw, const Kernel& k,
                       const Points& x, const PassOut& to) {
  double* const out = to.out;
  const std::function<bool()>& stop = to.stop;
  if (!supported(k)) {
    kerndirect(d, y, bw, k, x, out);
    return;
  }
  const double h = clamp_bandwidth(d, k, bw);
  // Specialised on the number of moments once per call.
  switch (k.korder + 1) {
    case 3: updatepoints<3>(d, y, h, k, x, out, stop); break;
    case 4: updatepoints<4>(d, y, h, k, x, out, stop); break;
    case 5: updatepoints<5>(d, y, h, k, x, out, stop); break;
    case 6: updatepoints<6>(d, y, h, k, x, out, stop); break;
    case 7: updatepoints<7>(d, y, h, k, x, out, stop); break;
    case 8: updatepoints<8>(d, y, h, k, x, out, stop); break;
    default: updatepoints<9>(d, y, h, k, x, out, stop); break;
  }
}
