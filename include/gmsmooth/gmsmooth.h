// gmsmooth: kernel estimates of curves and of their first and second
// derivatives from noisy observations, with boundary kernels, a plug-in
// bandwidth per curve, standard errors and the bandwidth's part of their
// spread. The C++ library: make a Plan once for a design t and output
// points x, then smooth any number of batches of curves through it.
//
//   #include <gmsmooth/gmsmooth.h>
//   gmsmooth::Settings s;                       // deriv 0, plug-in bandwidth
//   gmsmooth::Plan plan(s);
//   if (auto e = plan.set_design(gmsmooth::Design::shared({t, n}))) fail(e.message);
//   if (auto e = plan.set_points({x, nx})) fail(e.message);
//   gmsmooth::Outputs out;
//   out.estimate = gmsmooth::OutMatrix::row_major(est, nx);       // m x nx
//   gmsmooth::Batch batch;
//   batch.y = gmsmooth::MatrixView::row_major(y, m, n);          // m curves of n points
//   if (auto e = plan.smooth(batch, out)) fail(e.message);
//
// Curve r of a batch is row r of y at the n design points; NaN in y marks a
// missing observation. Results never depend on the layout of the views, on
// how the curves are split into batches or on the number of threads: curve
// r gets the bits it would get alone. Nothing here writes to a stream or
// ends the process; conditions reach the caller through Callbacks.
//
// This header and those beside it include only standard headers and
// declare nothing outside namespace gmsmooth. The names of the method
// (deriv, korder, the plug-in, the functional interval) are explained in
// doc/architecture.md.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>

#include "gmsmooth/errors.h"
#include "gmsmooth/settings.h"
#include "gmsmooth/views.h"

namespace gmsmooth {

// ---------------------------------------------------------------------------
// Conditions: what the caller should know about a result that was made.

enum class ConditionKind {
  KernelOrder,         // the kernel order was not allowed: value is the order used
  PluginBandwidth,     // a given bandwidth was not positive: the plug-in chose one
  Extrapolation,       // output points beyond the data on side
  FunctionalInterval,  // the plug-in's interval reaches beyond the data on side
  ZeroVariance,        // the residual variance is exactly 0: the bandwidth is at its bound
  SparseInterval,      // the plug-in's interval holds under 10 % of the points
  BandwidthClamped,    // a given bandwidth lay outside its bounds: set to bound
  BandwidthAtBound,    // the plug-in's bandwidth ended at its lower bound
  WindowInOneCell,     // a derivative's window lies in the cell of one design point: estimate 0
  UnreliableEnd,       // a derivative's estimates near the end(s) on side are unreliable
  MissingData,         // too few usable observations at distinct points (value needed): estimates NaN
  NoBandwidth,         // no bandwidth could be chosen (values beyond double range): estimates NaN
  Overflow,            // estimates or standard errors beyond the range of double precision
  NumThreads,          // GMSMOOTH_NUM_THREADS is set but not a positive whole number: ignored
  Other,               // a condition of the estimator not listed above (value: its internal number)
};

enum class Side { None, Left, Right, Both };
enum class Bound { None, Lower, Upper };

// One condition of curve `curve` (0-based within the batch; 0 for
// NumThreads, which concerns the whole call and comes first).
struct Condition {
  ConditionKind kind = ConditionKind::Other;
  std::size_t curve = 0;
  Side side = Side::None;    // Extrapolation, FunctionalInterval, UnreliableEnd
  Bound bound = Bound::None;  // BandwidthClamped
  int value = 0;             // KernelOrder, MissingData, Other
};

// The name of a kind, such as "Extrapolation".
const char* name(ConditionKind kind);

// ---------------------------------------------------------------------------
// What each curve's estimate used.

// A curve that was not estimated (fewer than 3 usable observations) keeps
// these defaults: NaN, false, 0 and Bound::None.
struct CurveInfo {
  double bandwidth = std::numeric_limits<double>::quiet_NaN();  // as in Outputs::bandwidth
  bool chosen = false;           // the plug-in chose the bandwidth
  Bound bound = Bound::None;     // where the bandwidth lies against the smoother's bounds
  double variance = std::numeric_limits<double>::quiet_NaN();  // residual variance, units of y squared
  double dof = std::numeric_limits<double>::quiet_NaN();       // its degrees of freedom
  int korder = 0;                // the kernel order used (with Automatic, the one chosen)
  std::size_t nobs = 0;          // the observations used (NaN ones left out)
  bool refined = false;          // the variance refinement was adopted
  // The predicted standard deviation of log(bandwidth) from sample to
  // sample: 0 for a given bandwidth or one at a bound.
  double bwlogsd = std::numeric_limits<double>::quiet_NaN();
  // The widths of the zones at the left and right end of the data whose
  // derivative estimates are unreliable (the window there holds fewer than
  // korder + 2 distinct design points or more than half of them); 0 at a
  // reliable end and for the curve itself (deriv 0).
  double unreliable_left = std::numeric_limits<double>::quiet_NaN();
  double unreliable_right = std::numeric_limits<double>::quiet_NaN();
  // The kernel order and bandwidth of the estimates near the ends: korder
  // and bandwidth, except where Automatic gave the first derivative order
  // 5, which then blends into order 3 at this bandwidth near the ends
  // (order 3 alone within bandwidth / 2 of an end, order 5 alone from
  // bandwidth on); 0 and NaN for a curve not estimated.
  int korder_ends = 0;
  double bandwidth_ends = std::numeric_limits<double>::quiet_NaN();
};

// ---------------------------------------------------------------------------
// A batch and where its results go.

// m curves: row r of y is curve r at the n design points; t only for a
// plan whose design is per curve, of y's shape, NaN only where y is NaN.
struct Batch {
  MatrixView y = {};
  Bandwidth bandwidth = {};
  MatrixView t = {};
};

// The outputs, by name.
enum class Output { Estimate, Bandwidth, StdError, BandwidthSe };

// Makes output `which` of rows x cols (the bandwidths: m x 1, element r at
// data[r * row_stride]) in a layout of the caller's choice and returns its
// view. Null data: the output is not computed (the standard errors), or
// the call fails with BadOutput (the estimates). May throw std::bad_alloc:
// the call then fails with OutOfMemory.
using Allocate = std::function<OutMatrix(Output which, std::size_t rows, std::size_t cols)>;

// Where a batch's results go, for its m curves and the plan's nx points.
// A view whose data is null is made through allocate (after every check
// has passed, so that a rejected batch makes nothing) when it is wanted:
//   estimate  m x nx, always;
//   bandwidth m, the bandwidth used per curve, when allocate_bandwidth;
//   se        m x nx, the standard error of each estimate, with Settings::se;
//   bwse      m x nx, the estimates' spread that the bandwidth's spread
//             adds (|d estimate / d log h| * bwlogsd), with Settings::info
//             and allocate_bwse;
//   info      m records, with Settings::info, written when given and the
//             batch succeeds.
// Views must not overlap one another or the inputs.
struct Outputs {
  OutMatrix estimate = {};
  OutVector bandwidth = {};
  OutMatrix se = {};
  OutMatrix bwse = {};
  CurveInfo* info = nullptr;
  Allocate allocate = {};
  bool allocate_bandwidth = false;
  bool allocate_bwse = false;
};

// What the plan calls back, always on the thread that called the plan's
// method, never on a worker thread: on_condition with each condition as
// it arises, in curve order; stop, when given, throughout the work (the
// checks, the sorts, between curves and within their passes) — once it
// returns true the call ends with Interrupted. Outputs::allocate is called
// on that thread too.
struct Callbacks {
  std::function<void(const Condition&)> on_condition = {};
  std::function<bool()> stop = {};
};

// ---------------------------------------------------------------------------
// Threads and plans.

// Worker threads kept from one call to the next, so that a call starts no
// threads, and the thread that gives a long call's work memory back to the
// system after the call has returned. A caller may keep one and lend it to
// several plans; one call at a time may use it.
class Workers {
 public:
  Workers();
  ~Workers();  // ends and joins the threads
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  friend class Plan;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Plan {
 public:
  // A plan with these settings, on the lent workers (which must outlive
  // the plan) or, when null, on threads of its own, started with the first
  // batch that needs them. Checks nothing; throws only std::bad_alloc.
  explicit Plan(const Settings& settings = {}, Workers* workers = nullptr);
  ~Plan();
  Plan(Plan&&) noexcept;  // a plan moved from may only be destroyed or assigned to
  Plan& operator=(Plan&&) noexcept;

  // Checks the settings (BadDeriv, BadThreads, BadKorder), then a shared
  // t: at least 3 points, no infinity, not all its finite points equal
  // (BadT); sorts its order once for every batch. Reads t.
  Error set_design(const Design& design, const Callbacks& cb = {});

  // Checks x (BadX: empty, more than 2^31 - 1 points) and keeps a copy;
  // points that are not finite get NaN estimates.
  Error set_points(VectorView x, const Callbacks& cb = {});

  // Smooths a batch: checks y's shape against t (BadY, BadT), NaN in t
  // only where y is NaN, a design per curve as set_design checks a shared
  // one (BadT), no infinity in y (BadY), the bandwidths (BadBandwidth),
  // then makes the outputs through allocate and writes them. A rejected
  // batch leaves every output untouched; after the checks (Interrupted,
  // OutOfMemory, Internal) outputs may have been made and partly written.
  // One call at a time per plan (and per lent Workers).
  Error smooth(const Batch& batch, const Outputs& out, const Callbacks& cb = {});

  const Settings& settings() const;
  std::size_t points() const;  // nx: the points given to set_points, 0 before

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gmsmooth
