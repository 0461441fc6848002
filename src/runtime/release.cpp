// Destroys work memory handed over by the calls on a thread of its own.
#include "runtime/release.h"

#include "runtime/pool.h"

Releaser::~Releaser() {
  if (!owner_.here()) {
    static_cast<void>(s_.release());  // see Owner
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->quit = true;
  }
  s_->wake.notify_all();
  if (s_->thread.joinable()) s_->thread.join();
}

void Releaser::hand(std::unique_ptr<Held> held) noexcept {
  if (!owner_.here()) {
    held.reset();
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!s_->thread.joinable()) s_->thread = start_blocking_signals([this] { work(); });
    s_->queue.push_back(std::move(held));
  } catch (...) {
    // No thread, no lock or no room in the queue: released here (held is
    // left as it was by a push that failed).
    held.reset();
    return;
  }
  s_->wake.notify_one();
}

void Releaser::wait() {
  if (!owner_.here()) return;
  std::unique_lock<std::mutex> lock(s_->mutex);
  s_->idle.wait(lock, [this] { return s_->queue.empty() && !s_->busy; });
}

void Releaser::work() {
  Shared& s = *s_;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&s] { return s.quit || !s.queue.empty(); });
    if (s.queue.empty()) return;  // quit, with nothing left
    std::vector<std::unique_ptr<Held>> batch;
    batch.swap(s.queue);
    s.busy = true;
    lock.unlock();
    // One block after the other, so that the host's own releases meanwhile
    // wait for at most one of them.
    for (auto& held : batch) held.reset();
    lock.lock();
    s.busy = false;
    if (s.queue.empty()) s.idle.notify_all();
  }
}
