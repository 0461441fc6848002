// Worker threads for the curves and the chunks of a pass.
//
// Runs follow each other closely (a pass's chunks, the blocks of a
// variance sum), so a worker that has finished a run waits for the next
// one by watching the generation counter for 100 us before it sleeps, and
// the calling thread wakes sleepers only when there are any:
// most runs then start without a system call. Every worker acknowledges
// every run before the next one starts, so the task and count a worker
// reads are those of the run it saw begin.
#include "gateway/pool.h"

#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <signal.h>
#endif

namespace {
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

std::thread start_blocking_signals(std::function<void()> f) {
  const SignalsBlocked blocked;
  return std::thread(std::move(f));
}

Pool::Pool(int workers) {
  const int count = workers < 1 ? 0 : workers - 1;
  const SignalsBlocked blocked;
  try {
    threads_.reserve(count);
    for (int w = 0; w < count; ++w) threads_.emplace_back([this, w] { work(w); });
  } catch (const std::system_error&) {
    // The threads started so far are the pool; none of them has seen a run.
  } catch (const std::bad_alloc&) {
  }
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// Takes indices of the current run until none is left or a stop, and keeps
// the first exception.
void Pool::take(int worker) {
  const Task& task = *task_;
  const std::size_t count = count_;
  for (std::size_t i = next_.fetch_add(1); i < count && !stop_.load(); i = next_.fetch_add(1)) {
    try {
      task(i, worker);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      stop_.store(true);
    }
    if (caller_ == std::this_thread::get_id()) ask();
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

void Pool::run(std::size_t count, const Task& task, const Poll& poll) {
  task_ = &task;
  poll_ = &poll;
  caller_ = std::this_thread::get_id();
  asked_ = std::chrono::steady_clock::now();
  count_ = count;
  next_.store(0);
  stop_.store(false);
  error_ = nullptr;
  finished_.store(0);
  bool sleepers = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1);  // publishes the fields above
    sleepers = sleeping_ > 0;
  }
  if (sleepers) wake_.notify_all();
  if (poll && poll()) stop_.store(true);
  take(workers() - 1);
  // Every other worker acknowledges the run once it has taken its last
  // task: first watched, then waited for with a poll every 2 ms.
  const int others = workers() - 1;
  if (!watch([&] { return finished_.load() == others; })) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    while (!done_.wait_for(lock, kPollEvery, [&] { return finished_.load() == others; })) {
      lock.unlock();
      ask();
      lock.lock();
    }
    waiting_ = false;
  }
  task_ = nullptr;
  poll_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

// Waits for a run after the one numbered seen: watches the counter, then
// sleeps. Returns the new generation.
unsigned Pool::await(unsigned seen) {
  if (watch([&] { return generation_.load() != seen; })) return generation_.load();
  std::unique_lock<std::mutex> lock(mutex_);
  ++sleeping_;
  wake_.wait(lock, [&] { return generation_.load() != seen; });
  --sleeping_;
  return generation_.load();
}

void Pool::work(int worker) {
  unsigned seen = 0;
  for (;;) {
    seen = await(seen);
    if (quit_) return;
    take(worker);
    if (finished_.fetch_add(1) + 1 == workers() - 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_) done_.notify_one();
    }
  }
}
