// Destroys work memory handed over by the calls on a thread of its own.
#include "gateway/release.h"

#include "gateway/pool.h"

Releaser::~Releaser() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Releaser::hand(std::unique_ptr<Held> held) noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = start_blocking_signals([this] { work(); });
    queue_.push_back(std::move(held));
  } catch (...) {
    // No thread, no lock or no room in the queue: released here (held is
    // left as it was by a push that failed).
    held.reset();
    return;
  }
  wake_.notify_one();
}

void Releaser::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void Releaser::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (queue_.empty()) return;  // quit_, with nothing left
    std::vector<std::unique_ptr<Held>> batch;
    batch.swap(queue_);
    busy_ = true;
    lock.unlock();
    // One block after the other, so that the host's own releases meanwhile
    // wait for at most one of them.
    for (auto& held : batch) held.reset();
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}
