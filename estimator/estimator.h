// Bandwidth-selecting kernel estimator of one curve or one of its
// derivatives.
#pragma once

// zederi: kernel estimate of the nue-th derivative of one curve at
// tt[0..ntt-1], written to est[0..ntt-1], with kernel order korder and a
// global bandwidth that is given (bgiven != 0 and bw > 0) or chosen by an
// iterative plug-in rule (written to bw).
// Reads t[0..n-1] (ascending, t[0] < t[n-1]), obs[0..n-1], tt (ascending and
// distinct when the bandwidth is chosen), the settings hetero, nue, keepmid
// and m1. Corrects korder and bgiven where not allowed (with a message),
// replaces fleft/fright by defaults when fright <= fleft, builds sseq[0..n]
// when sseq[n] <= sseq[0] on entry, estimates sigma2 when it is <= 0 (or
// always with hetero != 0).
// Work arrays: wdat holds (n + 1) x 5 doubles, wgrid m1 x 3, column by
// column; their layout is fixed (see weights.cpp, plugin.cpp, refine.cpp).
// Messages go to standard output. A fatal condition (nue outside 0..4, nue
// above 2 without a bandwidth, n <= 2, ntt < 1, m1 < 10) writes its message
// and ends the process.
void zederi(const double* t, const double* obs, const int& n,
            const double* tt, const int& ntt, const int& hetero,
            const int& nue, int& korder, const int& keepmid, int& bgiven,
            const int& m1, double& fleft, double& fright, double* sseq,
            double& sigma2, double* wdat, double* wgrid, double& bw,
            double* est);
