// The kernel orders a curve may use, and the choice among them by the data
// ('auto'): the one table of the orders whose plug-in rule exists, the
// default of each derivative order, and the per-curve choice.
#pragma once

#include <vector>

#include "estimator/estimator.h"
#include "gateway/plan.h"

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
// losses); for derivatives only nue + 2, until a check sees the bias that
// the estimated error misses (a sharp peak).
// Each order's estimated error is its variance term, the mean over the
// range of the squared standard errors at up to kAutoSample design points
// (spread evenly by rank), times the ratio of error to variance at the
// plug-in's fixed point, 1 + (2 nue + 1) / (2 (k - nue)) ((2k + 1) / (2k)
// for the curve). For the curve (nue 0) it is checked by
// Mallows' Cp over the design points of the middle 80 % of the range,
//   Cp(k) = sum (y - f_k)^2 + 2 sigma^2 tr(S_k),
// f_k the fitted values (the fast smoother at the design points), tr(S_k)
// the weights of the observations in their own fitted values, sigma^2 the
// order nue + 2 run's residual variance: an order whose Cp is lower than
// the rule's choice by more than half a standard deviation of the
// difference, 2 sigma sqrt(sum (f_k - f_rule)^2), is taken instead (a sharp
// feature or very few points, which the asymptotics of the rule miss). For
// derivatives (when they get a choice) the error is taken over the whole
// range, the ends included, and no Cp applies.
//
// The runs write their estimates (and bwse, when given) at the points tt:
// the first order's into est and bwse, the others' into the scratch arrays
// of AutoWork. Order 2 runs as a call with that order; order 4's plug-in
// starts from order 2's bandwidth and stops at a step of a 1e-8 share of
// the bandwidth (korder.cpp), which then lies within about 1e-8 of a call
// with order 4. On return est, bwse, the Result and ws.seq are those of
// the chosen order's run (so that zstderr can follow), and the chosen
// run's conditions have gone to report (the others' are dropped). Interrupted: the Result's failure says so.
// The choice depends on the curve and the options only: never on the
// output points (the fitted values are a pass of their own, also where the
// output points are the design points) or the threads.
struct AutoWork {
  std::vector<double> est, bwse, seq, fit, sample, se, sums;
  std::vector<Report> kept[3];
};
constexpr int kAutoSample = 64;
Result gm_auto_order(const Curve& c, const Points& tt, const Options& o, Workspace& ws, AutoWork& aw,
                     const Reporter& report, double* est, double* bwse);
