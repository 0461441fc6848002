// The worker threads a host keeps from call to call (GmWorkers, plan.h):
// a file of its own so that the typed entry links without the MEX-shaped
// call.
#include <memory>

#include "batch/plan.h"
#include "runtime/pool.h"

GmWorkers::GmWorkers() = default;
GmWorkers::~GmWorkers() = default;

Pool& GmWorkers::pool(int threads) {
  // A pool inherited by a forked process has no threads there: the process
  // gets threads of its own.
  if (!pool_ || threads != threads_ || pool_->inherited()) {
    pool_.reset();  // its threads end before new ones start
    pool_ = std::make_unique<Pool>(threads);
    threads_ = threads;
  }
  return *pool_;
}
