// The plan: its checked design and output points, its threads and
// workspaces, and the batches smoothed through it.
#include "batch/plan.h"

#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "batch/checks.h"
#include "batch/curves.h"
#include "batch/korder.h"
#include "batch/points.h"
#include "runtime/pool.h"

struct GmPlan::State {
  GmSettings settings;
  GmThreads threads;
  std::unique_ptr<GmWorkers> own;  // when none are lent
  GmWorkers* workers = nullptr;
  // The design, once set: a shared t as a 1 x n view with its scan and,
  // when it is not sorted, its stable order.
  bool designed = false;
  bool per_curve = false;
  GmMatrixView t;
  GmDesignScan scan;
  WorkArray<int> order;
  // The output points, once set: x as given, whether it is finite and
  // strictly ascending, and its distinct points, sorted when first needed.
  bool pointed = false;
  std::vector<double> x;
  bool ascending = false;
  bool have_sorted = false;
  SortedPoints sorted;
  bool placeholder = false;
  GmWorkStore store;
  // The last batch's curves were long: their memory goes back to the
  // system on the releaser's thread.
  bool apart = false;

  ~State() {
    Releaser* releaser = apart ? &workers->releaser() : nullptr;
    store.release(releaser);
    if (!releaser) return;
    struct Arrays {
      SortedPoints sorted;
      WorkArray<int> order;
    };
    try {
      releaser->release(std::make_unique<Arrays>(Arrays{std::move(sorted), std::move(order)}));
    } catch (const std::bad_alloc&) {
      // Released here.
    }
  }
};

namespace {

// True when x[0..nx-1] are finite and strictly ascending.
bool ascending(const double* x, std::size_t nx) {
  for (std::size_t j = 0; j < nx; ++j) {
    if (!std::isfinite(x[j]) || (j > 0 && !(x[j - 1] < x[j]))) return false;
  }
  return nx > 0;
}

GmError not_ready(const char* what, const char* step) {
  GmError e = gm_fail(GmCode::NotReady, "the plan has no %s yet: set it before smoothing", what);
  e.fault = GmFault::Missing;
  e.arg = step;
  return e;
}

// An output that has no place (arg names it, as the C++ library does).
GmError no_place(const char* text, const char* arg) {
  GmError e = gm_fail(GmCode::BadOutput, "%s", text);
  e.fault = GmFault::Missing;
  e.arg = arg;
  return e;
}

}  // namespace

GmPlan::GmPlan(const GmSettings& settings, GmWorkers* workers) : s_(std::make_unique<State>()) {
  s_->settings = settings;
  s_->threads = gm_thread_count(settings.threads);
  if (!workers) {
    s_->own = std::make_unique<GmWorkers>();
    workers = s_->own.get();
  }
  s_->workers = workers;
}

GmPlan::~GmPlan() = default;
GmPlan::GmPlan(GmPlan&&) noexcept = default;
GmPlan& GmPlan::operator=(GmPlan&&) noexcept = default;

const GmSettings& GmPlan::settings() const { return s_->settings; }
std::size_t GmPlan::points() const { return s_->pointed ? s_->x.size() : 0; }

GmError GmPlan::set_design(const GmDesign& design, const GmCallbacks& cb) {
  State& s = *s_;
  s.designed = false;
  if (GmError e = gm_check_settings(s.settings)) return e;
  s.per_curve = design.per_curve;
  s.scan = GmDesignScan{};
  s.order = WorkArray<int>();
  if (!design.per_curve) {
    if (GmError e = gm_check_count(design.t.size, false)) return e;
    s.t = GmMatrixView{design.t.data, 1, design.t.size, 0, design.t.stride};
    // A long t is scanned, and sorted when it must be, on the plan's threads.
    const int n = static_cast<int>(s.t.cols);
    Pool* pool = nullptr;
    try {
      if (n >= kSortOnPool && s.threads.count > 1) pool = &s.workers->pool(s.threads.count);
    } catch (const std::bad_alloc&) {
      pool = nullptr;  // scanned on this thread; the sort then reports the memory
    }
    if (GmError e = gm_check_design(s.t, false, nullptr, cb.stop, s.scan, pool)) return e;
    try {
      // A shared t that is not sorted: one sort serves every curve, a long
      // one on the plan's threads.
      if (!s.scan.sorted[0]) {
        if (!pool && n >= kSortOnPool && s.threads.count > 1) pool = &s.workers->pool(s.threads.count);
        if (!stable_order(s.t.data, s.t.col_stride, n, s.order, cb.stop, pool)) return gm_interrupted();
      }
    } catch (const std::bad_alloc&) {
      return gm_fail(GmCode::OutOfMemory, "out of memory (design points: %zu)", design.t.size);
    }
  }
  s.designed = true;
  return GmError{};
}

GmError GmPlan::set_points(GmVectorView x, const GmCallbacks&) {
  State& s = *s_;
  s.pointed = false;
  s.have_sorted = false;
  if (GmError e = gm_check_points(x.size)) return e;
  try {
    s.x.resize(x.size);
    for (std::size_t j = 0; j < x.size; ++j) s.x[j] = x.at(j);
  } catch (const std::bad_alloc&) {
    return gm_fail(GmCode::OutOfMemory, "out of memory (output points: %zu)", x.size);
  }
  s.ascending = ascending(s.x.data(), s.x.size());
  s.pointed = true;
  return GmError{};
}

namespace {

// The checks of a batch against the plan's design: y's shape, t's values
// (per curve) or NaN in a shared t, y's values, the bandwidths, and that
// every output it needs can be had. Fills rows with the scan of a design
// per curve.
GmError check_batch(const GmPlan::State& s, const GmBatch& b, const GmOutputs& out, const GmCallbacks& cb,
                    GmDesignScan& rows) {
  if (s.per_curve) {
    if (GmError e = gm_check_shape(b.t, b.y)) return e;
    if (GmError e = gm_check_count(b.t.cols, true)) return e;
    if (GmError e = gm_check_design(b.t, true, &b.y, cb.stop, rows)) return e;
  } else {
    if (GmError e = gm_check_columns(b.y, s.t.cols)) return e;
    if (GmError e = gm_check_nan_columns(s.scan.nan_columns, b.y, cb.stop)) return e;
  }
  if (GmError e = gm_check_values(b.y, cb.stop)) return e;
  if (GmError e = gm_check_bandwidth(b.bandwidth, b.y.rows)) return e;
  const bool create = cb.create || cb.create_view;
  if (!out.est.data && !create) return no_place("no place for the estimates: give est or create", "estimate");
  if (s.settings.se && !out.se.data && !create)
    return no_place("no place for the standard errors: give se or create", "se");
  return GmError{};
}

// An m x cols output made through create_view or, column-major, create.
GmOutMatrix created(const GmCallbacks& cb, int pos, std::size_t m, std::size_t cols) {
  if (cb.create_view) return cb.create_view(pos, m, cols);
  return GmOutMatrix{cb.create(pos, m, cols), 1, static_cast<std::ptrdiff_t>(m)};
}

// The outputs of a batch of m curves: those given, the others made
// through create (bw only when asked for), est first; stop is asked before
// the standard errors are made, since the host fills each with zeros.
// Returns false when stopped.
bool make_outputs(const GmPlan::State& s, const GmOutputs& given, const GmCallbacks& cb, std::size_t m,
                  GmJobOut& out) {
  const std::size_t nx = s.x.size();
  out = GmJobOut{given.est, given.bw, s.settings.se ? given.se : GmOutMatrix{},
                 s.settings.info ? given.info : nullptr, s.settings.info ? given.bwse : GmOutMatrix{}};
  const bool create = cb.create || cb.create_view;
  if (!out.est.data) out.est = created(cb, kOutEst, m, nx);
  if (!out.bw.data && given.want_bw && create) {
    const GmOutMatrix bw = created(cb, kOutBw, m, 1);
    out.bw = GmOutVector{bw.data, bw.row_stride};
  }
  if (s.settings.se && cb.stop && cb.stop()) return false;
  if (s.settings.se && !out.se.data) out.se = created(cb, kOutSe, m, nx);
  if (s.settings.info && !out.bwse.data && given.want_bwse && create) out.bwse = created(cb, kOutBwse, m, nx);
  return true;
}

// The checked batch for the curve loop; rows is the scan of a design per
// curve.
GmJob job_of(const GmPlan::State& s, const GmBatch& batch, const GmDesignScan& rows) {
  GmJob job;
  job.per_curve = s.per_curve;
  job.t = s.per_curve ? batch.t : s.t;
  job.y = batch.y;
  const GmDesignScan& scan = s.per_curve ? rows : s.scan;
  job.sorted = scan.sorted.data();
  job.mid = scan.mid.data();
  job.order = &s.order;
  job.x = s.x.data();
  job.nx = static_cast<int>(s.x.size());
  job.bandwidth = batch.bandwidth;
  job.nue = s.settings.deriv;
  job.korder = gm_resolve_korder(s.settings.korder, job.nue);
  job.n = static_cast<int>(job.t.cols);
  job.m = batch.y.rows;
  return job;
}

// The distinct output points, sorted on the first batch that needs them.
// With no finite output point the estimates are all NaN, but the curve's
// bandwidth is still chosen; the estimator needs one point to do so (each
// curve puts it at the middle of its design). False when stopped.
bool sort_points(GmPlan::State& s, const GmStop& stop) {
  if (s.have_sorted) return true;
  if (!distinct_points(s.x.data(), static_cast<int>(s.x.size()), s.sorted.pts, s.sorted.where, stop)) return false;
  s.placeholder = s.sorted.pts.empty();
  if (s.placeholder) s.sorted.pts.push_back(0.0);
  s.have_sorted = true;
  return true;
}

// Smooths the checked batch into out, its outputs made; false when stopped.
bool run_batch(GmPlan::State& s, GmJob& job, const GmJobOut& out, const GmCallbacks& cb) {
  // One curve at finite, ascending points, its results side by side: the
  // estimator writes them in place (and the spread from the bandwidth, when
  // its results lie side by side too).
  job.direct =
      job.m == 1 && s.ascending && out.est.col_stride == 1 && (!out.se.data || out.se.col_stride == 1);
  // Finite, ascending points are their own sorted distinct points: the
  // curves read x itself, and no sorted copy is made.
  if (!s.ascending) {
    if (!sort_points(s, cb.stop)) return false;
    job.sorted_points = &s.sorted;
    job.placeholder = s.placeholder;
  }
  if (s.threads.bad_setting) cb.sink({{Condition::NumThreads, s.threads.count}, 0});
  s.apart = gm_release_apart(job.n, s.ascending ? job.nx : static_cast<int>(s.sorted.pts.size()));
  return gm_run_curves(job, out, cb, *s.workers, s.threads.count, s.store);
}

}  // namespace

GmError GmPlan::smooth(const GmBatch& batch, const GmOutputs& given, const GmCallbacks& callbacks) {
  State& s = *s_;
  if (!s.designed) return not_ready("design", "set_design");
  if (!s.pointed) return not_ready("output points", "set_points");
  GmCallbacks cb = callbacks;
  if (!cb.sink) cb.sink = [](const GmMessage&) {};
  GmDesignScan rows;
  if (GmError e = check_batch(s, batch, given, cb, rows)) return e;
  GmJob job = job_of(s, batch, rows);
  // The memory of the last call is back with the system before this one
  // takes its own.
  s.workers->releaser().wait();
  try {
    GmJobOut out;
    if (!make_outputs(s, given, cb, job.m, out)) return gm_interrupted();
    if (job.m == 0) return GmError{};
    if (!out.est.data) return no_place("create gave no place for the estimates", "estimate");
    if (!run_batch(s, job, out, cb)) return gm_interrupted();
  } catch (const std::bad_alloc&) {
    return gm_fail(GmCode::OutOfMemory, "out of memory (curves: %zu, design points: %d, output points: %d)",
                   job.m, job.n, job.nx);
  } catch (const std::exception& e) {
    // Nothing else is expected (a system resource that failed, such as a
    // lock); the host is told instead of being ended.
    return gm_fail(GmCode::Internal, "the call failed: %s", e.what());
  }
  return GmError{};
}
