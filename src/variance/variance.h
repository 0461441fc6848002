// Residual variance from local pseudo-residuals, with a fit measure, and
// the spread of a curve's observations.
//
// Both treat groups of equal design points (ties) so that the result does
// not depend on the order of the observations within a group: each is the
// average over the arrangements of every group.
#pragma once

#include <functional>

// Runs task(0..count-1), each once, in any order and on any thread; returns
// false when it was stopped before every task had run. Empty: the tasks run
// one after the other on the calling thread.
using TaskRunner = std::function<bool(int count, const std::function<void(int)>& task)>;

// True when two neighbouring points of t[0..n-1] are equal (a group of
// ties in a non-decreasing design).
bool has_ties(const double* t, int n);

// The variance estimate of one call of resvar and its fit measure.
struct ResidualVariance {
  double var = 0.0;     // mean square of the pseudo-residuals
  bool has_fit = false; // false when the mean square Q of y is negative or NaN
  double fit = 0.0;     // 0 when Q = 0, else 1 - var / (Q - M^2)
};

// Residual variance of the observations y[0..n-1] at the design points
// t[0..n-1] (non-decreasing, t[n-1] > t[0]), from pseudo-residuals: the
// deviation of each observation from the line through two neighbours, the
// end points extrapolated from their two inner neighbours, each scaled to
// the variance of one observation error. Ties: the squared pseudo-residual
// of a member of a group (formed from members of its group only) is the
// group's sample variance (divisor k - 1); a neighbour from a group enters
// as the group's mean, and its weight squared times the group's variance
// (divisor k) is added to the squared deviation. Q and M are the
// trapezoidal mean square and mean of y over [t[0], t[n-1]], each member of
// a group contributing the group's mean of y and of y^2. Writes the plain
// pseudo-residuals to pres[0..n-1] unless pres is null. Assumes n >= 3.
// The sums run in blocks of 2^16 points through run (side by side where it
// offers threads; stretches/block_sums), each block's terms in increasing
// index, the blocks' sums in increasing order: the result depends on the
// points alone, never on the runner or its threads, and up to 2^16 + 2
// points it is the plain sum in increasing index. When run stops, the
// result is not formed (var 0, no fit). Allocates the blocks' sums (three
// values per block).
ResidualVariance resvar(const double* t, const double* y, int n, double* pres = nullptr,
                        const TaskRunner& run = {});

// The trapezoid-weighted variance of y over [t[0], t[n-1]]: with weights
// w(0) = t[1] - t[0], w(i) = t[i+1] - t[i-1], w(n-1) = t[n-1] - t[n-2] and
// H = 1 / (2 (t[n-1] - t[0])), first the mean m = H sum w(i) y(i), then
// H sum w(i) (y(i) - m)^2, sums in increasing i (in blocks, below); each
// member of a group of ties contributes the group's mean (and mean squared
// deviation). Assumes
// n >= 2 and t[n-1] > t[0]. Each sum in blocks through run as in resvar;
// NaN when run stops.
double trapezoid_variance(const double* t, const double* y, int n, const TaskRunner& run = {});
