// The values that the stages of one zederi call share, and the stages.
#pragma once

#include <functional>
#include <limits>

#include "estimator/estimator.h"
#include "variance/variance.h"

// True when two neighbouring design points of c are equal.
inline bool has_ties(const Curve& c) { return has_ties(c.t, c.n); }

// Rises from 0 at v = 0 to 1 at v = 1 with flat first and second derivatives
// at both ends.
inline double taper(double v) { return ((10.0 - 15.0 * v) + (v * v) * 6.0) * v * v * v; }

// One call's state, handed from stage to stage. Indices are 0-based: the
// design points of the functional interval are ilo..ihi.
struct Stage {
  Curve c;
  const double* ys = nullptr;  // the observations smoothed: ties by their group mean
  Points tt;
  Kernel k;
  bool given = false;      // the bandwidth is given
  double bw = 0.0;         // the bandwidth: given, or chosen by the plug-in
  Interval fun;            // the functional interval
  double sleft = 0.0;      // design range extended by half a spacing
  double sright = 0.0;
  double bwlo = 0.0;       // bandwidth bounds of the plug-in
  double bwhi = 0.0;
  int grid_asked = Options{}.grid_points;  // the grid points the options ask for
  double start = 0.0;      // the plug-in's start (0: twice bwlo) and the step
  double tolerance = 0.0;  // below which it stops (Options)
  int cells = 0;           // the cells the smoothings see: one per design point,
                           // with ties one per group of equal points
  int ilo = 0;             // design points of the functional interval
  int ihi = -1;
  int nfun = 0;
  double flat_lo = 0.0;    // between these the functional's weight is 1
  double flat_hi = 0.0;    // for certain (the tapers end a little inside)
  int vlo = 0;             // design points of the variance estimates: the
  int vhi = -1;            // interval's, or all when it holds fewer than 3
  double vary = 0.0;       // trapezoid-weighted variance of the observations
                           // vlo..vhi (of all when their points are equal)
  double sigma2 = 0.0;     // residual variance in use
  double sigin = 0.0;      // its value before the first estimate, then the refined one
  double fitm = 0.0;       // fit measure of the latest variance estimate
  double vsum = 0.0;       // functional sum
  bool refined = false;    // a refined variance has been adopted
  bool want_dof = false;   // work out the variance's degrees of freedom
  bool known = false;      // sigma2, dof and refined were given (Options::variance)
  double* bwse = nullptr;  // where the estimates' spread from the bandwidth's goes
  double bwlogsd = 0.0;    // the predicted spread of log bw
  double dof = std::numeric_limits<double>::quiet_NaN();  // those of sigma2, once known
  bool tree_ready = false;  // ws.tree holds the cells of ws.seq carrying ys
  const Reporter* host = nullptr;  // the reports and the interrupt check
  bool stopped = false;    // the host asked to stop: the stages end
};

// One smoothing of a pass: data y on design d with bandwidth bw and kernel k.
struct Pass {
  Design d;
  const double* y = nullptr;
  double bw = 0.0;
  Kernel k;
};

// Runs work(part, first) for the chunks of output points of x (part holds
// the points first, first + 1, ... of x) of chunk points each (0: a size
// that depends on x.n alone),
// through the host's runner (side by side where it offers threads), which
// asks the host between chunks whether to stop. Returns false when it
// stopped before every chunk had run.
bool for_chunks(const Reporter* host, const Points& x,
                const std::function<void(const Points&, int first)>& work, int chunk = 0);

// The host's runner for the variance sums (variance/variance.h): their
// terms side by side where the host offers threads; a stop sets s.stopped.
TaskRunner stage_runner(Stage& s);

// The chunk size of a pass at npoints points on design d with bandwidth
// bw: for few points on a large design, up to 16 chunks, but no more than
// the window fits into the range; otherwise 0 (for_chunks' usual size).
// Depends on the problem alone, never on the threads.
int pass_chunk(const Design& d, double bw, int npoints);

// Smooths p at the points x into out, in chunks of output points whose
// bounds depend on the problem alone (pass_chunk), run through the host's
// runner (side by side where it offers threads), which asks the host
// between chunks whether to stop. Returns false, with s.stopped set, when
// it stopped; out is then only partly written.
bool smooth_pass(Stage& s, const Pass& p, const Points& x, double* out);

// Smooths the observations s.ys on the curve's design with ws.seq as p
// asks, at the points x into out, like smooth_pass, but from the moment
// tree in ws where kernsmooth would be the slower (few points, wide
// windows); builds the tree first, in parts side by side, when it is not
// yet ready for the current sequence or lacks moments. The tree's
// estimates agree with the other methods' to rounding.
bool data_pass(Stage& s, Workspace& ws, const Pass& p, const Points& x, double* out);

// The design points of the functional interval and the weights of its
// grid, the residual variance from the points of the interval (all points
// when it holds fewer than 3), and the spread of the same observations
// (of all when those points are equal). Writes
// ws.grid, ws.gridw, s.ilo, s.ihi, s.nfun, s.vlo, s.vhi, s.sigin, s.sigma2,
// s.fitm, s.vary.
void zweights(Stage& s, Workspace& ws);

// The weight of design point i in the functional sums, from s.fun, s.ilo
// and s.ihi as zweights left them: 0 outside the interval and at its ends,
// rising smoothly over a thirteenth of the interval at each end, 1 in
// between.
// Inline: the functional sums call it for every design point.
inline double data_weight(const Stage& s, int i) {
  if (i < s.ilo || i > s.ihi) return 0.0;
  if (s.flat_lo < s.c.t[i] && s.c.t[i] < s.flat_hi) return 1.0;
  // The design points are ascending, so the points that the taper reaches
  // from either end are those within a thirteenth of the interval of it;
  // the right end's taper applies last. The interval's own ends get
  // taper(0) = 0.
  const double width = s.fun.right - s.fun.left;
  const double x = s.c.t[i];
  const double vr = ((s.fun.right - x) * 13.0) / width;
  if (vr <= 1.0) return taper(vr);
  const double vl = ((x - s.fun.left) * 13.0) / width;
  if (vl <= 1.0) return taper(vl);
  return 1.0;
}

// Functional sum s.vsum, then the interpolation sequence ws.seq replaced by
// the design points smoothed as a function of their rank, ascending, and
// the functional sum formed on it. With ties the points ranked are the
// groups of equal design points, each group once, and each group's cell
// is shared by its members as share_group_cells does. Reads ws.seq
// (midpoints, or the sequence of the previous pass); the rank design is
// kept in ws.useq, with ties the groups' points and cell ends in
// ws.group_t and ws.group_s.
void zfunctional(Stage& s, Workspace& ws);

// Shares the cell of every group t[first..last] of equal design points
// among its k members: the group's cell ends seq[first] and seq[last + 1]
// stay, and the ends between them become seq[first + j] = seq[first] +
// (width * j) / k, j = 1..k-1, ascending. Each member then owns an equal
// part of the cell: the group, whose members carry its mean, weighs as one
// cell, and a functional sum counts it with the variance of that mean.
// Leaves the ends of a point without a tie as they are.
void share_group_cells(const double* t, int n, double* seq);

// The fixed factors of the plug-in rule for kernel k (nue <= 2, korder <=
// nue + 4) on n design points in the given number of cells (n, or with ties
// one per group) with functional sum vsum: the rule's numerator pnum, from
// n, the inflation infl from the bandwidth to the derivative's bandwidth,
// from the cells, and the number of iterations itmax.
struct PluginConstants {
  double pnum = 0.0;
  double infl = 0.0;
  int itmax = 0;
};
PluginConstants plugin_constants(const Kernel& k, int n, int cells, double vsum);

// The floor of the bandwidth of the plug-in's derivative estimates (of
// order s.k.korder): 0.6 (korder + 1) mean spacings times the unevenness
// of the design on the functional interval (from korder 4 on its power 1.25).
// Reads ws.group_t with ties, as zfunctional left it.
double pilot_floor(const Stage& s, const Workspace& ws);

// The functional of the derivative estimates g on the grid ws.grid as the
// plug-in rule forms it: the weighted mean square (ws.gridw; the two end
// points carry the factor 0.75) times the width of s.fun. On a grid of
// fewer points than s.grid_asked (M), the weighted sum over its spacings
// times the width, times (M - 1) / M, the factor of the mean square on M
// points.
double grid_functional(const Stage& s, const Workspace& ws, const double* g);

// Plug-in bandwidth iteration from s.start (0: twice s.bwlo); writes s.bw
// and ws.gridest. Runs the rule's itmax steps, or fewer once a step
// returns the bandwidth it started from (the same result) or moves it by
// at most s.tolerance times itself.
void zplugin(Stage& s, Workspace& ws);

// Variance refinement from the residuals of the estimate with bandwidth
// s.bw at the design points s.vlo..s.vhi. Returns true when a refined
// variance was adopted and the call must go back to the functional sum.
bool zrefine(Stage& s, Workspace& ws);

// The degrees of freedom of the pseudo-residual variance from the design
// points s.vlo..s.vhi (zweights): those of its quadratic form, through the
// host's runner; a stop sets s.stopped (the value is then NaN).
double variance_dof(Stage& s, Workspace& ws);

// tr(Q) / N of the refined variance's form Q = (I - S)'A(I - S) (A the
// pseudo-residual form of the N points s.vlo..s.vhi, S the weights of the
// estimate with bandwidth s.bw on the sequence ws.seq): the refined
// variance's expectation over sigma^2 under independent errors when S
// reproduces the curve. Exact while the points times the cells of a window
// stay within 2^19; beyond, the terms of A are taken at an even stride (of
// at least 3) and their sum scaled by the terms over those taken: their
// values change with the windows, smoothly along the design, and come
// within 0.5 % of 1 once a window holds 6 cells (12 on random designs). Depends on the design,
// the kernel and the bandwidth alone. NaN when the host stops the call
// (s.stopped is then set).
double refined_share(Stage& s, Workspace& ws);

// The degrees of freedom of the variance that zrefine adopts: the
// pseudo-residual variance of the residuals of the estimate with
// bandwidth s.bw on the sequence ws.seq at the points s.vlo..s.vhi, as a
// form in the observations; within the cost zederi states, else
// variance_dof's.
double refined_dof(Stage& s, Workspace& ws);

// The predicted standard deviation of log s.bw from sample to sample, for
// a chosen bandwidth strictly inside the plug-in's bounds (else 0): at the
// rule's fixed point bw = (pnum / b(infl bw))^(1 / (2k + 1)),
//   sd(log bw) = sqrt(2 / dof + var(b) / b^2) / (2k + 1 + beta),
// with 2 / dof the relative variance of the residual variance (s.dof, which
// must be known), var(b) that of the functional b under independent errors
// of variance s.sigma2 with the pilot's estimates for their expectations,
// and beta = d log b / d log bder the functional's response to the pilot's
// bandwidth (0 where the pilot is held at a bound). Runs three pilot
// passes on the grid, overwriting ws.gridest; 0 when stopped (s.stopped),
// NaN where the functional's relative variance is not finite.
double bandwidth_logsd(Stage& s, Workspace& ws);

// The estimates' response d est / d log h at s.tt to the bandwidth h (as
// clamped for the final estimate), by a central difference at h *
// 1.05^(+-1) clamped to the smoother's bounds (0 where the two coincide),
// into slope[0..s.tt.n-1], its magnitude the root of its square less the
// square's expected noise, s.sigma2 times the squared weights of the
// difference (0 where the noise is the larger), while a window holds at
// most 2^10 cells; in chunks through the host. False when stopped.
bool bandwidth_slope(Stage& s, Workspace& ws, double h, double* slope);
