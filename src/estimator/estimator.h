// Bandwidth-selecting kernel estimator of one curve or one of its
// derivatives (zederi): the stages in the order they run are the checks and
// corrections of the options (zederi.cpp), the weights of the functional
// interval and the residual variance (weights.cpp), the functional sum and
// the smoothed interpolation sequence (functional.cpp), the plug-in
// bandwidth (plugin.cpp), the final estimate, and the variance refinement
// (refine.cpp), which may send the call back once to the functional sum.
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "estimator/report.h"
#include "smoother/momtree.h"
#include "smoother/smoother.h"
#include "smoother/workarray.h"
#include "variance/dof.h"

// One curve: observations y[0..n-1] at the design points t[0..n-1]
// (non-decreasing).
struct Curve {
  const double* t = nullptr;
  const double* y = nullptr;
  int n = 0;
};

// A closed interval [left, right] of the design axis.
struct Interval {
  double left = 0.0;
  double right = 0.0;
};

// Everything the caller chooses about one estimate.
struct Options {
  // Order of the derivative, 0 to 4; 3 and 4 only with a given bandwidth.
  int nue = 0;
  // Order of the kernel: nue + 2, nue + 4 or nue + 6, at most 6; nue + 6
  // only with a given bandwidth (the plug-in rule has constants for nue + 2
  // and nue + 4); any other value is set to nue + 2, with a warning.
  int korder = 2;
  // The given bandwidth; none: chosen by the plug-in rule. A given value
  // that is not positive is replaced by the plug-in's, with a warning (NaN
  // counts as given).
  std::optional<double> bandwidth;
  // Where the plug-in rule measures variance and curvature; none, or an
  // empty interval: 6.7 % to 93.3 % of the design range extended by half a
  // spacing at each end.
  std::optional<Interval> functional;
  // The most points of the grid on which the curvature is measured; at
  // least 10. A curve of `cells` distinct design points gets
  // min(grid_points, max(cells, 53)) (functional_grid_points).
  int grid_points = 400;
  // Also work out Result::dof (it costs a pass over the variance's design,
  // and more for a refined variance: see zederi).
  bool dof = false;
  // Where the plug-in's iteration starts (0: at twice its lower bound),
  // clamped to its bounds, and when it stops before its last step: once a
  // step moves the bandwidth by at most plugin_tolerance times the new one
  // (0: only once a step returns the bandwidth it started from, the
  // result of every step). A caller that knows roughly where the rule
  // ends (another order's bandwidth) saves steps; the bandwidth then
  // differs from the rule's own by about the tolerance.
  double plugin_start = 0.0;
  double plugin_tolerance = 0.0;
  // A residual variance the caller already has for this curve (another
  // kernel order's run on the same observations): used as it is, with its
  // degrees of freedom and its refined flag, in place of the estimate and
  // its refinement, which then cost no pass over the design.
  struct KnownVariance {
    double value = 0.0;
    double dof = std::numeric_limits<double>::quiet_NaN();
    bool refined = false;
  };
  std::optional<KnownVariance> variance;
};

// What an estimate used and what happened on the way.
struct Result {
  std::optional<Condition> failure;  // set when no estimate was made
  int distinct_needed = 0;           // with the failure TooFewDistinct: the distinct
                                     // design points the estimate needs
  int nue = 0;                       // the order of derivative estimated
  int korder = 0;                    // the kernel order used
  double bandwidth = 0.0;            // the bandwidth the smoothing used: given or
                                     // chosen, after clamp_bandwidth
  bool chosen = false;               // the bandwidth was chosen by the plug-in
  Bound bound = Bound::None;         // a given bandwidth clamped to that bound, or a
                                     // chosen one that ended at it
  double variance = 0.0;             // the residual variance as finally used
  bool refined = false;              // a refined variance was adopted
  // The degrees of freedom of `variance` (Satterthwaite's tr(A)^2 / tr(A^2)
  // for the variance as a quadratic form y'Ay in the observations); NaN when
  // not asked for (Options::dof) or when there is no estimate.
  double dof = std::numeric_limits<double>::quiet_NaN();
  // The standard deviation of log(bandwidth) from sample to sample that the
  // curve's data predict for a chosen bandwidth (0 for a given one, or one
  // that ended at a bound); NaN when not asked for (zederi's bwse).
  double bwlogsd = std::numeric_limits<double>::quiet_NaN();
};


// Storage that zederi needs for a curve of n design points; the curve loop
// keeps one and hands it to every call, which resizes it as needed and
// overwrites what it reads.
struct Workspace {
  WorkArray<double> seq;        // interpolation sequence s[0..n]
  WorkArray<double> useq;       // the rank design's cell ends (i + 0.5) / (n + 1),
                                // later the refinement's residuals; between
                                // them and after them the moment tree's sums
  std::vector<double> ycanon;   // observations with each group of ties sorted
  std::vector<double> ymean;    // observations with each tie replaced by its group's mean
  std::vector<double> group_t;  // groups of ties as single cells (the sequence
  std::vector<double> group_s;  // smoothing, the standard errors): their design
  std::vector<double> group_f;  // point, cell ends s[0..groups], 1 / (members)
  std::vector<double> grid;     // grid of the functional
  std::vector<double> gridw;    // grid weights
  std::vector<double> gridest;  // derivative estimates on the grid
  MomentTree tree;              // moments of the smoothed observations' cells
  SquareBlocks squares;         // blocks of second moments for the standard errors
  QuadForm form;                // the variance's quadratic form, for its dof,
  QuadForm refined_form;        // and that of a refined variance
  std::vector<double> cellw;    // the weights of one estimate, cell by cell
  std::vector<int> groups;      // each design point's group of ties
  std::vector<double> rows;     // the weights of the estimates at the variance's
  std::vector<int> row_at;      // groups, by group: values, first group, offsets
  std::vector<double> term;     // one term of the refined form
  std::vector<double> centring; // the pseudo-residual form's group centrings
  std::array<std::vector<double>, 4> near_rows;  // estimates' weights at the last groups
  struct SpreadRow {
    int at, group, len;  // a grid row's weights: place in spread_w, first block, blocks
  };
  std::vector<double> spread_s;     // for the bandwidth's spread: blocks of groups of
  std::vector<double> spread_f;     // ties (cell ends, variance of their means), the
  std::vector<double> spread_w;     // pilot's weights at grid rows per block, the
  std::vector<SpreadRow> spread_at; // rows' places and grid weights, sums per block
  std::vector<double> spread_c;     // and then the estimates at a neighbouring
  std::vector<double> spread_u;     // bandwidth
};

// No curve is estimated on fewer distinct design points than this. Every
// smoothing sees a group of equal design points as one point at its place
// carrying the group's mean, so the distinct points are the observations
// it sees, and the estimator takes no fewer than 3 of those (n <= 2 is
// TooFewData): ties do not lower that. It is also what the pseudo-residual
// of a point without a tie needs (its deviation from the line through two
// distinct neighbours), and what the curve's plug-in needs (below).
constexpr int kMinDistinctPoints = 3;

// The fewest distinct design points on which an estimate with kernel k is
// determined; plugin: its bandwidth is chosen by the plug-in rule. A kernel
// of order korder for the nue-th derivative has the moments that make it
// exact for polynomials of degree below korder; on D < korder distinct
// points t_1..t_D the polynomial (t - t_1)...(t - t_D) t^(korder - 1 - D),
// of degree korder - 1, vanishes at every design point and has a nonzero
// nue-th derivative, so the data cannot tell it from 0 within the class
// the kernel is built for: the estimate needs korder points. The
// plug-in rule divides by the integrated square of the korder-th
// derivative, which its pilot estimates; on korder points the polynomial
// of least degree through the data has a korder-th derivative of 0 and the
// others through them have any, so the data leave it open: the bandwidth
// needs korder + 1. Hence max(kMinDistinctPoints, korder + (plugin ? 1 : 0)): the
// gateway's kernels (korder = nue + 2) need 3, 4 and 5 points for nue 0, 1
// and 2 with a chosen bandwidth, and 3, 3 and 4 with a given one. The
// boundary kernels are fixed polynomials of the same order and add nothing
// to this.
int distinct_points_needed(const Kernel& k, bool plugin);

// The points of the plug-in's grid for a curve of `cells` distinct design
// points (a group of ties is one): no more than the curve has cells (a
// finer grid adds evaluations of the pilot, not information: the pilot's
// window holds several cells, and its estimates between neighbouring cells
// vary no faster than the kernel does), so that the members of groups of
// ties change the grid no more than the bandwidth; but no fewer than 53
// (four grid spacings across each taper of the functional's weights), and
// no more than o.grid_points.
int functional_grid_points(const Options& o, int cells);

// The first condition among the options that stops an estimate of a curve
// with n design points at npoints output points, or none: nue outside 0..4,
// nue above 2 without a given bandwidth, n <= 2, npoints < 1, fewer than 10
// grid points.
std::optional<Condition> check_parameter(const Options& o, int n, int npoints);

// zederi: the estimate of the o.nue-th derivative of curve c at the output
// points tt (ascending), written to est[0..tt.n-1]. Reports its warnings
// and its failure through report, in the order they arise; on a failure of
// the options est is not written, nor on a design of fewer distinct points
// than distinct_points_needed asks for the kernel and bandwidth the options
// lead to (the failure TooFewDistinct, whose report carries that number
// and comes alone: neither the kernel's corrections nor a given bandwidth
// replaced by the plug-in's are reported then); on Interrupted
// (report.interrupted() was polled between passes and chunks and said
// stop) it is partly written. Uses ws for all its storage. The bandwidth
// depends on c and o only, not on tt; every smoothing of the observations
// gives each member of a group of equal design points the group's mean,
// and the group one cell of the interpolation sequence, shared evenly by
// its members, as a single point at the group's place would own.
//
// With o.dof, Result::dof is the variance's degrees of freedom, from the
// design and the bandwidth alone (never from the observations): for the
// pseudo-residual variance, that of its quadratic form, at a cost linear in
// the points of the variance's interval; for a refined variance, that of
// the form in the residuals of the first estimate, (I - S)'A(I - S), with
// S the estimate's exact weights, at a cost of the points times the cells
// in a window squared. Where that would exceed some 10^6 products (about a
// millisecond: from about n = 300 for a plug-in bandwidth, for no design
// of up to 100 points with 3 of them in the interval), or the weights some
// 2^19 values, it is the pseudo-residual form's instead: the first
// estimate's share in the residuals' pseudo-residuals is then of the order
// of (cells in a window)^-2 (at n = 300 both give 122.64).
//
// With bwse, also Result::bwlogsd (the predicted spread of log(bandwidth):
// by the delta method at the plug-in's fixed point, from the variance's
// degrees of freedom, the functional's variance under independent errors
// and the functional's response to the pilot's bandwidth) and bwse[j] =
// |d est[j] / d log h| * bwlogsd, the estimate's spread that the
// bandwidth's spread adds to its standard error, by a central difference
// at h * 1.05^(+-1) (0 everywhere for a given bandwidth or one at a bound;
// it costs two passes at the output points and, for a chosen bandwidth,
// three at the grid). Implies o.dof.
// Where zederi and its kin write at the points tt: est, and bwse when it
// is not null. A bare est converts, for the calls that want no bwse.
struct Estimates {
  double* est = nullptr;
  double* bwse = nullptr;
  Estimates(double* e, double* b = nullptr) : est(e), bwse(b) {}  // NOLINT: implicit on purpose
};
Result zederi(const Curve& c, const Points& tt, const Options& o, Workspace& ws,
              const Reporter& report, Estimates out);

// The standard errors of the estimates that zederi just returned with
// result r for curve c at the points tt, using the interpolation sequence
// it left in ws: se[j] = sqrt(r.variance * sum_i w_i(tt[j])^2), w_i the
// weight of observation i in the estimate (a member of a group of ties
// carries its share of the group's weight). The spread of the estimate
// around its own expectation under independent errors of constant
// variance. Sums the parts that every chunk shares (ws.squares: the ends'
// windows, the blocks of a carried window) side by side, then runs in
// chunks that depend on the problem alone, polling report's interrupt
// check; returns false when stopped (se then partly written).
bool zstderr(const Curve& c, const Points& tt, const Result& r, Workspace& ws,
             const Reporter& report, double* se);
