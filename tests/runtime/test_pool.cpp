// The worker pool: every index of a run is handed out once, also beyond the
// range of an int; a stop ends the run; and a pool whose threads cannot all
// start still runs everything, on fewer workers; a child forked during a
// run finishes it on its calling thread. The releaser destroys what it is
// handed on its own thread, and nothing outlives it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/pool.h"
#include "runtime/release.h"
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

// A run of few tasks takes only the workers that shorten it, the fewest
// that finish it in as many rounds as all would: the calling thread (the
// last worker) and those numbered below the rest of that share; every
// index still runs once.
TEST(Pool, FewTasksTakeTheWorkersThatShortenTheRun) {
  struct Row {
    int workers;
    std::size_t count;
    int share;  // ceil(count / ceil(count / workers))
  };
  const Row rows[] = {{15, 16, 8}, {15, 1, 1}, {15, 15, 15}, {15, 31, 11}, {4, 5, 3}, {15, 0, 1}};
  for (const Row& row : rows) {
    Pool pool(row.workers);
    ASSERT_EQ(pool.workers(), row.workers);
    EXPECT_EQ(Pool::share(row.count, row.workers), row.share);
    std::vector<std::atomic<int>> runs(row.count);
    std::atomic<bool> outside{false};
    pool.run(row.count, [&](std::size_t i, int w) {
      runs[i].fetch_add(1);
      if (w != row.workers - 1 && w >= row.share - 1) outside.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }, {});
    EXPECT_FALSE(outside.load()) << row.count << " tasks on " << row.workers;
    for (std::size_t i = 0; i < row.count; ++i) EXPECT_EQ(runs[i].load(), 1) << i << " of " << row.count;
  }
  // Runs of changing shares in quick succession on one pool: a worker left
  // out of one run takes part in the next, and none runs a task twice or
  // of another run.
  Pool pool(15);
  std::vector<std::atomic<int>> runs(100);
  for (int k = 0; k < 300; ++k) {
    const std::size_t count = std::vector<std::size_t>{16, 1, 30, 2, 15, 0, 100}[k % 7];
    for (auto& r : runs) r.store(0);
    pool.run(count, [&](std::size_t i, int) { runs[i].fetch_add(1); }, {});
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(runs[i].load(), i < count ? 1 : 0) << "run " << k << ", index " << i;
    }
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

// Work memory whose release waits until it may go, and tells which thread
// released it.
struct Held {
  Held(std::atomic<bool>& may_go, std::atomic<int>& gone, std::thread::id& by)
      : may_go(may_go), gone(gone), by(by) {}
  ~Held() {
    while (!may_go.load()) std::this_thread::yield();
    by = std::this_thread::get_id();
    gone.fetch_add(1);
  }
  std::atomic<bool>& may_go;
  std::atomic<int>& gone;
  std::thread::id& by;
};

// A hand-over returns while the release still runs, on another thread;
// wait() returns once it is done, and a releaser that ends has released
// everything it was given.
TEST(Releaser, ReleasesOnItsOwnThreadWhileTheCallerGoesOn) {
  std::atomic<bool> may_go{false};
  std::atomic<int> gone{0};
  std::thread::id by;
  {
    Releaser releaser;
    releaser.release(std::make_unique<Held>(may_go, gone, by));
    EXPECT_EQ(gone.load(), 0);
    may_go.store(true);
    releaser.wait();
    EXPECT_EQ(gone.load(), 1);
    EXPECT_NE(by, std::this_thread::get_id());
    for (int k = 0; k < 3; ++k) releaser.release(std::make_unique<Held>(may_go, gone, by));
  }
  EXPECT_EQ(gone.load(), 4);
}

// The address space this process has mapped, in bytes.
rlim_t mapped_bytes() { return static_cast<rlim_t>(testutil::proc_status("VmSize:")) * 1024; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// With an address space too small for the stacks of all threads, the pool
// starts those it can and runs every index on them, and the releaser
// releases on the calling thread; the process goes on.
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
    if (testutil::threads_alive() != pool.workers()) std::exit(5);
    // No room for the releaser's thread either: what it is handed goes at once.
    std::atomic<bool> may_go{true};
    std::atomic<int> gone{0};
    std::thread::id by;
    Releaser releaser;
    releaser.release(std::make_unique<Held>(may_go, gone, by));
    std::exit(gone.load() == 1 && by == std::this_thread::get_id() ? 0 : 6);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

// Where the calling thread of a run forks: from the run's poll, or from a
// task on that thread that asks stopped().
enum class ForkIn { Poll, Task };

// The child of a fork made on the calling thread while the other workers
// are inside their tasks finishes the run there: every index once, with
// its result, the rest on the calling thread; it runs again, its releaser
// (busy at the fork) neither waits nor queues, and the pool and releaser
// end without waiting for the threads that the child does not have. The
// parent's run is not disturbed. A child that hangs is ended by its alarm.
TEST(Pool, AChildForkedDuringARunFinishesItAlone) {
  for (const ForkIn where : {ForkIn::Poll, ForkIn::Task}) {
    SCOPED_TRACE(where == ForkIn::Poll ? "fork in poll" : "fork in a task");
    constexpr std::size_t kCount = 400;
    const pid_t parent = getpid();
    std::atomic<bool> may_go{false};
    std::atomic<int> gone{0};
    std::thread::id by;
    auto releaser = std::make_unique<Releaser>();
    releaser->release(std::make_unique<Held>(may_go, gone, by));  // busy until may_go
    Pool pool(4);
    ASSERT_EQ(pool.workers(), 4);
    std::vector<double> out(kCount, 0.0);
    std::vector<int> runs(kCount, 0);
    std::vector<pid_t> ran_in(kCount, 0);
    std::atomic<std::size_t> done{0};
    pid_t child = -1;
    // The child's verdict goes through a pipe, not its exit status: a
    // checker such as valgrind exits a child with its own code for the
    // records the child leaves alone by design.
    int verdict[2];
    ASSERT_EQ(pipe(verdict), 0);
    const auto fork_once = [&] {
      if (child == -1 && done.load() >= kCount / 4) {
        child = fork();
        if (child == 0) alarm(10);
      }
    };
    const auto task = [&](std::size_t i, int w) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));  // the others are inside theirs
      out[i] = static_cast<double>(i) * static_cast<double>(i) + 0.5;
      ++runs[i];
      ran_in[i] = getpid();
      done.fetch_add(1);
      if (where == ForkIn::Task && w == pool.workers() - 1) fork_once();
    };
    pool.run(kCount, task, [&] {
      if (where == ForkIn::Poll) fork_once();
      return false;
    });
    if (child == 0) {
      int code = 0;
      for (std::size_t i = 0; i < kCount; ++i) {
        if (runs[i] != 1 || out[i] != static_cast<double>(i) * static_cast<double>(i) + 0.5) code = 10;
      }
      if (std::count(ran_in.begin(), ran_in.end(), getpid()) == 0) code = 11;  // the fork came too late
      std::atomic<int> again{0};
      pool.run(kCount, [&](std::size_t, int w) { again.fetch_add(w == pool.workers() - 1 ? 1 : 1000); }, {});
      if (again.load() != static_cast<int>(kCount)) code = 12;
      releaser->wait();
      std::atomic<bool> free_now{true};
      std::atomic<int> here{0};
      releaser->release(std::make_unique<Held>(free_now, here, by));
      if (here.load() != 1 || by != std::this_thread::get_id()) code = 13;
      releaser.reset();
      const unsigned char byte = static_cast<unsigned char>(code);
      _exit(write(verdict[1], &byte, 1) == 1 ? 0 : 1);
    }
    close(verdict[1]);
    ASSERT_EQ(getpid(), parent);
    ASSERT_GT(child, 0) << "the run ended before the fork";
    may_go.store(true);
    releaser.reset();
    EXPECT_EQ(gone.load(), 1);
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(runs[i], 1) << i;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed: signal " << WTERMSIG(status);
    unsigned char code = 255;
    EXPECT_EQ(read(verdict[0], &code, 1), 1) << "the child ended without its verdict";
    close(verdict[0]);
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
