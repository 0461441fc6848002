// Residual variance from local pseudo-residuals, a fit measure, and the
// filling of a constant variance function.
#pragma once

// Residual variance of the observations y[0..n-1] at the design points
// t[0..n-1] (ascending, equal neighbours allowed), from pseudo-residuals:
// the deviation of each observation from the line through two neighbours.
// Writes pres[0..n-1] (the pseudo-residuals), var (their mean square) and,
// when the trapezoidal mean square Q of y is zero or positive, fitm
// (0 when Q = 0, else 1 - var / (Q - M^2) with M the trapezoidal mean).
// fitm keeps its value when Q is negative or not a number.
// Assumes n >= 3 and t[n-1] > t[0]. One pass, no allocation.
void resvar(const double* t, const double* y, const int& n, double* pres,
            double& fitm, double& var);

// Stores var into vfun[0..n-1]; writes nothing for n <= 0.
void fillvar(double* vfun, const int& n, const double& var);
