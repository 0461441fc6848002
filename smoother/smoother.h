// Kernel smoother: Gasser-Mueller kernel estimates of a curve or of its
// derivative at a set of output points, for one global bandwidth.
//
// Conventions shared by every routine declared here:
//  - t, obs, tt and est hold n, n, ntt and ntt doubles; element [i - 1] is
//    point i of the mathematical description.
//  - sseq holds the n + 1 cell ends s(0..n), non-decreasing with
//    s(0) < s(n); cell j = [sseq[j - 1], sseq[j]] carries obs[j - 1].
//  - coefficient vectors hold 7 doubles: coef[k - 1] multiplies u^k in the
//    primitive of a kernel, u = (x - s) / hh.
//  - The supported (nue, korder) pairs are (0,2) (0,4) (0,6) (1,3) (1,5)
//    (2,4) (2,6) (3,5) (4,6).
// Nothing here allocates, validates or reports; callers guarantee the
// preconditions stated with each routine.
#pragma once

// Kernel estimates of the nue-th derivative with a kernel of order korder at
// tt[0..ntt-1], written to est[0..ntt-1]. Reads t[0], t[1], t[n-2], t[n-1]
// (bandwidth bound and method choice), obs[0..n-1], sseq[0..n].
// locbw == 1: the bandwidth of point i is est[i] on entry; otherwise bw.
// Output points may come in any order. ntt < 1 leaves est untouched.
// Assumes n >= 2, t ascending with t[0] < t[n-1], a supported pair.
// Chooses the direct method for narrow windows and the updating method for
// windows that hold many cells; both give the same estimates.
void kernsmooth(const double* t, const double* obs, const int& n,
                const double& bw, const int& nue, const int& korder,
                const int& locbw, const double* sseq, const double* tt,
                const int& ntt, double* est);

// Direct method: for every output point, the sum of the cell weights over
// its window. Same contract as kernsmooth.
void kerndirect(const double* t, const double* obs, const int& n,
                const double& bw, const int& nue, const int& korder,
                const int& locbw, const double* sseq, const double* tt,
                const int& ntt, double* est);

// Updating method: carries the Legendre moments of the window's full cells
// from one output point to the next. Same contract as kernsmooth.
void kernupdate(const double* t, const double* obs, const int& n,
                const double& bw, const int& nue, const int& korder,
                const int& locbw, const double* sseq, const double* tt,
                const int& ntt, double* est);

// Primitive of the interior kernel of the pair (nue, korder), supported on
// u in [-1, 1]. Writes coef[0..6]; all zeros for an unsupported pair.
void coefinner(const int& nue, const int& korder, double* coef);

// Primitive of the boundary kernel of the pair (nue, korder) for boundary
// ratio q > -1: supported on [-1, q] when iside > 0 (left boundary), on
// [-q, 1] when iside <= 0 (right boundary). Writes coef[0..6]; positions
// above korder + 1 are 0; all zeros for an unsupported pair. At q = 1 the
// result equals coefinner's exactly.
void coefboundary(const int& nue, const int& korder, const double& q,
                  const int& iside, double* coef);
