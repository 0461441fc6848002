// The warnings of one gmsmooth call in MATLAB's terms: the summary of the
// conditions that the curves report through the sink (conditions.h), one
// warning per kind, each with a stable identifier and a text that lists the
// curves it concerns (1-based). Host-free:
// the MEX entry issues the warnings through the host's warning mechanism, so
// that a user can silence one kind or turn it into an error.
#pragma once

#include <array>
#include <cstddef>

#include "batch/conditions.h"
#include "mex/gmcore.h"

// A warning ready for the host: its identifier and its text. The text is
// held in place, not on the heap, like GmError's: a warning that the user
// has turned into an error leaves the MEX entry as an error does, without
// running destructors.
struct GmWarning {
  const char* id = nullptr;
  char text[320] = {};
};

// MATLAB's warnings of a call, worded from the summary of its conditions
// (conditions.h), fed by its sink in the order gmsmooth_run sends them
// (curve order). Holds no heap memory, so the MEX entry can keep it until
// the warnings have been issued.
class GmWarnings {
 public:
  // Takes one message; the failures that stop an estimate are not warnings
  // and are ignored.
  void add(const GmMessage& m) { summary_.add(m); }
  // How many warnings the call has: one per kind that occurred.
  int count() const { return summary_.count(); }
  // Warning k (0 <= k < count()), in the order in which the kinds first
  // occurred. curves is the number of curves in the call: a call of one
  // curve gets texts without a list of curves.
  GmWarning warning(int k, std::size_t curves) const;

 private:
  GmConditionSummary summary_;
};
