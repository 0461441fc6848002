// Sums of squared kernel weights: the variance factor of an estimate.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "smoother/direct.h"
#include "smoother/moments.h"

#include "smoother/powers.h"
#include "smoother/smoother.h"

namespace {

// The sum of squared weights, cell by cell: f times the square of each
// weight, over hh^(2 nue) for a derivative.
struct Squares {
  const double* f;
  int nue;
  double factor(int cell) const { return f ? f[cell - 1] : 1.0; }
  double one(int cell) const { return (nue == 0) ? factor(cell) : 0.0; }
  template <class V>
  void add(V& sum, int cell, V weight) const {
    sum = sum + factor(cell) * (weight * weight);
  }
  double finish(double sum, double hh) const {
    if (nue == 0) return sum;
    const double scale = powi(hh, nue);
    return sum / (scale * scale);
  }
};

// Asks the caller's stop check once per kPollCells cells of work, and says
// stop from its first yes on without asking again.
constexpr long kPollCells = 1L << 16;

class Poll {
 public:
  explicit Poll(const std::function<bool()>& stop) : stop_(stop) {}
  // Counts cells of work done; true once the check has said stop.
  bool after(long cells) {
    if (said_ || !stop_) return said_;
    work_ += cells;
    if (work_ < kPollCells) return false;
    work_ = 0;
    said_ = stop_();
    return said_;
  }
  bool said() const { return said_; }

 private:
  const std::function<bool()>& stop_;
  long work_ = 0;
  bool said_ = false;
};

// The second moments of the full cells of a window: M = sum over its cells
// c of f_c d_c d_c', d_c the differences of the Legendre polynomials P_1..
// P_kp1 between the cell's two ends in the window's frame. A weight is
// w_c = W' d_c for the Legendre weights W of the primitive, so the sum of
// f_c w_c^2 is W' M W; a change of frame carries every d_c by one matrix T
// (the one that carries a moment vector), so M by T M T'. M is symmetric:
// only its upper triangle (a <= b) is summed and carried, stored with kS =
// kMaxTerms rows and columns, of which kp1 are used.
constexpr int kS = kMaxTerms;
using Square = std::array<double, kS * kS>;

// Adds f_c d d' (upper triangle) for the differences d = p1 - p2.
void add_outer(Square& m, int kp1, double fc, const double* p1, const double* p2) {
  double dv[kS];
  for (int j = 0; j < kp1; ++j) dv[j] = p1[j] - p2[j];
  for (int a = 0; a < kp1; ++a) {
    for (int b = a; b < kp1; ++b) m[a * kS + b] += fc * (dv[a] * dv[b]);
  }
}

// add_cells for KP1 polynomials: the triangle kept in locals through the
// run, each cell end's values formed once (as Legendre::values forms them).
template <int KP1>
void add_run(Square& m, const Design& d, const double* f, int first, int last, const Frame& fr) {
  if (first > last) return;
  constexpr int kTri = KP1 * (KP1 + 1) / 2;
  double acc[kTri];
  for (int a = 0, i = 0; a < KP1; ++a) {
    for (int b = a; b < KP1; ++b) acc[i++] = m[a * kS + b];
  }
  double pa[KP1], pb[KP1];
  double* p1 = pa;
  double* p2 = pb;
  legendre_values<KP1>((fr.x - d.s[first - 1]) / fr.hh, p1);
  for (int c = first; c <= last; ++c) {
    legendre_values<KP1>((fr.x - d.s[c]) / fr.hh, p2);
    const double fc = f ? f[c - 1] : 1.0;
    double dv[KP1];
    for (int j = 0; j < KP1; ++j) dv[j] = p1[j] - p2[j];
    for (int a = 0, i = 0; a < KP1; ++a) {
      for (int b = a; b < KP1; ++b) acc[i++] += fc * (dv[a] * dv[b]);
    }
    std::swap(p1, p2);
  }
  for (int a = 0, i = 0; a < KP1; ++a) {
    for (int b = a; b < KP1; ++b) m[a * kS + b] = acc[i++];
  }
}

// The full cells first..last (1-based, consecutive) added to m in frame fr.
void add_cells(Square& m, const Legendre& leg, const Design& d, const double* f, int first,
               int last, const Frame& fr) {
  switch (leg.count()) {
    case 3: return add_run<3>(m, d, f, first, last, fr);
    case 4: return add_run<4>(m, d, f, first, last, fr);
    case 5: return add_run<5>(m, d, f, first, last, fr);
    case 6: return add_run<6>(m, d, f, first, last, fr);
    case 7: return add_run<7>(m, d, f, first, last, fr);
    case 8: return add_run<8>(m, d, f, first, last, fr);
    default: return add_run<kS>(m, d, f, first, last, fr);
  }
}

// The upper triangle of T M T' (M symmetric, given by its upper triangle)
// for the T that carries a moment vector by shift d and scale ratio r.
Square carried(const Square& m, int kp1, double d, double r) {
  ShiftTable table;
  double t[kS * kS];
  for (int j = 0; j < kp1; ++j) {
    Moments e{};
    e[j] = 1.0;
    momshift(e, kp1, d, r, table);
    for (int a = 0; a < kp1; ++a) t[a * kS + j] = e[a];
  }
  Square tm{};
  for (int a = 0; a < kp1; ++a) {
    for (int c = 0; c < kp1; ++c) {
      double sum = 0.0;
      for (int b = 0; b < kp1; ++b) sum += t[a * kS + b] * (b <= c ? m[b * kS + c] : m[c * kS + b]);
      tm[a * kS + c] = sum;
    }
  }
  Square out{};
  for (int a = 0; a < kp1; ++a) {
    for (int b = a; b < kp1; ++b) {
      double sum = 0.0;
      for (int c = 0; c < kp1; ++c) sum += tm[a * kS + c] * t[b * kS + c];
      out[a * kS + b] = sum;
    }
  }
  return out;
}

// m += T v T' for the triangle v (row by row) carried by shift d.
void add_carried(Square& m, int kp1, const double* v, double d) {
  Square mb{};
  for (int a = 0, i = 0; a < kp1; ++a) {
    for (int c = a; c < kp1; ++c) mb[a * kS + c] = v[i++];
  }
  const Square t = carried(mb, kp1, d, 1.0);
  for (int a = 0; a < kp1; ++a) {
    for (int c = a; c < kp1; ++c) m[a * kS + c] += t[a * kS + c];
  }
}

}  // namespace

// a + b exactly as hi + lo (Knuth's two-sum).
Wide two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly as hi + lo (Dekker's product).
Wide two_prod(double a, double b) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = kSplit * a, cb = kSplit * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Wide add(const Wide& a, const Wide& b) {
  Wide s = two_sum(a.hi, b.hi);
  s.lo += a.lo + b.lo;
  return two_sum(s.hi, s.lo);
}

Wide mul(const Wide& a, double b) {
  Wide p = two_prod(a.hi, b);
  p.lo += a.lo * b;
  return two_sum(p.hi, p.lo);
}

// The blocks: block j holds the cells c whose lower end s[c-1] lies in
// [s0 + j width, s0 + (j + 1) width), its second moments in the frame of
// its own centre s0 + (j + 0.5) width with scale h. A block's sums depend
// on the design, f, h, the kernel and j alone, so every chunk that reads
// it reads the same bits, whoever summed it.
namespace {
// Blocks per bandwidth, and the fewest mean cells a block spans: a fresh
// sum adds the cells of the window's two cut blocks one by one and carries
// each whole block, some 2 (kp1)^3 operations.
constexpr double kBlocksPerBandwidth = 128.0;
constexpr double kBlockCells = 256.0;
// The highest kernel order whose sums are made from blocks: a block's
// moments carried across up to a bandwidth keep the cell-by-cell sums'
// rounding (some 1e-14) up to order 4, but from order 5 on the shift's
// larger coefficients cost one to three more digits, and those orders sum
// every cell of a fresh window in its own frame.
constexpr int kBlockOrder = 4;
// Cells a part of the block sums spans at least.
constexpr int kPartCells = 1 << 16;
// Cells in a window beyond which the second moments are carried from point
// to point instead of summing every cell of every window.
constexpr double kWideWindow = 256.0;

bool ascending_and_finite(const Points& x) {
  for (int i = 0; i < x.n; ++i) {
    if (!std::isfinite(x.x[i]) || (i > 0 && x.x[i] < x.x[i - 1])) return false;
  }
  return true;
}

double window_cells(const Design& d, double h) { return 2.0 * h * d.n / (d.s[d.n] - d.s[0]); }

// True when kernsumsq carries the window's sums from point to point for
// the points x: wide windows, and the points ascending and close together
// against the window (a fresh sum follows every quarter bandwidth of
// travel).
bool carries(const Design& d, double h, const Kernel& k, const Points& x) {
  if (!(window_cells(d, h) > kWideWindow) || !supported(k)) return false;
  const bool dense = x.n > 1 && (x.x[x.n - 1] - x.x[0]) / (x.n - 1) < 0.125 * h;
  return dense && ascending_and_finite(x);
}

// The shared window of the points whose window is moved inside an end of
// the sequence, [s0, s0 + 2h] or [sn - 2h, sn], and the cells that meet it
// (first..end - 1, 1-based): from the first whose upper end lies above its
// lower end, up to the first that starts above its upper end.
struct EndWindow {
  double end = 0.0;  // the end of the sequence, and the window's far side
  double far = 0.0;
  int first = 1;
  int stop = 1;
};

EndWindow end_window(const Design& d, double h, Side side) {
  const double* s = d.s;
  EndWindow w;
  w.end = side == Side::Left ? s[0] : s[d.n];
  w.far = side == Side::Left ? s[0] + 2.0 * h : s[d.n] - 2.0 * h;
  const double wlo = std::min(w.end, w.far);
  const double whi = std::max(w.end, w.far);
  int first = 1;
  for (int step = d.n; step > 0; step /= 2) {
    while (first + step <= d.n && s[first + step - 1] <= wlo) first += step;
  }
  w.first = first;
  w.stop = std::max(first, static_cast<int>(std::lower_bound(s, s + d.n, whi) - s) + 1);
  return w;
}

// Part p (kPartCells cells from w.first on) of the window's matrix N of the
// cells' power differences (see EndSquares), its upper triangle summed
// from zero into n[0..kS*kS-1] in double-double.
void end_part(const Design& d, const double* f, int kp1, double h, const EndWindow& w, int p,
              Wide* n) {
  const double* s = d.s;
  const double span = 2.0 * h;
  const double lo = std::min(w.end, w.far);
  const double hi = std::max(w.end, w.far);
  for (int i = 0; i < kS * kS; ++i) n[i] = Wide{};
  const int from = w.first + p * kPartCells;
  const int to = std::min(w.stop, from + kPartCells);
  for (int c = from; c < to; ++c) {
    // The part of cell c inside the window, as positions v from the end.
    double a = std::max(std::min(s[c - 1], s[c]), lo);
    double b = std::min(std::max(s[c - 1], s[c]), hi);
    if (!(a < b)) continue;
    double va = std::fabs(a - w.end) / span, vb = std::fabs(b - w.end) / span;
    double pa = 1.0, pb = 1.0, dv[kS];
    for (int j = 0; j < kp1; ++j) {
      pa *= va;
      pb *= vb;
      dv[j] = pa - pb;
    }
    const double fc = f ? f[c - 1] : 1.0;
    for (int i = 0; i < kp1; ++i) {
      for (int j = i; j < kp1; ++j) n[i * kS + j] = add(n[i * kS + j], two_prod(fc * dv[i], dv[j]));
    }
  }
}

int end_parts(const EndWindow& w) { return (w.stop - w.first + kPartCells - 1) / kPartCells; }

// N from its parts, added in their order, and mirrored.
void end_join(int kp1, const Wide* parts, int count, Wide* n) {
  for (int i = 0; i < kS * kS; ++i) n[i] = Wide{};
  for (int p = 0; p < count; ++p) {
    const Wide* part = parts + static_cast<std::size_t>(p) * kS * kS;
    for (int i = 0; i < kp1; ++i) {
      for (int j = i; j < kp1; ++j) n[i * kS + j] = add(n[i * kS + j], part[i * kS + j]);
    }
  }
  for (int i = 0; i < kp1; ++i) {
    for (int j = 0; j < i; ++j) n[i * kS + j] = n[j * kS + i];
  }
}

}  // namespace

void SquareBlocks::reset(const Design& d, const double* f, double h, const Kernel& k,
                         const Points& x) {
  d_ = d;
  f_ = f;
  h_ = h;
  kp1_ = k.korder + 1;
  first_.clear();
  m_.clear();
  count_ = 0;
  block_parts_ = 0;
  for (int e = 0; e < 2; ++e) end_count_[e] = 0;
  if (!(window_cells(d, h) > kWideWindow) || !supported(k) || x.n < 1) return;
  reset_ends(x);
  if (k.korder > kBlockOrder || !carries(d, h, k, x)) return;
  const double range = d.s[d.n] - d.s[0];
  width_ = std::max(h / kBlocksPerBandwidth, kBlockCells * range / d.n);
  // The blocks that the windows of the points meet, and one more at either
  // side: a cell's block is settled by its lower end against the blocks'
  // ends, not by this quotient's rounding.
  const double lo = std::max(x.x[0] - h, d.s[0]);
  const double hi = std::min(x.x[x.n - 1] + h, d.s[d.n]);
  if (!(lo < hi)) return;
  lowest_ = static_cast<long>(std::floor((lo - d.s[0]) / width_)) - 1;
  const long top = static_cast<long>(std::floor((hi - d.s[0]) / width_)) + 1;
  count_ = static_cast<int>(top - lowest_ + 1);
  first_.resize(static_cast<std::size_t>(count_) + 1);
  for (int b = 0; b <= count_; ++b) {
    const double g = d.s[0] + static_cast<double>(lowest_ + b) * width_;
    first_[b] = static_cast<int>(std::lower_bound(d.s, d.s + d.n, g) - d.s) + 1;
  }
  stride_ = kp1_ * (kp1_ + 1) / 2;
  m_.assign(static_cast<std::size_t>(count_) * stride_, 0.0);
  per_part_ = std::max(1, static_cast<int>(kPartCells / std::max(1.0, width_ * d.n / range)));
  block_parts_ = (count_ + per_part_ - 1) / per_part_;
}

// The ends whose shared window some point of x uses (its window reaches
// past that end of the sequence), in parts.
void SquareBlocks::reset_ends(const Points& x) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (int i = 0; i < x.n; ++i) {
    if (std::isnan(x.x[i])) continue;
    lo = std::min(lo, x.x[i]);
    hi = std::max(hi, x.x[i]);
  }
  const bool need[2] = {d_.s[0] + h_ > lo, h_ + hi > d_.s[d_.n]};
  std::size_t total = 0;
  for (int e = 0; e < 2; ++e) {
    if (need[e]) end_count_[e] = end_parts(end_window(d_, h_, e == 0 ? Side::Left : Side::Right));
    total += static_cast<std::size_t>(end_count_[e]);
  }
  // Each part's double-double upper triangle, then the joined matrix of
  // each end.
  end_.assign((total + 2) * kS * kS, Wide{});
}

int SquareBlocks::parts() const { return block_parts_ + end_count_[0] + end_count_[1]; }

void SquareBlocks::sum_part(int p) {
  if (p >= block_parts_) {
    const int q = p - block_parts_;
    const int e = q < end_count_[0] ? 0 : 1;
    const EndWindow w = end_window(d_, h_, e == 0 ? Side::Left : Side::Right);
    end_part(d_, f_, kp1_, h_, w, e == 0 ? q : q - end_count_[0], end_part_at(q));
    return;
  }
  const Legendre leg(kp1_);
  for (int b = p * per_part_; b < std::min(count_, (p + 1) * per_part_); ++b) {
    Square m{};
    add_cells(m, leg, d_, f_, first_[b], first_[b + 1] - 1, {centre(b), h_});
    double* out = m_.data() + static_cast<std::size_t>(b) * stride_;
    for (int a = 0, i = 0; a < kp1_; ++a) {
      for (int c = a; c < kp1_; ++c) out[i++] = m[a * kS + c];
    }
  }
}

void SquareBlocks::finish() {
  for (int e = 0; e < 2; ++e) {
    if (end_count_[e] == 0) continue;
    end_join(kp1_, end_part_at(e == 0 ? 0 : end_count_[0]), end_count_[e], end_sum(e));
  }
  // The groups of kGroupBlocks blocks that lie whole among the blocks, by
  // their global numbers (so that a group's sums, like a block's, depend on
  // its number alone), each carried into the frame of its centre.
  // The first group number J with J kGroupBlocks >= lowest_ (the quotient
  // is truncated towards 0: up by one where a positive one was cut).
  group_lo_ = lowest_ / kGroupBlocks;
  if (group_lo_ * kGroupBlocks < lowest_) ++group_lo_;
  group_count_ = 0;
  group_m_.clear();
  if (count_ == 0) return;
  while ((group_lo_ + group_count_ + 1) * kGroupBlocks <= lowest_ + count_) ++group_count_;
  group_m_.assign(static_cast<std::size_t>(group_count_) * stride_, 0.0);
  for (int g = 0; g < group_count_; ++g) {
    Square m{};
    const int b0 = static_cast<int>((group_lo_ + g) * kGroupBlocks - lowest_);
    for (int b = b0; b < b0 + kGroupBlocks; ++b) {
      add_carried(m, kp1_, moments(b), (group_centre(g) - centre(b)) / h_);
    }
    double* out = group_m_.data() + static_cast<std::size_t>(g) * stride_;
    for (int a = 0, i = 0; a < kp1_; ++a) {
      for (int c = a; c < kp1_; ++c) out[i++] = m[a * kS + c];
    }
  }
}

int SquareBlocks::group_at(int b) const {
  const long global = lowest_ + b;
  if (global % kGroupBlocks != 0) return -1;
  const long g = global / kGroupBlocks - group_lo_;
  return g >= 0 && g < group_count_ ? static_cast<int>(g) : -1;
}

double SquareBlocks::group_centre(int g) const {
  return d_.s[0] + (static_cast<double>((group_lo_ + g) * kGroupBlocks) + 0.5 * kGroupBlocks) * width_;
}

Wide* SquareBlocks::end_part_at(int q) { return end_.data() + static_cast<std::size_t>(q) * kS * kS; }

Wide* SquareBlocks::end_sum(int e) {
  const std::size_t parts = static_cast<std::size_t>(end_count_[0] + end_count_[1]);
  return end_.data() + (parts + e) * kS * kS;
}

const Wide* SquareBlocks::ends(Side side) const {
  const int e = side == Side::Left ? 0 : 1;
  const std::size_t parts = static_cast<std::size_t>(end_count_[0] + end_count_[1]);
  return end_count_[e] > 0 ? end_.data() + (parts + e) * kS * kS : nullptr;
}

SquareBlocks::Span SquareBlocks::within(int first, int last) const {
  if (count_ == 0) return {};
  const auto begin = first_.begin();
  const int lo = static_cast<int>(std::lower_bound(begin, first_.end(), first) - begin);
  const int end = static_cast<int>(std::upper_bound(begin, first_.end(), last + 1) - begin) - 1;
  if (end <= lo) return {};
  return {lo, end - lo, first_[lo], first_[end]};
}

double SquareBlocks::centre(int b) const {
  return d_.s[0] + (static_cast<double>(lowest_ + b) + 0.5) * width_;
}

namespace {

class SquareWindow {
 public:
  SquareWindow(const Design& d, const double* f, const Kernel& k, double h,
               const SquareBlocks& blocks, Poll& poll)
      : d_(d), f_(f), k_(k), h_(h), leg_(k.korder + 1), blocks_(blocks), poll_(poll) {
    for (int j = 0; j < leg_.count(); ++j) {
      Moments e{};
      e[j] = 1.0;
      wv_[j] = 0.0;
      momestimate(e, k_, nullptr, wv_[j]);
    }
  }

  // The sum of f_c w_c^2 at an interior point x (its window [x - h, x + h]
  // inside the sequence), for points in ascending order. Boundary kernels
  // have large coefficients, and their sums read from second moments would
  // lose to cancellation what the cell-by-cell sums keep.
  double at(double x);

 private:
  struct Full {
    int first = 1;  // full cells first..last of [lo, hi], in frame (xc, h)
    int last = 0;
    double xc = 0.0;
    Square m{};
  };
  void add(Square& m, int cell, double s1, double s2, const Frame& fr) const;
  void build(Full& w, double lo, double hi, double xc) const;
  double read(const Full& w, double lo, double hi, const Frame& fr) const;

  const Design& d_;
  const double* f_;
  Kernel k_;
  double h_;
  Legendre leg_;
  const SquareBlocks& blocks_;
  Poll& poll_;  // counts every cell summed; a stop ends the sums early
  double wv_[kS];  // the Legendre weights of the interior primitive
  Full inner_;
  bool have_inner_ = false;
  double built_at_ = 0.0;  // centre of the last fresh sum of inner_
};

void SquareWindow::add(Square& m, int cell, double s1, double s2, const Frame& fr) const {
  double p1[kS], p2[kS];
  leg_.values((fr.x - s1) / fr.hh, p1);
  leg_.values((fr.x - s2) / fr.hh, p2);
  add_outer(m, leg_.count(), f_ ? f_[cell - 1] : 1.0, p1, p2);
}

// The full cells of [lo, hi] summed from zero in frame (xc, h): the blocks
// that lie whole among them carried from their own frames, the cells
// before and after them one by one.
void SquareWindow::build(Full& w, double lo, double hi, double xc) const {
  const double* s = d_.s;
  const int kp1 = leg_.count();
  w.m.fill(0.0);
  w.xc = xc;
  // Full cells first..last: s[first - 1] >= lo, s[last] <= hi.
  w.first = static_cast<int>(std::lower_bound(s, s + d_.n, lo) - s) + 1;
  w.last = std::max(w.first - 1, static_cast<int>(std::upper_bound(s + 1, s + d_.n + 1, hi) - s) - 1);
  const SquareBlocks::Span span = blocks_.within(w.first, w.last);
  int from = w.first;
  if (span.count > 0) {
    // Whole groups of blocks as one, the others one by one.
    for (int b = span.lo; b < span.lo + span.count;) {
      const int g = blocks_.group_at(b);
      if (g >= 0 && b + SquareBlocks::kGroupBlocks <= span.lo + span.count) {
        add_carried(w.m, kp1, blocks_.group_moments(g), (xc - blocks_.group_centre(g)) / h_);
        b += SquareBlocks::kGroupBlocks;
      } else {
        add_carried(w.m, kp1, blocks_.moments(b), (xc - blocks_.centre(b)) / h_);
        ++b;
      }
    }
    add_cells(w.m, leg_, d_, f_, w.first, span.first_cell - 1, {xc, h_});
    poll_.after(64L * span.count + (span.first_cell - w.first));
    from = span.end_cell;
  }
  // Cell by cell, in runs that each ask the stop check once.
  for (int c = from; c <= w.last; c += static_cast<int>(kPollCells)) {
    const int to = std::min(w.last, c + static_cast<int>(kPollCells) - 1);
    add_cells(w.m, leg_, d_, f_, c, to, {xc, h_});
    if (poll_.after(to - c + 1)) {
      w.last = to;
      break;
    }
  }
}

// W' M W for the window's full cells (in the point's frame) plus the two
// cut cells, over hh^(2 nue).
double SquareWindow::read(const Full& w, double lo, double hi, const Frame& fr) const {
  const int kp1 = leg_.count();
  const double* s = d_.s;
  Square m = w.m;
  // The parts of the cells cut by the window's ends (with no full cell, the
  // one or two cells that hold the window).
  const int a = w.first - 1;
  const int b = w.last + 1;
  if (a >= 1) {
    const double top = std::min(s[a], hi);
    if (lo < top) add(m, a, lo, top, fr);
  }
  if (b <= d_.n) {
    const double bottom = std::max(s[b - 1], lo);
    if (bottom < hi) add(m, b, bottom, hi, fr);
  }
  double sum = 0.0;
  for (int i = 0; i < kp1; ++i) {
    double row = wv_[i] * m[i * kS + i];
    for (int j = i + 1; j < kp1; ++j) row += 2.0 * (wv_[j] * m[i * kS + j]);
    sum += wv_[i] * row;
  }
  if (k_.nue > 0) {
    const double scale = powi(fr.hh, k_.nue);
    sum = sum / (scale * scale);
  }
  return sum;
}

double SquareWindow::at(double x) {
  const double* s = d_.s;
  const int kp1 = leg_.count();
  const double lo = x - h_;
  const double hi = x + h_;
  // Slide the window up from its last centre: cells that leave come off in
  // the old frame, the sum moves to the new centre, cells that come in are
  // added in the new frame. Summed afresh at the first point, after a move
  // down, when no full cell is left and after every quarter bandwidth of
  // travel: the error a shift leaves grows with its length, twice over in a
  // second moment, and within a quarter bandwidth it stays at rounding.
  bool fresh = !have_inner_ || x < inner_.xc || x - built_at_ > 0.25 * h_;
  // From blocks, a fresh sum costs the cells of the two cut blocks and the
  // carrying of the others: less than sliding by more than a block.
  if (blocks_.blocked() && x - inner_.xc > blocks_.width()) fresh = true;
  if (!fresh) {
    Full& w = inner_;
    const int leave = static_cast<int>(std::lower_bound(s + w.first - 1, s + w.last, lo) - s) + 1;
    fresh = leave > w.last;
    if (!fresh) {
      Square gone{};
      add_cells(gone, leg_, d_, f_, w.first, leave - 1, {w.xc, h_});
      poll_.after(leave - w.first);
      w.first = leave;
      for (int a = 0; a < kp1; ++a) {
        for (int b = a; b < kp1; ++b) w.m[a * kS + b] -= gone[a * kS + b];
      }
      w.m = carried(w.m, kp1, (x - w.xc) / h_, 1.0);
      w.xc = x;
      const int enter = static_cast<int>(std::upper_bound(s + w.last + 1, s + d_.n + 1, hi) - s) - 1;
      add_cells(w.m, leg_, d_, f_, w.last + 1, enter, {x, h_});
      poll_.after(enter - w.last);
      w.last = std::max(w.last, enter);
    }
  }
  if (fresh) {
    build(inner_, lo, hi, x);
    built_at_ = x;
    have_inner_ = true;
  }
  return read(inner_, lo, hi, {x, h_});
}

}  // namespace

// The sums of squared weights at the points whose window is moved inside an
// end of the sequence. All of them share that window, [s0, s0 + 2h] or
// [sn - 2h, sn]; with v the position in it from its end (0 at the end, 1 at
// the far side), each point's weights are differences of one polynomial
// Psi(v) = Phi(u(v)) of its boundary primitive, so the sum of f_c w_c^2 is
// psi' N psi for the power coefficients psi of Psi and the matrix N of the
// cells' power differences, the same for every point. Its terms cancel much
// as the boundary kernel's large coefficients do, so N and the form are
// summed in double-double: the result keeps the accuracy of the cell-by-cell
// sum.
class EndSquares {
 public:
  EndSquares(const Design& d, const double* f, const Kernel& k, double h,
             const SquareBlocks& blocks, Poll& poll)
      : d_(d), f_(f), k_(k), h_(h), blocks_(blocks), poll_(poll) {}
  double at(double x, Side side);

 private:
  bool build(Side side);

  const Design& d_;
  const double* f_;
  Kernel k_;
  double h_;
  const SquareBlocks& blocks_;
  Poll& poll_;  // counts every cell summed; a stop ends the sums early
  Wide n_[2][kS * kS];
  bool have_[2] = {false, false};
};

// N of one end: the shared one, or summed here in the same parts, joined
// in the same order (the same bits). False when stopped.
bool EndSquares::build(Side side) {
  const int kp1 = k_.korder + 1;
  const int e = side == Side::Left ? 0 : 1;
  if (const Wide* shared = blocks_.ends(side)) {
    std::copy(shared, shared + kS * kS, n_[e]);
  } else {
    const EndWindow w = end_window(d_, h_, side);
    const int count = end_parts(w);
    std::vector<Wide> parts(static_cast<std::size_t>(count) * kS * kS);
    for (int p = 0; p < count; ++p) {
      end_part(d_, f_, kp1, h_, w, p, parts.data() + static_cast<std::size_t>(p) * kS * kS);
      if (poll_.after(kPartCells)) return false;
    }
    end_join(kp1, parts.data(), count, n_[e]);
  }
  have_[e] = true;
  return true;
}

double EndSquares::at(double x, Side side) {
  const int kp1 = k_.korder + 1;
  const int e = side == Side::Left ? 0 : 1;
  if (!have_[e] && !build(side)) return std::numeric_limits<double>::quiet_NaN();
  const double* s = d_.s;
  // The point's frame: u = q - (1 + q) v at the left end, its mirror at the
  // right, with q the near distance over the far one.
  const double hh = side == Side::Left ? (2.0 * h_ + s[0]) - x : x - (s[d_.n] - 2.0 * h_);
  const double q = side == Side::Left ? (x - s[0]) / hh : (s[d_.n] - x) / hh;
  const Primitive c = boundary_primitive(k_, q, side);
  const double sg = side == Side::Left ? 1.0 : -1.0;
  // psi_j: the coefficient of v^j in sum_m c_m (sg (q - (1 + q) v))^m.
  double psi[kS + 1] = {};
  double binom[kS + 1][kS + 1] = {};
  for (int m = 0; m <= kp1; ++m) {
    binom[m][0] = 1.0;
    for (int j = 1; j <= m; ++j) binom[m][j] = binom[m - 1][j - 1] + (j < m ? binom[m - 1][j] : 0.0);
  }
  for (int m = 1; m <= kp1; ++m) {
    const double cm = c[m - 1] * (sg == 1.0 || m % 2 == 0 ? 1.0 : -1.0);
    for (int j = 0; j <= m; ++j) {
      psi[j] += cm * binom[m][j] * std::pow(q, m - j) * std::pow(-(1.0 + q), j);
    }
  }
  Wide sum;
  for (int i = 0; i < kp1; ++i) {
    Wide row;
    for (int j = 0; j < kp1; ++j) row = add(row, mul(n_[e][i * kS + j], psi[j + 1]));
    sum = add(sum, mul(row, psi[i + 1]));
  }
  double r = sum.hi + sum.lo;
  if (k_.nue > 0) {
    const double scale = powi(hh, k_.nue);
    r = r / (scale * scale);
  }
  return r;
}

// The direct method's sums at the points x, in batches of some kPollCells
// cells with a poll after each: every point is summed on its own, so the
// batches give the sums of a single call.
bool direct_sums(const Design& d, const Squares& squares, double h, const Kernel& k,
                 const Points& x, double* out, double cells, Poll& poll) {
  const double per_point = cells > 1.0 ? cells : 1.0;  // NaN too
  const double fit = std::ceil(static_cast<double>(kPollCells) / per_point);
  const int batch = fit >= x.n ? x.n : std::max(2, (static_cast<int>(fit) + 1) & ~1);
  for (int first = 0; first < x.n; first += batch) {
    const int count = std::min(batch, x.n - first);
    direct::dispatch(d, squares, h, k, {x.x + first, count}, out + first);
    if (poll.after(static_cast<long>(count * std::min(per_point, 1e9)))) return false;
  }
  return true;
}

bool kernsumsq(const Design& d, const double* f, double h, const Kernel& k, const Points& x,
               const PassOut& to) {
  double* const out = to.out;
  const std::function<bool()>& stop = to.stop;
  const SquareBlocks* blocks = to.blocks;
  const Squares squares{f, k.nue};
  Poll poll(stop);
  const double cells = window_cells(d, h);
  if (!(cells > kWideWindow) || !supported(k)) return direct_sums(d, squares, h, k, x, out, cells, poll);
  const bool carried = carries(d, h, k, x);
  // Without the caller's blocks, those of these points summed here.
  SquareBlocks own;
  if (carried && !blocks) {
    own.reset(d, f, h, k, x);
    for (int p = 0; p < own.parts(); ++p) {
      own.sum_part(p);
      if (poll.after(kPartCells)) return false;
    }
    own.finish();
    blocks = &own;
  }
  const SquareBlocks none;
  SquareWindow moving(d, f, k, h, blocks ? *blocks : none, poll);
  EndSquares ends(d, f, k, h, blocks ? *blocks : none, poll);
  for (int i = 0; i < x.n; ++i) {
    const double xi = x.x[i];
    const direct::Window w = direct::window(d, k, xi, h, nullptr);
    if (std::isnan(w.lo) || std::isnan(w.hh)) {
      out[i] = std::numeric_limits<double>::quiet_NaN();
    } else if (w.side != 0) {
      out[i] = ends.at(xi, w.side > 0 ? Side::Left : Side::Right);
    } else if (carried) {
      out[i] = moving.at(xi);
    } else {
      direct::dispatch(d, squares, h, k, {&x.x[i], 1}, &out[i]);
      poll.after(static_cast<long>(std::min(cells, 1e9)));
    }
    // A point's own work (carrying the window's moments, the boundary
    // primitive and its double-double form) costs as much as some 64 cells.
    if (poll.after(64)) return false;
  }
  return true;
}
