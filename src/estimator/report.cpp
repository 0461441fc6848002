// The estimator's texts for the conditions it reports.
#include "estimator/report.h"

bool is_failure(Condition c) {
  switch (c) {
    case Condition::DerivativeOrder:
    case Condition::TooFewData:
    case Condition::TooFewDistinct:
    case Condition::NoOutputPoints:
    case Condition::GridTooSmall:
    case Condition::Interrupted:
      return true;
    default:
      return false;
  }
}

const char* condition_text(Condition c) {
  switch (c) {
    case Condition::KernelOrder: return "zederi: Kernel order not allowed, set to ";
    case Condition::PluginBandwidth: return "zederi: Plug-in bandwidth is used";
    case Condition::ExtrapolationLeft: return "zederi: Extrapolation at left boundary not optimized";
    case Condition::ExtrapolationRight: return "zederi: Extrapolation at right boundary not optimized";
    case Condition::ExtrapolationBoth: return "zederi: Extrapolation at both boundaries not optimized";
    case Condition::FunctionalLeft: return "zederi warning: Estimate functional outside left boundary";
    case Condition::FunctionalRight: return "zederi warning: Estimate functional outside right boundary";
    case Condition::FunctionalBoth: return "zederi warning: Estimate functional outside boundaries";
    case Condition::DerivativeOrder: return "zederi: Order of derivative not allowed";
    case Condition::TooFewData: return "zederi: Number of data too small";
    case Condition::TooFewDistinct: return "zederi: Too few distinct design points for the kernel";
    case Condition::NoOutputPoints: return "zederi: No output points";
    case Condition::GridTooSmall: return "zederi: Variable M1 is choosen too small";
    case Condition::Interrupted: return "interrupted";
    case Condition::ZeroVariance:
      return "gmsmooth warning: the residual variance is 0 (noise-free data); the bandwidth is at its lower bound";
    case Condition::SparseInterval:
      return "gmsmooth warning: the functional interval holds fewer than 10 % of the design points";
    case Condition::BandwidthClamped:
      return "gmsmooth warning: the given bandwidth lies outside its bounds; it is set to the bound";
    case Condition::BandwidthAtBound:
      return "gmsmooth warning: the plug-in bandwidth ends at its lower bound";
    case Condition::WindowInOneCell:
      return "gmsmooth warning: output points lie in a gap of the design wider than the window; the "
             "derivative there is estimated as 0, with standard error 0";
    case Condition::UnreliableEnd:
    case Condition::MissingData:
    case Condition::NoBandwidth:
    case Condition::Overflow:
    case Condition::NumThreads: return "";
  }
  return "";
}
