// One summary of the conditions that the curves of a call report through
// the sink: per kind of warning, how many distinct curves reported it, the
// first of them, the sides of the data (or the bounds) it names and a
// value, in the order in which the kinds first occurred. Both front ends
// read it: the MEX entry words MATLAB's warnings from it (warnings.h), the
// Python binding hands it to the Python layer, which words its own.
// Host-free, and it holds no heap memory, so that the MEX entry can keep it
// until the warnings have been issued.
#pragma once

#include <array>
#include <cstddef>

#include "batch/types.h"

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

// The identifier of a kind, such as "gmsmooth:extrapolation".
const char* gm_warning_id(GmWarningKind kind);

// The sides of the data as a set: the first report's in sides, mixed when
// later ones name others.
constexpr unsigned kSideLeft = 1;
constexpr unsigned kSideRight = 2;
constexpr unsigned kSideBoth = kSideLeft | kSideRight;

// One kind of warning of a call. sides: of Extrapolation,
// FunctionalInterval and UnreliableEnd the sides of the data (kSideLeft
// ...), of BandwidthClamped the bound in the same way (1 lower, 2 upper), 0
// for the others. value: of KernelOrder the order set, of MissingData the
// most distinct design points a curve needed (each curve reported had
// fewer), of NumThreads the hardware threads, 0 for the others.
struct GmKindSummary {
  static constexpr int kListed = 3;  // curves a text names; the rest are counted
  GmWarningKind kind = GmWarningKind::Extrapolation;
  std::size_t curves = 0;            // distinct curves (0-based within the batch)
  std::size_t first[kListed] = {};   // the first min(curves, kListed) of them
  std::size_t last = 0;              // the latest curve
  unsigned sides = 0;
  bool mixed = false;
  int value = 0;
};

// Gathers the messages of a call, fed by its sink in the order the plan
// sends them (curve order).
class GmConditionSummary {
 public:
  // Takes one message; the failures that stop an estimate are not warnings
  // and are left out.
  void add(const GmMessage& m);
  // How many kinds occurred.
  int count() const { return nkinds_; }
  // Kind k (0 <= k < count()), in the order in which the kinds first
  // occurred.
  const GmKindSummary& operator[](int k) const { return seen_[static_cast<int>(order_[k])]; }

 private:
  void note(GmWarningKind kind, const GmMessage& m, unsigned sides);

  std::array<GmKindSummary, kWarningKinds> seen_{};
  std::array<GmWarningKind, kWarningKinds> order_{};
  int nkinds_ = 0;
};
