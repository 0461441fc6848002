// Sums formed in order on one thread, in stretches handed to the host's
// runner one at a time, so that a stop ends a long sum between stretches.
#pragma once

#include <algorithm>

#include "variance/variance.h"

// Indices per stretch (a few milliseconds of work each).
constexpr int kStretch = 1 << 20;

// Runs body(a, b) for the stretches [a, b) of [first, last) one after the
// other, each through run when there is one. False when run was stopped.
template <class Body>
bool in_order(int first, int last, const TaskRunner& run, Body body) {
  for (int a = first; a < last; a += kStretch) {
    const int b = std::min(last, a + kStretch);
    if (!run) {
      body(a, b);
    } else if (!run(1, [&](int) { body(a, b); })) {
      return false;
    }
  }
  return true;
}
