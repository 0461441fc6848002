// The kernel orders a curve may use, and the choice among them by the data
// ('auto'): the one table of the orders whose plug-in rule exists, the
// default of each derivative order, and the per-curve choice.
#pragma once

#include <vector>

#include "estimator/estimator.h"
#include "batch/types.h"

// The kernel orders with a plug-in rule for derivative order nue (0, 1 or
// 2), nue + 2 first; none for another nue.
struct GmKorders {
  int count = 0;
  int order[3] = {};
};
GmKorders gm_korders(int nue);

// True when order k is one of gm_korders(nue).
bool gm_korder_allowed(int nue, int k);

// What Kind::Default stands for at derivative order nue: the fixed order
// nue + 2, or Auto where the benchmarks have shown the choice by the data
// at or below it in every setting.
GmKernelOrder gm_default_korder(int nue);

// The order as the curves use it: Default resolved for nue, the others as
// they are.
GmKernelOrder gm_resolve_korder(const GmKernelOrder& k, int nue);

// The kernel order that 'auto' takes for one curve, from one run of zederi
// per order it chooses among with the options o (a chosen bandwidth): 2
// and 4 for the curve of at least 40 distinct design points (order 2 on
// fewer, where order 4 gained little and the guard below missed its
// losses), 3 and 5 for the first derivative, only 4 for the
// second (its choice did not lower the error over the settings measured).
// Each order's estimated error is its variance term, the mean over the
// range of the squared standard errors at up to kAutoSample design points
// (spread evenly by rank), times the ratio of error to variance at the
// plug-in's fixed point, 1 + (2 nue + 1) / (2 (k - nue)) ((2k + 1) / (2k)
// for the curve); the curve's is taken over the middle 80 % of the range,
// a derivative's over all of it. The rule's choice is checked by
// Mallows' Cp of the curve's fit over the design points of the middle 80 %
// of the range,
//   Cp(k) = sum (y - f_k)^2 + 2 sigma^2 tr(S_k),
// f_k the fitted values (the fast smoother at the design points, kernel
// order k - nue at order k's bandwidth), tr(S_k) the weights of the
// observations in their own fitted values, sigma^2 the first run's
// residual variance. For the curve an order whose Cp is lower than the
// rule's choice by more than half a standard deviation of the difference,
// 2 sigma sqrt(sum (f_k - f_rule)^2), is taken instead (a sharp feature or
// very few points, which the asymptotics of the rule miss); for a
// derivative Cp only refuses the higher order, by the same margin.
// A derivative that gets the higher order keeps the first one near the
// ends, where the higher order's boundary kernels lose: at distance d from
// the nearer end of the design, with h the higher order's bandwidth, the
// estimate is (1 - w) f_lo + w f_hi with w = gm_blend_weight (0 up to
// d = h / 2, 1 from d = h, linear between), the bandwidths' spread
// (bwse) blends alike, and gm_blend_stderr's standard error is the same
// blend of the two orders' standard errors, a bound of the blend's own by
// the triangle inequality.
//
// The runs write their estimates (and bwse, when given) at the points tt:
// the first order's into est and bwse, the others' into the scratch arrays
// of AutoWork. The first order runs as a call with that order; the
// higher order's plug-in stops at a step of a 1e-4 share of the bandwidth
// (order 4's starting from the first order's bandwidth, korder.cpp), which
// then lies within some 1e-4 of a call with that order (median 1.5e-5,
// at most 1.4e-4 seen). On a curve of at least 2^16
// design points the higher order takes the first order's residual
// variance (Options::variance) instead of estimating and refining its own;
// its bandwidth then differs from a call with that order's where either
// order's refinement was adopted. On return est, bwse, the
// Result and ws.seq are those of the chosen order's run (so that zstderr
// can follow; ws.useq holds the last order's fitted values of Cp), and
// the chosen run's conditions have gone to report
// (the others' are dropped); after a blend (aw.blended) est and bwse are
// the blend, the Result is the higher order's, aw.ends the first order's
// (its sequence in aw.seq), both runs' conditions have gone to report, and
// gm_blend_stderr gives the standard errors. Interrupted: the Result's
// failure says so. The choice depends on the curve and the options only:
// never on the output points (the fitted values are a pass of their own,
// also where the output points are the design points) or the threads.
struct AutoWork {
  std::vector<double> est, bwse, seq, fit, sample, se, sums;
  std::vector<Report> kept[3];
  bool blended = false;  // the last gm_auto_order blended two orders
  Result ends;           // then: the first order's run, used near the ends
};
constexpr int kAutoSample = 64;
// The storage of a choice, both kept by the caller: the estimator's
// workspace and the choice's own scratch.
struct AutoSpace {
  Workspace& ws;
  AutoWork& aw;
};
Result gm_auto_order(const Curve& c, const Points& tt, const Options& o, AutoSpace space,
                     const Reporter& report, Estimates out);

// The weight of the higher order at the point x in a derivative's blend,
// h its bandwidth (in the units of c.t): 0 within h / 2 of the nearer end
// of the design (and for x not a number), 1 from h on, linear between.
double gm_blend_weight(const Curve& c, double h, double x);

// out[j] = (1 - w) lo[j] + w hi[j] at each point of tt, w =
// gm_blend_weight(c, h, tt.x[j]); exactly lo[j] where w is 0 and hi[j]
// where it is 1. out may be lo or hi.
void gm_blend(const Curve& c, double h, const Points& tt, const double* lo, const double* hi, double* out);

// The standard errors at tt of the estimate that gm_auto_order returned
// with res (zstderr's, with ws as it left it); after a blend the same
// blend of both orders' standard errors. Leaves ws.seq as it found it;
// false when stopped.
bool gm_blend_stderr(const Curve& c, const Points& tt, const Result& res, AutoSpace space,
                     const Reporter& report, double* se);
