// The typed C++ entry of gmsmooth: settings with defaults, a plan made once
// for a design t and output points x, then any number of batches of curves
// smoothed through it. Arrays are strided views (no copy for row-major or
// column-major data); errors are values (a code, the identifier, the facts
// of the fault and a plain text in this entry's terms, from which a front
// end words its own). Host-free: nothing here writes to stdout
// or ends the process; conditions reach the caller through its sink.
//
//   GmPlan plan(settings);                 // or GmPlan(settings, &kept_workers)
//   if (GmError e = plan.set_design(GmDesign::shared(t))) ...;
//   if (GmError e = plan.set_points(x)) ...;
//   if (GmError e = plan.smooth(batch, outputs, callbacks)) ...;   // again and again
//
// Results never depend on the strides or the layout of the views, on how
// the curves are split into batches, or on the number of threads: curve r
// of a batch gets the bits it would get alone.
//
// Callbacks: sink, stop and create are called on the thread that calls the
// plan's method, never on a worker thread, and nothing else is called back.
#pragma once

#include <memory>

#include "batch/types.h"

// ---------------------------------------------------------------------------
// The plan.

class GmPlan {
 public:
  // A plan with these settings, on the lent workers (kept by the caller,
  // who must outlive the plan) or, when null, on workers of its own, which
  // start with the first batch that needs them and end with the plan.
  // Checks nothing and cannot fail; the threads are counted here (settings
  // .threads, or GMSMOOTH_NUM_THREADS when it is 0).
  explicit GmPlan(const GmSettings& settings = {}, GmWorkers* workers = nullptr);
  ~GmPlan();  // hands long curves' work memory to the workers' releaser
  GmPlan(GmPlan&&) noexcept;  // a plan moved from may only be destroyed or assigned to
  GmPlan& operator=(GmPlan&&) noexcept;

  // Checks the settings (deriv: BadNue, threads: BadThreads), then a
  // shared t: at least 3 points (BadT), no Inf, not all its finite points
  // equal; notes its order (a t given unsorted is sorted stably, the same
  // order serving every curve). NaN in a shared t is checked against each
  // batch's y. Reads t; stop polled during the scan and the sort.
  GmError set_design(const GmDesign& design, const GmCallbacks& cb = {});

  // Checks x (BadTt: empty, more than 2^31 - 1 points) and sorts its
  // distinct finite points; non-finite points get NaN estimates. Reads x
  // (copied: it need not outlive the call).
  GmError set_points(GmVectorView x, const GmCallbacks& cb = {});

  // Smooths a batch: checks y's shape against t (BadDat, BadT), NaN in t
  // only where y is NaN and, per curve, t's rows as set_design checks a
  // shared t (BadT), no Inf in y (BadDat), the bandwidths (BadBin), then
  // makes the outputs that need create and writes est, bw, se and info
  // (GmOutputs). Warnings go to cb.sink, in curve order. A failed check
  // leaves nothing created or written; after the checks (Interrupted,
  // OutOfMemory, Internal) outputs may have been created and partly
  // written. An output that create returns null for (rows * cols > 0) is
  // not computed: se then not at all, est an error (BadOutput).
  // The work runs on the plan's threads; the callbacks on the calling one.
  // One call at a time per plan (and per lent GmWorkers).
  GmError smooth(const GmBatch& batch, const GmOutputs& out, const GmCallbacks& cb = {});

  const GmSettings& settings() const;
  std::size_t points() const;  // nx: the points given to set_points, 0 before

  struct State;  // the checked design and points, the threads, the workspaces

 private:
  std::unique_ptr<State> s_;
};
