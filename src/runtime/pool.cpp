// Worker threads for the curves and the chunks of a pass.
//
// A run of few tasks takes as many workers as shorten it: the fewest that
// finish its tasks in as many rounds as all of them would (16 tasks on 15
// workers: 8). The others see the run's number go by and leave it alone.
// Those that take part enter the run through its door while it is open;
// once every index is handed out the calling thread closes it and waits
// for those that entered only, never for a worker that is still asleep or
// waiting for a processor. A run of one task is the calling thread's
// alone. The tasks are the same whoever runs them.
//
// Runs follow each other closely (a pass's chunks, the blocks of a
// variance sum), so a worker that has finished a run waits for the next
// one by watching the generation counter for 100 us before it sleeps, and
// the calling thread wakes sleepers only when there are any:
// most runs then start without a system call. Every worker that entered a
// run is done with it before the next one starts, so the task and count
// it reads are those of the run it entered.
//
// Fork: the calling thread of a run may fork (a host's signal handler
// called from poll does). The process's fork hooks find the runs that the
// forking thread is calling and hold each: no worker takes an index until
// the fork has happened, and the fork waits until no worker is inside a
// task. The child thus inherits every index either done or not taken, and
// its calling thread runs those left. It never touches the pool's lock or
// condition variables, which threads that are gone there may hold or wait
// on.
#include "runtime/pool.h"

#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#endif

namespace {
// Run numbers step by this in the generation counter; the low bits hold
// the run's share of workers.
constexpr std::uint64_t kRunStep = std::uint64_t{1} << 32;
// The door of a run: its number (high 32 bits), open, and the workers that
// have entered it.
constexpr std::uint64_t kOpen = std::uint64_t{1} << 31;
constexpr std::uint64_t kEntered = kOpen - 1;
constexpr auto kPollEvery = std::chrono::milliseconds(2);
constexpr auto kWatch = std::chrono::microseconds(100);  // before a worker sleeps

// Watches until done() holds or kWatch has passed; returns done().
template <class Done>
bool watch(Done done) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  while (!done() && std::chrono::steady_clock::now() < until) {
  }
  return done();
}

// Blocks the asynchronous signals of the calling thread while it lives, so
// that the threads started meanwhile inherit that mask: the host's handlers
// of Ctrl-C, a child's end and the like then run on the host's own threads,
// never on a worker, which may sleep between calls for as long as the
// session lasts. The signals of a fault in the thread itself stay open.
class SignalsBlocked {
 public:
#if defined(__unix__) || defined(__APPLE__)
  SignalsBlocked() {
    sigset_t async;
    sigfillset(&async);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&async, sig);
    blocked_ = pthread_sigmask(SIG_BLOCK, &async, &old_) == 0;
  }
  ~SignalsBlocked() {
    if (blocked_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
  bool blocked_ = false;
#endif
};

}  // namespace

// The runs that this thread is calling, innermost first (a host's handler
// called from poll may call another pool's run), linked through outer_:
// the fork hooks hold them while this thread forks.
class Pool::Calling {
 public:
  explicit Calling(Pool& pool) : pool_(pool) {
    pool_.outer_ = innermost();
    innermost() = &pool_;
  }
  ~Calling() { innermost() = pool_.outer_; }
  Calling(const Calling&) = delete;
  Calling& operator=(const Calling&) = delete;
  static Pool*& innermost() {
    thread_local Pool* runs = nullptr;
    return runs;
  }

 private:
  Pool& pool_;
};

void Pool::before_fork() {
  for (Pool* p = Calling::innermost(); p; p = p->outer_) p->hold();
}

void Pool::after_fork() {
  for (Pool* p = Calling::innermost(); p; p = p->outer_) p->unhold();
}

// Keeps the workers from taking an index, and waits until none is inside
// a task. A pool inherited from the process that forked this one has no
// workers here to hold.
void Pool::hold() {
  if (!owner_.here()) return;
  held_.store(true);
  while (busy_.load() != 0) std::this_thread::yield();
}

void Pool::unhold() { held_.store(false); }

std::thread start_blocking_signals(std::function<void()> f) {
  const SignalsBlocked blocked;
  return std::thread(std::move(f));
}

Pool::Pool(int workers) {
#if defined(__unix__) || defined(__APPLE__)
  // Once for the process (and the module: the C library drops the hooks of
  // a module that is unloaded). The child needs no hook: it tells by its
  // process that the threads are gone.
  static const int hooked = pthread_atfork(before_fork, after_fork, nullptr);
  static_cast<void>(hooked);
#endif
  const int count = workers < 1 ? 0 : workers - 1;
  const SignalsBlocked blocked;
  std::vector<std::thread>& threads = threads_->threads;
  try {
    threads.reserve(count);
    for (int w = 0; w < count; ++w) threads.emplace_back([this, w] { work(w); });
  } catch (const std::system_error&) {
    // The threads started so far are the pool; none of them has seen a run.
  } catch (const std::bad_alloc&) {
  }
  workers_ = static_cast<int>(threads.size()) + 1;
}

Pool::~Pool() {
  if (!owner_.here()) {
    static_cast<void>(threads_.release());  // see Owner
    return;
  }
  {
    std::lock_guard<std::mutex> lock(threads_->mutex);
    quit_.store(true);
    generation_.fetch_add(kRunStep);
  }
  threads_->wake.notify_all();
  for (std::thread& t : threads_->threads) t.join();
}

// Takes indices of the current run until none is left or a stop, and keeps
// the first exception. A worker (counted) takes none while a fork holds
// the pool, and is counted busy from before it looks until its task ends.
void Pool::take(int worker, bool counted) {
  const Task& task = *task_;
  const std::size_t count = count_;
  const bool caller = caller_ == std::this_thread::get_id();
  // A worker beyond the run's share takes no index (the calling thread,
  // the last worker, always takes part).
  if (!caller && worker >= width_ - 1) return;
  for (;;) {
    if (counted) {
      busy_.fetch_add(1);
      if (held_.load()) {
        busy_.fetch_sub(1);
        while (held_.load()) std::this_thread::yield();
        continue;
      }
    }
    const std::size_t i = next_.fetch_add(1);
    if (i >= count || stop_.load()) {
      if (counted) busy_.fetch_sub(1);
      return;
    }
    try {
      task(i, worker);
    } catch (...) {
      if (!failed_.exchange(true)) error_ = std::current_exception();
      stop_.store(true);
    }
    if (counted) busy_.fetch_sub(1);
    if (caller) ask();
  }
}

// The calling thread asks the host whether to stop, at most every 2 ms.
void Pool::ask() {
  const auto now = std::chrono::steady_clock::now();
  if (now - asked_ < kPollEvery) return;
  asked_ = now;
  if (!stop_.load() && poll_ && *poll_ && (*poll_)()) stop_.store(true);
}

bool Pool::stopped() {
  if (task_ && caller_ == std::this_thread::get_id()) ask();
  return stop_.load(std::memory_order_relaxed);
}

int Pool::share(std::size_t count, int workers) {
  if (count == 0 || workers <= 1) return 1;
  const std::size_t w = static_cast<std::size_t>(workers);
  const std::size_t rounds = (count + w - 1) / w;
  return static_cast<int>((count + rounds - 1) / rounds);
}

void Pool::run(std::size_t count, const Task& task, const Poll& poll) {
  const Calling calling(*this);
  task_ = &task;
  poll_ = &poll;
  caller_ = std::this_thread::get_id();
  asked_ = std::chrono::steady_clock::now();
  count_ = count;
  width_ = share(count, workers());
  next_.store(0);
  stop_.store(false);
  error_ = nullptr;
  failed_.store(false);
  finished_.store(0);
  // In a forked process the calling thread is the only worker; a run that
  // it takes alone (one task) never reaches the others, which neither wake
  // for it nor acknowledge it.
  const bool alone = workers() == 1 || !owner_.here() || width_ == 1;
  if (!alone) {
    bool sleepers = false;
    {
      std::lock_guard<std::mutex> lock(threads_->mutex);
      // A new run number with the run's share in its low bits; publishes
      // the fields above.
      const std::uint64_t number = generation_.load() / kRunStep + 1;
      door_.store((number << 32) | kOpen);
      generation_.store(number * kRunStep + static_cast<unsigned>(width_));
      sleepers = sleeping_ > 0;
    }
    if (sleepers) threads_->wake.notify_all();
  }
  if (poll && poll()) stop_.store(true);
  take(workers() - 1, false);
  if (!alone) await_others();
  task_ = nullptr;
  poll_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

// Closes the run to workers that have not yet entered it (every index is
// handed out: they would find nothing to take) and waits until those that
// did have taken their last task: first watched, then waited for with a
// poll every 2 ms. A worker still asleep, or not yet scheduled, is not
// waited for. Returns at once when the process turns out to be a fork
// (made in a poll on this thread): every index that the workers took was
// done before the fork, and the calling thread has taken the rest.
void Pool::await_others() {
  const int entered = static_cast<int>(door_.fetch_and(~kOpen) & kEntered);
  const auto done = [&] { return finished_.load() == entered; };
  if (watch(done) || !owner_.here()) return;
  std::unique_lock<std::mutex> lock(threads_->mutex);
  waiting_ = true;
  while (!threads_->done.wait_for(lock, kPollEvery, done)) {
    lock.unlock();
    ask();
    if (!owner_.here()) return;
    lock.lock();
  }
  waiting_ = false;
}

// Waits for a run after the one numbered seen: watches the counter, then
// sleeps. Returns the new generation.
std::uint64_t Pool::await(std::uint64_t seen) {
  if (watch([&] { return generation_.load() != seen; })) return generation_.load();
  std::unique_lock<std::mutex> lock(threads_->mutex);
  ++sleeping_;
  threads_->wake.wait(lock, [&] { return generation_.load() != seen; });
  --sleeping_;
  return generation_.load();
}

// Enters run number (as the generation counter numbers it) while it is
// open; false once it is closed or another run has begun.
bool Pool::enter(std::uint64_t number) {
  std::uint64_t d = door_.load();
  for (;;) {
    if ((d >> 32) != number || !(d & kOpen)) return false;
    if (door_.compare_exchange_weak(d, d + 1)) return true;
  }
}

void Pool::work(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    seen = await(seen);
    if (quit_.load()) return;
    // A worker beyond the run's share leaves it alone: the calling thread
    // waits for those that take part only, and starts no run before they
    // are done, so the fields a participant reads stay those of its run.
    const int width = static_cast<int>(seen % kRunStep);
    const std::uint64_t number = seen / kRunStep;
    if (worker >= width - 1 || !enter(number)) continue;
    take(worker, true);
    const int finished = finished_.fetch_add(1) + 1;
    // The last of those that entered, once the run is closed, wakes the
    // calling thread if it sleeps (it checks under the lock before it
    // does).
    const std::uint64_t d = door_.load();
    if ((d >> 32) == number && !(d & kOpen) && finished == static_cast<int>(d & kEntered)) {
      std::lock_guard<std::mutex> lock(threads_->mutex);
      if (waiting_) threads_->done.notify_one();
    }
  }
}
