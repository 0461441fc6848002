// Why a call of the gmsmooth library was rejected: a code, the argument it
// concerns, a plain text, and the facts a front end needs to word a text of
// its own. Standard headers only.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace gmsmooth {

// What went wrong; Ok when nothing did.
enum class ErrorCode {
  Ok,
  BadT,          // the design t
  BadY,          // the data y (its shape or its values)
  BadX,          // the output points x
  BadDeriv,      // Settings::deriv
  BadBandwidth,  // Batch::bandwidth
  BadThreads,    // Settings::threads
  BadKorder,     // Settings::korder
  BadOutput,     // an output with no place to go (argument: "estimate" or "se")
  NotReady,      // smooth before set_design or set_points (argument: the missing step)
  OutOfMemory,
  Interrupted,   // Callbacks::stop said stop
  Internal,      // a failure of the system other than memory
};

// The kind of fault behind an error, for a front end that words its own
// text; None where the error has no such facts (memory, stop, system).
enum class Fault {
  None,
  TooFew,       // count below expected: design points (t), output points (x)
  TooMany,      // count above expected
  NotFinite,    // value (an infinity) at (row, column) of t or y
  NanInDesign,  // t is NaN at column, where row `row` of y is not
  AllEqual,     // the points of t are all equal (row: the curve of a design per curve)
  Transposed,   // y has the transposed shape of what t needs
  WrongCount,   // count (columns of y, rows of t, bandwidths) where expected were needed
  OutOfRange,   // value is not an allowed setting
  Missing,      // argument has not been given (an output, a step of the plan)
};

// An error as a value: false when the call succeeded. Every index is
// 0-based; row, column, count and expected are -1 and value is NaN where
// they do not apply.
struct Error {
  ErrorCode code = ErrorCode::Ok;
  Fault fault = Fault::None;
  std::string argument;  // "t", "y", "x", "deriv", "bandwidth", "threads", "korder", "estimate", "se",
                         // "set_design", "set_points"; empty for memory, stop and system failures
  std::string message;   // what is wrong and what was expected, in the terms of this library
  std::ptrdiff_t row = -1;
  std::ptrdiff_t column = -1;
  std::ptrdiff_t count = -1;
  std::ptrdiff_t expected = -1;
  double value = std::numeric_limits<double>::quiet_NaN();
  explicit operator bool() const { return code != ErrorCode::Ok; }
};

// The identifier that every front end of gmsmooth gives this code (the
// MATLAB and Python ones included), such as "gmsmooth:badT" or
// "gmsmooth:badDat" for BadY; empty for Ok.
std::string identifier(ErrorCode code);

}  // namespace gmsmooth
