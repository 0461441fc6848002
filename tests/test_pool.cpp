// The worker pool: every index of a run is handed out once, also beyond the
// range of an int; a stop ends the run; and a pool whose threads cannot all
// start still runs everything, on fewer workers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway/pool.h"
#include "testutil.h"

namespace {

TEST(Pool, EveryIndexRunsOnceOnSomeWorker) {
  Pool pool(4);
  ASSERT_EQ(pool.workers(), 4);
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    std::vector<std::atomic<int>> runs(count);
    std::atomic<bool> bad_worker{false};
    pool.run(count, [&](std::size_t i, int w) {
      runs[i].fetch_add(1);
      if (w < 0 || w >= 4) bad_worker.store(true);
    }, {});
    EXPECT_FALSE(pool.stopped());
    EXPECT_FALSE(bad_worker.load());
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i << " of " << count;
  }
}

// A run of more indices than an int holds is a run of that many, not of the
// count's low bits: it goes on until it is stopped, past index 3 (2^32 + 3
// cut to 32 bits is 3).
TEST(Pool, CountsBeyondTheIntRangeAreRunUntilStopped) {
  Pool pool(3);
  std::atomic<std::size_t> done{0}, highest{0};
  const std::size_t count = (std::size_t{1} << 32) + 3;
  pool.run(count, [&](std::size_t i, int) {
    done.fetch_add(1);
    std::size_t h = highest.load();
    while (i > h && !highest.compare_exchange_weak(h, i)) {
    }
  }, [&] { return done.load() > 100000; });
  EXPECT_TRUE(pool.stopped());
  EXPECT_GT(highest.load(), std::size_t{3});
  EXPECT_LT(done.load(), count);
}

// The address space this process has mapped, in bytes.
rlim_t mapped_bytes() { return static_cast<rlim_t>(testutil::proc_status("VmSize:")) * 1024; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// With an address space too small for the stacks of all threads, the pool
// starts those it can and runs every index on them; the process goes on.
// (Run in a child: the limit must not reach the other tests.)
TEST(PoolDeathTest, ThreadsThatCannotStartLeaveFewerWorkers) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto child = [] {
    const rlim_t room = mapped_bytes() + (40u << 20);  // a few 8 MB stacks
    const rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
    Pool pool(64);
    if (pool.workers() < 1 || pool.workers() >= 64) std::exit(3);
    std::vector<std::atomic<int>> runs(5000);
    pool.run(runs.size(), [&](std::size_t i, int) { runs[i].fetch_add(1); }, {});
    for (auto& r : runs) {
      if (r.load() != 1) std::exit(4);
    }
    std::exit(testutil::threads_alive() == pool.workers() ? 0 : 5);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

}  // namespace
