// Identifiers and the common pieces of error texts, and the texts of the
// conditions a call reports.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/checks.h"

const char* gm_error_id(GmCode code) {
  switch (code) {
    case GmCode::Ok: return nullptr;
    case GmCode::Nargin: return "gmsmooth:nargin";
    case GmCode::Nargout: return "gmsmooth:nargout";
    case GmCode::BadT: return "gmsmooth:badT";
    case GmCode::BadDat: return "gmsmooth:badDat";
    case GmCode::BadTt: return "gmsmooth:badTt";
    case GmCode::BadNue: return "gmsmooth:badNue";
    case GmCode::BadBin: return "gmsmooth:badBin";
    case GmCode::BadThreads: return "gmsmooth:badThreads";
    case GmCode::BadKorder: return "gmsmooth:badKorder";
    case GmCode::BadOption: return "gmsmooth:badOption";
    case GmCode::BadOutput: return "gmsmooth:badOutput";
    case GmCode::NotReady: return "gmsmooth:notReady";
    case GmCode::OutOfMemory: return "gmsmooth:outOfMemory";
    case GmCode::Interrupted: return "gmsmooth:interrupted";
    case GmCode::Internal: return "gmsmooth:internal";
  }
  return "gmsmooth:internal";
}

GmError gm_fail(GmCode code, const char* format, ...) {
  GmError e;
  e.code = code;
  e.id = gm_error_id(code);
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(e.text, sizeof e.text, format, args);
  va_end(args);
  return e;
}

GmError gm_interrupted() {
  return gm_fail(GmCode::Interrupted, "interrupted: the call was stopped by the user");
}

std::string gm_number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  if (std::strtod(buf, nullptr) != x) std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

std::string gm_message_text(const GmMessage& m) {
  const std::string curve = "gmsmooth warning: curve " + std::to_string(m.curve + 1);
  switch (m.report.what) {
    case Condition::MissingData:
      return curve + " has fewer than " + std::to_string(m.report.value) +
             " distinct design points among its usable observations, its estimates are NaN";
    case Condition::TooFewDistinct:
      return std::string(condition_text(m.report.what)) + " (" + std::to_string(m.report.value) + " needed)";
    case Condition::NoBandwidth:
      return curve + ": no bandwidth could be chosen (values beyond the range of double "
                     "precision), its estimates are NaN";
    case Condition::Overflow:
      return curve + ": estimates or standard errors beyond the range of double precision (Inf or NaN)";
    case Condition::NumThreads:
      return "gmsmooth warning: GMSMOOTH_NUM_THREADS is not a positive whole number; it is ignored";
    case Condition::ZeroVariance:
    case Condition::SparseInterval:
    case Condition::BandwidthAtBound:
    case Condition::WindowInOneCell:
      return curve + std::string(condition_text(m.report.what)).substr(16);
    case Condition::UnreliableEnd:
      return curve + ": estimates near the " +
             (m.report.value == 3 ? "ends" : m.report.value == 1 ? "left end" : "right end") +
             " rest on a window with too few or too many of the design points; they are unreliable";
    case Condition::BandwidthClamped:
      return curve + ": the given bandwidth lies outside its bounds; it is set to the " +
             (m.report.value == 1 ? "lower" : "upper") + " bound";
    case Condition::KernelOrder:
      return std::string(condition_text(m.report.what)) + " " + std::to_string(m.report.value);
    default:
      return condition_text(m.report.what);
  }
}
