// A fixed set of worker threads that run numbered tasks while the calling
// thread keeps asking the host whether to stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Pool {
 public:
  using Task = std::function<void(int index, int worker)>;
  using Poll = std::function<bool()>;

  // Starts `workers` threads (at least 1); they wait for work.
  explicit Pool(int workers);
  // Ends and joins the threads.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int workers() const { return static_cast<int>(threads_.size()); }

  // Runs task(i, w) for i = 0..count-1, each index once, on the workers (w
  // is the worker's number, 0..workers()-1), in any order. The calling
  // thread waits, calling poll every few milliseconds; once poll says stop,
  // stopped() turns true and no further index is handed out. Returns when
  // every task that started has ended; an exception thrown by a task is
  // rethrown here after all have ended. May be called again afterwards.
  void run(int count, const Task& task, const Poll& poll);

  // True once the current or last run was asked to stop.
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }

 private:
  void work(int worker);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;   // workers: a new run, or the end
  std::condition_variable done_;   // caller: all workers finished the run
  const Task* task_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::atomic<bool> stop_{false};
  int generation_ = 0;
  int finished_ = 0;
  bool quit_ = false;
  std::exception_ptr error_;
};
