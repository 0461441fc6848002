// Residual variance from local pseudo-residuals, with a fit measure.
#pragma once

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
// the variance of one observation error. Q and M are the trapezoidal mean
// square and mean of y over [t[0], t[n-1]]. Writes the pseudo-residuals to
// pres[0..n-1] unless pres is null. Assumes n >= 3. One pass, no allocation.
ResidualVariance resvar(const double* t, const double* y, int n, double* pres = nullptr);
