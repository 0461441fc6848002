// Kernel smoother: Gasser-Mueller kernel estimates of a curve or of its
// derivative at a set of output points, for one global bandwidth.
//
// Observation j owns cell j of the design's interpolation sequence and is
// weighted by the integral of the kernel over the part of that cell inside
// the output point's window. The window is 2h wide and centred at the point;
// near the ends of the sequence it keeps its width but is moved inside, and
// a boundary kernel replaces the interior kernel. Nothing here allocates,
// validates or reports.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "smoother/design.h"
#include "smoother/kernel.h"

// Output points x[0..n-1], in any order.
struct Points {
  const double* x = nullptr;
  int n = 0;
};

enum class Method { Direct, Updating };

// The method kernsmooth takes for npoints output points spread over the
// design: the direct method while the bandwidth spans fewer than
// c n / npoints + b mean design spacings, b = min(20, 12 + n / 50) and
// c = 2.25, 4.5, 5.5 and 8 for
// kernel orders 2, 3, 4 and 5 to 8 (the break-even measured for points in
// ascending order up to order 6; the pilots of orders 7 and 8 take 6's), the updating method from there on (and when the
// bandwidth or the design range is not a number).
Method choose_method(const Design& d, double bw, const Kernel& k, double npoints);

// True when the tree method (smoother/momtree.h), on a tree already built,
// is faster than kernsmooth for npoints output points spread over the
// design: when there are at least 64 design points per output point and
// the bandwidth spans at least 128 mean design spacings. The tree costs a
// point some 0.4 to 1.7 us whatever the window (n = 10^5 to 10^6, kernel
// orders 2 and 4), the direct method some 2 to 4 ns per cell of the window,
// the updating method a walk through every cell between the points. False
// when a value is not a number.
bool prefer_tree(const Design& d, double bw, double npoints);

// Kernel estimates of the k.nue-th derivative at the points x, written to
// out[0..x.n-1]; out[i] belongs to x.x[i] and depends only on that point
// (bit for bit with the direct method; with the updating method to
// rounding, some 1e-13 of the estimate's scale for kernel orders up to 4).
// Reads d.t[0], d.t[1], d.t[n-2], d.t[n-1] (bounds and method choice),
// y[0..n-1] and d.s[0..n]. The method is choose_method's for the points
// x would be at their own density over the whole design: x.n times n over
// the design spacings from the least finite point less bw to the greatest
// plus bw, so a chunk of points over part of the range is judged by the
// cells it passes. The bandwidth is clamped by clamp_bandwidth.
// Assumes a supported kernel. x.n < 1 writes nothing.
void kernsmooth(const Design& d, const double* y, double bw, const Kernel& k,
            const Points& x, double* out);

// Where a pass over the points x writes its values (out[i] for x.x[i]),
// the check it asks now and then (empty: none) and, for kernsumsq, the
// blocks it may read (null: it sums those it needs itself). A bare out
// converts, for the calls that ask nothing.
class SquareBlocks;
struct PassOut {
  double* out = nullptr;
  std::function<bool()> stop;
  const SquareBlocks* blocks = nullptr;
  PassOut(double* o, std::function<bool()> s = {}, const SquareBlocks* b = nullptr)  // NOLINT: implicit
      : out(o), stop(std::move(s)), blocks(b) {}
};

// kernsmooth, with the same estimates into to.out, asking to.stop every
// 2^16 cells of the updating method's sums (a fresh sum of a wide window
// may pass millions; the direct method's work is bounded by its choice);
// once it says stop, the estimates end there, out only partly written.
void kernsmooth_polled(const Design& d, const double* y, double bw, const Kernel& k,
                       const Points& x, const PassOut& to);

// The two methods behind kernsmooth, with its contract; they agree to
// rounding. kerndirect sums the cell weights of every window, at a cost of
// the cells in each window. kernupdate keeps the Legendre moments of the
// window's full cells from point to point, summed afresh once a window's
// centre lies half a bandwidth (one for kernel order 3, two for order 2)
// from that of the last sum, and once the values of the cells passed since
// then outweigh those of the window's cells 1024-fold (a huge value that
// has left, whose rounding would stay behind): for ascending points its
// cost is linear in n and the number of points, whatever the bandwidth,
// unless the values' magnitude changes by some 10^3 within a bandwidth
// again and again; a jump of more than a window sums that window afresh.
void kerndirect(const Design& d, const double* y, double bw, const Kernel& k,
                   const Points& x, double* out);
void kernupdate(const Design& d, const double* y, double bw, const Kernel& k,
                     const Points& x, double* out);
// kernupdate asking to.stop as kernsmooth_polled says.
void kernupdate_polled(const Design& d, const double* y, double bw, const Kernel& k,
                       const Points& x, const PassOut& to);

// The variance factor of the estimates: at each point x, the sum over the
// cells j of f[j] times the squared weight of cell j in the estimate there
// (the weight divided by hh^nue, as the estimate divides), for the window
// half-width h, which must already lie within the bounds the estimate used
// (it is not clamped here). f null counts as all 1. With independent
// errors of variance f[j] * sigma^2 the estimate's variance is sigma^2
// times this sum. out[i] belongs to x.x[i]; the cost per point is the
// number of cells in its window. stop, when given, is asked every 2^16
// cells of work and after every point whose window is summed whole; once
// it says stop, kernsumsq returns false at once, out then only partly
// written, and asks no more.
//
// Where the windows hold more than 256 cells and the points, ascending,
// lie closer than an eighth of h, the sums are carried from point to point:
// the window's second moments slide up with it and are summed afresh every
// quarter bandwidth of travel; up to kernel order 4 from fixed blocks of
// cells (SquareBlocks) carried into the point's frame and the cells of the
// two blocks that the window cuts, and then also at every point more than
// a block's width from the last (cheaper than sliding there), for higher
// orders cell by cell. blocks, when given, holds those blocks, laid out by
// reset for these d, f, h and k and for a set of points that holds x (the
// points of all chunks of a call), summed and finished; otherwise kernsumsq
// sums the ones x needs itself. Either way the same bits.
bool kernsumsq(const Design& d, const double* f, double h, const Kernel& k, const Points& x,
               const PassOut& to);

// A double-double number hi + lo, for the sums whose terms cancel.
struct Wide {
  double hi = 0.0;
  double lo = 0.0;
};

// The sums that the chunks of one kernsumsq call share: the matrices of the
// two ends' shared windows (summed in fixed parts of 2^16 cells, joined in
// order), and the second moments of the cells in fixed blocks for the
// carried sums: block j holds the cells whose lower end lies in
// [s0 + j width, s0 + (j + 1) width) (width h / 128, but at least 256 mean
// cells), summed in the frame of its own centre, so that its bits depend
// on d, f, h, the kernel and j alone. Kept by the caller, so that the
// chunks of a call share one set and the storage stays for the next call.
class SquareBlocks {
 public:
  // Lays out the ends' windows and the blocks that the windows of the
  // points x use: the blocks where kernsumsq carries its sums for x and
  // k.korder <= 4, none otherwise. Keeps d's pointers and f, which must
  // outlive the blocks' use. Allocates; sums nothing.
  void reset(const Design& d, const double* f, double h, const Kernel& k, const Points& x);
  // The sums are made in parts of some 2^16 cells each; parts may be
  // summed on any threads, in any order, each writing its own storage only.
  int parts() const;
  void sum_part(int p);
  // Joins the parts of the ends' sums and sums the groups of blocks; once
  // every part is summed.
  void finish();

  // The blocks lo..lo+count-1 (local numbers) whose cells all lie among the
  // cells first..last (1-based); first_cell is the first cell of block lo,
  // end_cell the first after block lo+count-1. count 0 when there is none.
  struct Span {
    int lo = 0;
    int count = 0;
    int first_cell = 0;
    int end_cell = 0;
  };
  Span within(int first, int last) const;
  bool blocked() const { return count_ > 0; }  // the blocks are laid out
  double width() const { return width_; }       // a block's width
  // Block b's upper triangle (row by row) in its frame (centre(b), h).
  const double* moments(int b) const { return m_.data() + static_cast<std::size_t>(b) * stride_; }
  double centre(int b) const;
  // Groups of kGroupBlocks consecutive blocks (global numbers from a
  // multiple of it), summed by finish in the frame of their centre: the
  // group that starts at block b, or -1; its triangle and its centre.
  static constexpr int kGroupBlocks = 8;
  int group_at(int b) const;
  const double* group_moments(int g) const {
    return group_m_.data() + static_cast<std::size_t>(g) * stride_;
  }
  double group_centre(int g) const;
  // The matrix of an end's shared window (kMaxTerms^2 double-double
  // numbers), when a point of the reset's set uses it; else null.
  const Wide* ends(Side side) const;

 private:
  void reset_ends(const Points& x);
  Wide* end_part_at(int q);
  Wide* end_sum(int e);

  Design d_{};
  const double* f_ = nullptr;
  double h_ = 0.0;
  int kp1_ = 0;
  double width_ = 0.0;
  long lowest_ = 0;         // the global number of local block 0
  int count_ = 0;
  int stride_ = 0;
  int per_part_ = 1;
  std::vector<int> first_;  // first cell of each block, and one past the last
  std::vector<double> m_;
  int block_parts_ = 0;
  int end_count_[2] = {0, 0};  // parts of the left and the right end's sums
  std::vector<Wide> end_;       // their parts' matrices, then each end's
  long group_lo_ = 0;           // the global number of local group 0
  int group_count_ = 0;
  std::vector<double> group_m_;
};

// The weights of the estimate at the single point x for the window
// half-width h, which must already lie within the bounds the estimate used
// (it is not clamped here): the direct method's estimate of the k.nue-th
// derivative there is the sum of w[j] * y[first + j] over j = 0..w.size()-1
// (observations 0-based), each weight divided by hh^nue as the estimate
// divides. Returns first; w is left empty when x or h is not a number.
int kernweights(const Design& d, double h, const Kernel& k, double x, std::vector<double>& w);

// The weight of observation i (cell [s[i], s[i+1]]) alone in that estimate
// at x, in O(1): the difference of the window's primitive (the boundary
// kernel's where the window crosses an end) between the ends of the cell's
// part inside the window, 0 for a cell outside it; like kernweights for
// the curve's kernels (k.nue 0), to rounding.
double kernweight_at(const Design& d, double h, const Kernel& k, double x, int i);
