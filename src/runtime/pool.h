// A fixed set of worker threads that, with the calling thread, run numbered
// tasks; the calling thread also keeps asking the host whether to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/owner.h"

// A thread running f with the asynchronous signals blocked, so that the
// host's handlers of Ctrl-C and the like never run on it, however long it
// lives. Throws what the std::thread constructor throws.
std::thread start_blocking_signals(std::function<void()> f);

class Pool {
 public:
  using Task = std::function<void(std::size_t index, int worker)>;
  using Poll = std::function<bool()>;

  // A pool of up to `workers` workers (at least 1): workers - 1 threads,
  // which wait for work, and the calling thread of run. A thread the system
  // cannot start (no memory for its stack, a limit on threads) is left out:
  // the pool then has fewer workers, down to the calling thread alone, and
  // workers() says how many.
  //
  // Fork: a process forked from the one that made the pool has none of its
  // threads, so there run() runs every task on the calling thread (tasks
  // must give the same results on any worker, as the callers' results do
  // on any number of threads). A fork made on the calling thread of a run
  // (from poll, or from a task on that thread) first waits for the tasks
  // that the other workers are inside (at most one each), and they take no
  // index until the fork has happened: the child then finishes the run it
  // inherited on its calling thread, and the parent goes on as before. A
  // fork from another thread does not wait.
  explicit Pool(int workers);
  // Ends and joins the threads; in a forked process, leaves them alone
  // (their records, and the pool's locks, stay allocated).
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int workers() const { return workers_; }
  // True in a process forked from the one that made the pool, which has
  // none of its threads.
  bool inherited() const { return !owner_.here(); }

  // Runs task(i, w) for i = 0..count-1 (any count a size_t holds), each index once, in any order (w is
  // the number of the worker that runs it, 0..workers()-1; the calling
  // thread is worker workers() - 1). At most share(count, workers()) take
  // part: the calling thread and, of the workers numbered below the rest
  // of that share, those that join before every index is handed out (the
  // run does not wait for the others). The calling thread takes indices too
  // and calls poll between them, and every 2 ms while it waits for the
  // others; once poll says stop, stopped() turns true and no further index
  // is handed out. Returns when every task that started has ended; an
  // exception thrown by a task is rethrown here after all have ended. May
  // be called again afterwards, from the same thread.
  void run(std::size_t count, const Task& task, const Poll& poll);

  // True once the current or last run was asked to stop. Called from a task
  // on the calling thread, it first asks poll (at most every 2 ms), so that
  // a long task there still notices a stop.
  bool stopped();

  // The workers that a run of count tasks takes on a pool of workers: the
  // fewest that run count tasks of equal cost in as many rounds as all of
  // them would, ceil(count / ceil(count / workers)); 1 for no task.
  static int share(std::size_t count, int workers);

 private:
  // The threads and what they sleep on: left allocated in a forked
  // process, where threads may have vanished holding the lock or waiting.
  struct Threads {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake;  // sleeping workers: a new run, or the end
    std::condition_variable done;  // the waiting caller: the workers that entered are done
  };
  class Calling;

  void work(int worker);
  void take(int worker, bool counted);
  void ask();
  void await_others();
  std::uint64_t await(std::uint64_t seen);
  bool enter(std::uint64_t number);
  void hold();
  void unhold();
  static void before_fork();
  static void after_fork();

  Owner owner_;
  std::unique_ptr<Threads> threads_ = std::make_unique<Threads>();
  int workers_ = 1;
  // The current run, set by the calling thread before it counts the
  // generation up and left alone until every worker that entered it has
  // finished it.
  const Task* task_ = nullptr;
  const Poll* poll_ = nullptr;
  std::thread::id caller_;
  std::chrono::steady_clock::time_point asked_;
  std::size_t count_ = 0;
  int width_ = 1;                      // the workers taking part, share()
  std::exception_ptr error_;           // written by the first task to fail
  std::atomic<bool> failed_{false};
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> finished_{0};       // workers that entered and are done with the run
  std::atomic<std::uint64_t> door_{0}; // the run's number, open, workers entered
  // The run number (high 32 bits) and the run's share of workers (low).
  std::atomic<std::uint64_t> generation_{0};
  int sleeping_ = 0;                   // workers asleep (under mutex_)
  bool waiting_ = false;               // the caller waits on done_ (under mutex_)
  // Set with a new generation; read by workers that may see that generation
  // go by without entering a run, so without any other ordering.
  std::atomic<bool> quit_{false};
  // A fork on the calling thread is waiting: no worker takes an index
  // while held_, and busy_ counts the workers inside take's step.
  std::atomic<bool> held_{false};
  std::atomic<int> busy_{0};
  Pool* outer_ = nullptr;  // the run that the calling thread called this one from
};
