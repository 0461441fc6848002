// The checks of a call's values, shared by the typed entry (plan.cpp) and
// the MEX-shaped call (gmcore.cpp), which runs them in its own order: each
// routine reads its views, asks stop (when given) on the calling thread
// between blocks of some 2^18 elements, and returns the first fault it
// finds as an error with its facts (GmError) and a plain text in the typed
// entry's terms (0-based, y, x, deriv, bandwidth), or gmsmooth:interrupted
// once stop said stop.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batch/types.h"

// An error of code with a printf-formatted text. The host adds nothing to
// the text in MATLAB and "gmsmooth: " in front of it in Octave, so the
// texts neither start with the function's name nor need it.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
GmError gm_fail(GmCode code, const char* format, ...);

// The error of a call that the host stopped.
GmError gm_interrupted();

// x as the host shows a number: NaN, Inf, -Inf, or the shorter of 15 and
// 17 significant digits that reads back as x (1.7, not 1.6999999999999999).
std::string gm_number_text(double x);

// What the checks of a design leave, per design row (one for a shared t,
// one per curve otherwise): whether its finite points are non-decreasing,
// and the middle of their range; for a shared t checked without data, the
// columns where t is NaN, to be checked against each batch.
struct GmDesignScan {
  std::vector<unsigned char> sorted;
  std::vector<double> mid;
  std::vector<std::size_t> nan_columns;
};

// The number of design points n: at least 3, at most 2^31 - 2 (the
// estimator's work arrays hold n + 1 rows). per_curve words the text for
// a design per curve.
GmError gm_check_count(std::size_t n, bool per_curve);

// y (m x cols) against a shared t of n points: one column per point. A
// curve passed transposed (m = n) gets a hint how to mend it.
GmError gm_check_columns(const GmMatrixView& y, std::size_t n);

// y against a design per curve t: both of one shape (one row per curve).
GmError gm_check_shape(const GmMatrixView& t, const GmMatrixView& y);

// The values of the design rows t (t.rows rows of t.cols points): no Inf,
// NaN only where y is NaN (every curve of y for a shared t, row r of y
// for row r of a design per curve), and a row of at least 3 finite points
// spans a range. The elements are read point by point (column order) and
// the first fault is reported; all-equal rows after the scan. With y null
// (a shared t checked before any data), NaN is allowed and its columns
// noted in scan.nan_columns. Fills scan. With a pool, a long shared t is
// first checked for finite, non-decreasing points in blocks on its workers
// (the usual case, with no fault to report); the result is the same.
GmError gm_check_design(const GmMatrixView& t, bool per_curve, const GmMatrixView* y, const GmStop& stop,
                        GmDesignScan& scan, Pool* pool = nullptr);

// y is NaN in the columns where a shared t is NaN (nan_columns, ascending).
GmError gm_check_nan_columns(const std::vector<std::size_t>& nan_columns, const GmMatrixView& y,
                             const GmStop& stop);

// y holds no Inf.
GmError gm_check_values(const GmMatrixView& y, const GmStop& stop);

// The bandwidths of a batch of m curves: PerCurve needs one per curve.
GmError gm_check_bandwidth(const GmBandwidth& b, std::size_t m);

// The settings: deriv 0, 1 or 2; threads 0 or more; the kernel order.
GmError gm_check_settings(const GmSettings& s);

// A given kernel order is one that derivative order nue has a plug-in for
// (gm_korders); Default and Auto always pass.
GmError gm_check_korder(const GmKernelOrder& k, int nue);

// The kernel orders that derivative order nue has a plug-in for, as a
// text: "2 or 4".
std::string gm_korders_text(int nue);

// The output points: at least one, at most 2^31 - 1.
GmError gm_check_points(std::size_t nx);
