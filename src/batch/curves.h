// The per-curve loop of a checked batch: every curve is copied without its
// missing observations (sorted with its design points where they are not),
// brought into a frame of its own, estimated, and its row of the results
// mapped back, on the calling thread or side by side on a pool.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "batch/types.h"
#include "smoother/workarray.h"

// The distinct finite output points in ascending order, and the place of
// each given point among them (-1 for one that is not finite).
struct SortedPoints {
  std::vector<double> pts;
  std::vector<int> where;
};

// A checked batch and what every curve of it shares.
struct GmJob {
  GmMatrixView t;  // the design rows: one (shared by every curve) or m (per curve)
  GmMatrixView y;  // m x n
  bool per_curve = false;
  const unsigned char* sorted = nullptr;  // per design row: its finite points non-decreasing
  const double* mid = nullptr;            // per design row: the middle of its range
  const WorkArray<int>* order = nullptr;  // the stable order of a shared t given unsorted
  const double* x = nullptr;              // the output points as given
  int nx = 0;
  const SortedPoints* sorted_points = nullptr;  // null: x itself (finite, ascending, distinct)
  bool placeholder = false;  // no finite output point (see Call::placeholder)
  // One curve at x itself whose estimates and standard errors lie side by
  // side in the results: the estimator writes them in place (sorted_points
  // is null then).
  bool direct = false;
  GmBandwidth bandwidth;
  int nue = 0;
  GmKernelOrder korder = GmKernelOrder::given(2);  // resolved: Given or Auto
  int n = 0;
  std::size_t m = 0;
};

// Where the results of a batch go (GmOutputs with every data pointer
// settled): est always; bw, se and info when not null.
struct GmJobOut {
  GmOutMatrix est;
  GmOutVector bw;
  GmOutMatrix se;
  GmCurveInfo* info = nullptr;
  GmOutMatrix bwse;
};

struct GmCurveWork;

// The work storage a plan keeps from batch to batch: one workspace per
// worker of the pool (made when the worker takes its first curve), kept
// while the batches need the same sizes.
struct GmWorkStore {
  GmWorkStore();
  ~GmWorkStore();
  std::vector<std::unique_ptr<GmCurveWork>> per_worker;
  // Hands every workspace to releaser (when given), leaving the store empty.
  void release(Releaser* releaser);
};

// True when the results of curves of n design points and npoints output
// points are large enough that their memory goes back to the system on the
// releaser's thread.
bool gm_release_apart(int n, int npoints);

// The threads a plan uses: settings.threads when it is above 0, else
// GMSMOOTH_NUM_THREADS when it holds a positive whole number, else the
// hardware threads; at most the hardware threads. bad_setting: the variable
// is set but not such a number (the condition NumThreads of each batch).
struct GmThreads {
  int count = 1;
  bool bad_setting = false;
};
GmThreads gm_thread_count(int requested);

// Runs every curve of job into out. Messages go to cb.sink on the calling
// thread in curve order; cb.stop is polled there (cb.create and
// cb.create_view are not called). The work runs on the calling thread or
// on workers' pool of `threads` workers, with the workspaces of store.
// Returns false when stopped. Throws std::bad_alloc when the work memory
// does not fit.
bool gm_run_curves(const GmJob& job, const GmJobOut& out, const GmCallbacks& cb, GmWorkers& workers, int threads,
                   GmWorkStore& store);
