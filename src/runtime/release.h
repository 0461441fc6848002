// Work memory given back to the system on a thread of its own, so that a
// call on a long curve (or one stopped by the host) returns before the
// system has taken back its gigabytes of work arrays: that release costs
// some 0.13 s per GB, most of what a stopped call has left to do.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/owner.h"

// In a process forked from the one that made it, a releaser has no thread:
// it destroys what it is handed at once, wait() returns at once, and what
// was still queued at the fork stays allocated (see Owner).
class Releaser {
 public:
  Releaser() = default;  // throws std::bad_alloc
  // Destroys what it still holds, then ends its thread.
  ~Releaser();
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;

  // Takes held and destroys it on the releaser's thread, which is started
  // by the first hand-over and kept; when that thread cannot be started,
  // destroys it at once on the calling thread. T's destructor must touch
  // nothing but what T owns.
  template <class T>
  void release(std::unique_ptr<T> held) noexcept {
    if (!held) return;
    std::unique_ptr<Held> wrapped;
    try {
      wrapped = std::make_unique<Of<T>>(std::move(held));
    } catch (...) {
      held.reset();  // no memory to hand it over: released here
      return;
    }
    hand(std::move(wrapped));
  }

  // Returns once everything handed over so far has been destroyed.
  void wait();

 private:
  struct Held {
    virtual ~Held() = default;
  };
  template <class T>
  struct Of : Held {
    explicit Of(std::unique_ptr<T> p) : held(std::move(p)) {}
    std::unique_ptr<T> held;
  };
  void hand(std::unique_ptr<Held> held) noexcept;
  void work();

  // Left allocated in a forked process, where the thread may have vanished
  // holding the lock or waiting.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;  // the thread: something to release, or the end
    std::condition_variable idle;  // wait(): everything released
    std::vector<std::unique_ptr<Held>> queue;  // under mutex
    bool busy = false;                          // the thread is destroying (under mutex)
    bool quit = false;                          // under mutex
    std::thread thread;
  };
  Owner owner_;
  std::unique_ptr<Shared> s_ = std::make_unique<Shared>();
};
