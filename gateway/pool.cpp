// Worker threads for the curves and the chunks of a pass.
#include "gateway/pool.h"

#include <chrono>

Pool::Pool(int workers) {
  const int count = workers < 1 ? 1 : workers;
  threads_.reserve(count);
  for (int w = 0; w < count; ++w) threads_.emplace_back([this, w] { work(w); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Pool::run(int count, const Task& task, const Poll& poll) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0);
    stop_.store(false);
    finished_ = 0;
    error_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  const auto all_done = [this] { return finished_ == workers(); };
  while (!done_.wait_for(lock, std::chrono::milliseconds(2), all_done)) {
    lock.unlock();
    if (!stop_.load() && poll && poll()) stop_.store(true);
    lock.lock();
  }
  task_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void Pool::work(int worker) {
  int seen = 0;
  for (;;) {
    const Task* task = nullptr;
    int count = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      task = task_;
      count = count_;
    }
    std::exception_ptr error;
    for (int i = next_.fetch_add(1); i < count && !stop_.load(); i = next_.fetch_add(1)) {
      try {
        (*task)(i, worker);
      } catch (...) {
        error = std::current_exception();
        stop_.store(true);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error && !error_) error_ = error;
      ++finished_;
    }
    done_.notify_one();
  }
}
