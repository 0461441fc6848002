// What a plan is made with and what a batch brings: the settings with
// their defaults, the design, the bandwidths. Standard headers only.
#pragma once

#include <cstddef>
#include <vector>

#include "gmsmooth/views.h"

namespace gmsmooth {

// The kernel order of the estimates. Default: the library's choice for the
// derivative: automatic for the curve (deriv 0), deriv + 2 for the
// derivatives. Automatic: per curve whose bandwidth the plug-in chooses,
// the order with the smaller estimated error, checked by Mallows' Cp,
// among 2 and 4 for the curve (of at least 40 distinct design points;
// fewer keep 2) and 3 and 5 for the first derivative (which, given 5,
// keeps order 3 near the ends: CurveInfo::korder_ends); the second
// derivative keeps 4 (a curve with a given bandwidth gets deriv + 2); it
// costs one plug-in and estimate per order chosen among.
// Given: that order, one of kernel_orders(deriv) (others: BadKorder).
struct KernelOrder {
  enum class Kind { Default, Automatic, Given };
  Kind kind = Kind::Default;
  int order = 0;  // Given
  static KernelOrder automatic() { return {Kind::Automatic, 0}; }
  static KernelOrder given(int k) { return {Kind::Given, k}; }
};

// The kernel orders that have a plug-in rule for derivative order deriv
// (0, 1 or 2), deriv + 2 first; empty for another deriv.
std::vector<int> kernel_orders(int deriv);

struct Settings {
  int deriv = 0;           // the order of the derivative: 0 (the curve), 1 or 2
  KernelOrder korder = {};  // the kernel order (Default)
  bool se = false;         // standard errors of the estimates (Outputs::se)
  bool info = false;       // a CurveInfo per curve, and the bandwidth's part of the spread (Outputs::bwse)
  int threads = 0;         // 0: GMSMOOTH_NUM_THREADS when it holds a positive whole number, else
                           // every hardware thread; at most the hardware threads either way
};

// The design: one vector t of n points shared by every curve, or one per
// curve, each batch then bringing its own t of y's shape (row r for curve
// r). A shared t is viewed, not copied: it must stay alive and unchanged
// while the plan uses it. t need not be sorted; NaN in t marks a point
// where every curve's y must be NaN too.
struct Design {
  bool per_curve = false;
  VectorView t = {};  // the shared design (unused per curve)
  static Design shared(VectorView t) { return {false, t}; }
  static Design each_curve() { return {true, {}}; }
};

// The bandwidths of a batch: chosen by the plug-in rule for every curve
// (Automatic), one given value for all (One), or one per curve (PerCurve,
// element r of values for curve r). A given value <= 0 lets the plug-in
// choose, with the condition PluginBandwidth; one outside the smoother's
// bounds is set to the bound, with BandwidthClamped.
struct Bandwidth {
  enum class Kind { Automatic, One, PerCurve };
  Kind kind = Kind::Automatic;
  double value = 0.0;  // One
  VectorView values = {};  // PerCurve: one per curve of the batch
  static Bandwidth automatic() { return {}; }
  static Bandwidth one(double h) { return {Kind::One, h, {}}; }
  static Bandwidth per_curve(VectorView v) { return {Kind::PerCurve, 0.0, v}; }
};

}  // namespace gmsmooth
