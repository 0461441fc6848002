// MATLAB's texts of a call's warnings, one per kind of condition, with the
// curves it concerns.
#include "mex/warnings.h"

#include <cstdio>

namespace {

// Turns one entry of a call's condition summary into an identifier and a finished sentence.
// GmWarnings::warning first prepares the list of curves and the phrase for the sides, then a
// switch over the kind fits them into that kind's format. The texts go through snprintf into fixed
// buffers, so one that is too long is cut. The summary is only read, so a warning can be asked for
// again. Its set of sides stands for ends of the data, but for a clamped bandwidth it stands for
// the bounds.
constexpr unsigned kLeft = kSideLeft;
constexpr unsigned kRight = kSideRight;

// The bound a clamped bandwidth was set to, as a set like the sides.
const char* bound_text(unsigned bounds, bool mixed) {
  if (mixed) return "the lower or the upper bound, depending on the curve";
  // Any set other than exactly the left bit reads as the upper bound, so the mixed case has to be
  // settled first.
  if (bounds == kLeft) return "its lower bound, a multiple of the mean spacing of the design";
  return "its upper bound, half the range of the data";
}

const char* side_text(unsigned sides, bool mixed) {
  if (mixed) return "on one side or both, depending on the curve";
  // Compares the whole set, not single bits: with both bits set neither test matches, and the last
  // line answers.
  if (sides == kLeft) return "on the left";
  if (sides == kRight) return "on the right";
  return "on both sides";
}

// " (curve 2)", " (curves 2 and 5)", " (curves 1, 2 and 3)",
// " (curves 1, 2, 3 and 9997 more)".
void curve_list(char* out, std::size_t size, const std::size_t* first, int listed,
                std::size_t curves) {
  // first holds 0-based indices, hence the + 1 throughout. curves must be at least 1, and first
  // must be filled for up to three curves. The leading space lets an empty list leave no gap in
  // the sentence.
  if (curves == 1) {
    std::snprintf(out, size, " (curve %zu)", first[0] + 1);
  } else if (curves == 2) {
    std::snprintf(out, size, " (curves %zu and %zu)", first[0] + 1, first[1] + 1);
  } else if (curves <= static_cast<std::size_t>(listed)) {
    // This format names exactly three curves, so it fits only while listed is 3. With a larger
    // value, 4 curves would come here and the fourth would go unnamed.
    std::snprintf(out, size, " (curves %zu, %zu and %zu)", first[0] + 1, first[1] + 1, first[2] + 1);
  } else {
    // For 10000 curves and listed 3 this ends in "and 9997 more". curves exceeds listed here, so
    // the unsigned difference cannot wrap.
    std::snprintf(out, size, " (curves %zu, %zu, %zu and %zu more)", first[0] + 1, first[1] + 1,
                  first[2] + 1, curves - listed);
  }
}

}  // namespace

GmWarning GmWarnings::warning(int k, std::size_t curves) const {
  const GmKindSummary& s = summary_[k];
  const GmWarningKind kind = s.kind;
  const bool one = s.curves == 1;
  char list[96] = "";
  // curves counts the whole call, s.curves those the condition concerns: a call of 10 with indices
  // 1 and 4 gives " (curves 2 and 5)". The thread setting belongs to the call, not to a curve, so
  // it gets no list.
  if (curves > 1 && kind != GmWarningKind::NumThreads) curve_list(list, sizeof list, s.first, GmKindSummary::kListed, s.curves);
  // Computed for every kind, but used only by the three whose sentence names a side of the data.
  const char* side = side_text(s.sides, s.mixed);
  GmWarning w;
  w.id = gm_warning_id(kind);
  char* const out = w.text;
  // Taken from the array itself, since sizeof out would give the size of a pointer.
  const std::size_t size = sizeof w.text;
  switch (kind) {
    case GmWarningKind::Extrapolation:
      std::snprintf(out, size, "output points lie beyond the data %s%s; the bandwidth is not optimised for them",
                    side, list);
      break;
    case GmWarningKind::PluginBandwidth:
      std::snprintf(out, size, "the given bandwidth is not positive%s; the plug-in rule chose %s instead", list,
                    one ? "the bandwidth" : "the bandwidths");
      break;
    case GmWarningKind::FunctionalInterval:
      std::snprintf(out, size, "the interval the bandwidth is chosen on reaches beyond the data %s%s", side, list);
      break;
    case GmWarningKind::MissingData:
      std::snprintf(out, size, "fewer than %d distinct design points among the usable observations%s; %s", s.value,
                    list, one ? "the estimates and the bandwidth are NaN" : "their estimates and bandwidths are NaN");
      break;
    case GmWarningKind::NoBandwidth:
      std::snprintf(out, size,
                    "no bandwidth could be chosen, the values being beyond the range of double precision%s; "
                    "the estimates are NaN",
                    list);
      break;
    case GmWarningKind::KernelOrder:
      std::snprintf(out, size, "the kernel order is not allowed%s; it is set to %d", list, s.value);
      break;
    case GmWarningKind::ZeroVariance:
      std::snprintf(out, size,
                    "the residual variance is 0 (noise-free data)%s; the bandwidth is at its lower bound, "
                    "and derivatives are then poor",
                    list);
      break;
    case GmWarningKind::SparseInterval:
      // The doubled sign prints a single '%', as this string is itself a format.
      std::snprintf(out, size,
                    "the interval the bandwidth is chosen on holds fewer than 10 %% of the design points%s; "
                    "the bandwidth is chosen from few points",
                    list);
      break;
    case GmWarningKind::Overflow:
      std::snprintf(out, size,
                    "estimates or standard errors lie beyond the range of double precision%s; they are Inf or "
                    "NaN although the data are finite (rescale t or dat)",
                    list);
      break;
    case GmWarningKind::BandwidthClamped:
      // Here the sides are bounds, so bound_text words them instead of side: the left bit alone
      // gives the lower bound.
      std::snprintf(out, size, "the given bandwidth lies outside its bounds%s; it is set to %s, and bw reports %s",
                    list, bound_text(s.sides, s.mixed), one ? "the bandwidth used" : "the bandwidths used");
      break;
    case GmWarningKind::BandwidthAtBound:
      std::snprintf(out, size,
                    "the bandwidth chosen ends at its lower bound%s: the data are too few or too rough for "
                    "this derivative, or almost free of noise",
                    list);
      break;
    case GmWarningKind::WindowInOneCell:
      std::snprintf(out, size,
                    "output points lie in a gap of the design wider than the window%s; the derivative there is "
                    "estimated as 0, with standard error 0",
                    list);
      break;
    case GmWarningKind::UnreliableEnd:
      // With the mixed phrase for the side and no list, this text already takes 285 of the 319
      // characters that fit, which leaves little room for more words.
      std::snprintf(out, size,
                    "derivative estimates near an end of the data are unreliable, %s%s: the window there "
                    "holds fewer than korder + 2 design points or more than half of them (info.unreliable); "
                    "a peak or trough there may come from the boundary kernel, not from the data",
                    side, list);
      break;
    case GmWarningKind::NumThreads:
      std::snprintf(out, size,
                    "GMSMOOTH_NUM_THREADS is not a positive whole number; it is ignored, and the call uses "
                    "up to the %d hardware threads",
                    s.value);
      break;
  }
  return w;
}
