// The process that made an object with threads of its own.
#pragma once

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

// A process forked from the one that made such an object has none of its
// threads, nor can it end them: there the object does its work on the
// calling thread, and leaves the records of its threads (and the locks
// they may have held) alone when it ends.
class Owner {
 public:
#if defined(__unix__) || defined(__APPLE__)
  Owner() : pid_(getpid()) {}
  // True in the process that made it.
  bool here() const { return getpid() == pid_; }

 private:
  pid_t pid_;
#else
  bool here() const { return true; }
#endif
};
