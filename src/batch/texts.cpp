// Identifiers and the common pieces of error texts.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/checks.h"

// Turns an error code into a ready GmError: gm_fail looks up the identifier and formats the text,
// and gm_interrupted goes through it. Since a null identifier means success, an error built with
// Ok tests false whatever its text.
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
  // Reached only by a value outside the enumerators; the non-null identifier keeps such an error
  // testing true.
  return "gmsmooth:internal";
}

GmError gm_fail(GmCode code, const char* format, ...) {
  GmError e;
  e.code = code;
  e.id = gm_error_id(code);
  std::va_list args;
  va_start(args, format);
  // Text beyond 255 characters is cut, still null-terminated.
  std::vsnprintf(e.text, sizeof e.text, format, args);
  va_end(args);
  return e;
}

GmError gm_interrupted() {
  return gm_fail(GmCode::Interrupted, "interrupted: the call was stopped by the user");
}

std::string gm_number_text(double x) {
  // Settled before the round trip below, where NaN would never compare equal to itself.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  // Fifteen digits keep 0.1 as "0.1", but 0.1 + 0.2 gives "0.3", which reads back as another
  // double, so it becomes "0.30000000000000004"; 17 digits identify every finite double.
  if (std::strtod(buf, nullptr) != x) std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}
