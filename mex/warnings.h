// The warnings of one gmsmooth call: the conditions that the curves report
// through the sink, gathered into at most one warning per kind, each with a
// stable identifier and a text that lists the curves it concerns. Host-free:
// the MEX entry issues the warnings through the host's warning mechanism, so
// that a user can silence one kind or turn it into an error.
#pragma once

#include <array>
#include <cstddef>

#include "mex/gmcore.h"

// A warning ready for the host: its identifier and its text. The text is
// held in place, not on the heap, like GmError's: a warning that the user
// has turned into an error leaves the MEX entry as an error does, without
// running destructors.
struct GmWarning {
  const char* id = nullptr;
  char text[320] = {};
};

// The kinds of warning, each with its own identifier.
enum class GmWarningKind {
  Extrapolation,       // gmsmooth:extrapolation
  PluginBandwidth,     // gmsmooth:pluginBandwidth
  FunctionalInterval,  // gmsmooth:functionalInterval
  MissingData,         // gmsmooth:missingData
  NoBandwidth,         // gmsmooth:noBandwidth
  KernelOrder,         // gmsmooth:kernelOrder
  ZeroVariance,        // gmsmooth:zeroVariance
  SparseInterval,      // gmsmooth:sparseInterval
  Overflow,            // gmsmooth:overflow
  NumThreads,          // gmsmooth:numThreads (of the call, not of curves)
  BandwidthClamped,    // gmsmooth:bandwidthClamped
  BandwidthAtBound,    // gmsmooth:bandwidthAtBound
  WindowInOneCell,     // gmsmooth:windowInOneCell
  UnreliableEnd,       // gmsmooth:unreliableEnd
};
constexpr int kWarningKinds = 14;

// Gathers the messages of a call, fed by its sink in the order gmsmooth_run
// sends them (curve order). Holds no heap memory, so the MEX entry can keep
// it until the warnings have been issued.
class GmWarnings {
 public:
  // Takes one message; the failures that stop an estimate are not warnings
  // and are ignored.
  void add(const GmMessage& m);
  // How many warnings the call has: one per kind that occurred.
  int count() const { return nkinds_; }
  // Warning k (0 <= k < count()), in the order in which the kinds first
  // occurred. curves is the number of curves in the call: a call of one
  // curve gets texts without a list of curves.
  GmWarning warning(int k, std::size_t curves) const;

 private:
  static constexpr int kListed = 3;  // curves named in a text; the rest are counted
  // One side of the data or both, as a set: 1 left, 2 right, 3 both; for
  // a clamped bandwidth the bound in the same way: 1 lower, 2 upper.
  struct Seen {
    std::size_t curves = 0;  // distinct curves
    std::size_t first[kListed] = {};
    std::size_t last = 0;    // the latest curve
    unsigned sides = 0;      // the sides of the first report
    bool mixed = false;      // later reports name other sides
    int value = 0;           // KernelOrder: the order set; MissingData: the
                             // most distinct design points a curve needed
  };
  void note(GmWarningKind kind, const GmMessage& m, unsigned sides);

  std::array<Seen, kWarningKinds> seen_{};
  std::array<GmWarningKind, kWarningKinds> order_{};  // kinds by first occurrence
  int nkinds_ = 0;
};

// The identifier of a kind, such as "gmsmooth:extrapolation".
const char* gm_warning_id(GmWarningKind kind);
