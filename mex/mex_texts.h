// The error texts of the MEX front end: MATLAB's terms (1-based indices
// "t(2, 5)", sizes "3x4", the names dat, tt, nue and bin, "pass it as
// dat.'"), worded from the facts of an error of the checks
// (batch/checks.h), whose own texts are in the typed entry's terms.
#pragma once

#include <cstddef>

#include "batch/plan.h"

// What the MEX-shaped call knows of its arguments that an error's facts do
// not say: the sizes of t and dat as the host gives them, whether t is a
// matrix (a design per curve), and nue.
struct GmMexCall {
  std::size_t t_rows = 0;
  std::size_t t_cols = 0;
  std::size_t dat_rows = 0;
  std::size_t dat_cols = 0;
  bool tmatrix = false;
  int nue = 0;
};

// e with its text in MATLAB's terms. Reads e's code, fault and facts only:
// an error without facts (fault None: the MEX-shaped call's own checks,
// memory, stop) and one whose text has no MATLAB wording of its own
// (threads, the plan's steps and outputs) is returned as it is.
GmError gm_mex_worded(const GmError& e, const GmMexCall& call);
