// Kernel smoother: Gasser-Mueller kernel estimates of a curve or of its
// derivative at a set of output points, for one global bandwidth.
//
// Observation j owns cell j of the design's interpolation sequence and is
// weighted by the integral of the kernel over the part of that cell inside
// the output point's window. The window is 2h wide and centred at the point;
// near the ends of the sequence it keeps its width but is moved inside, and
// a boundary kernel replaces the interior kernel. Nothing here allocates,
// validates or reports.
#pragma once

#include <functional>
#include <vector>

#include "smoother/design.h"
#include "smoother/kernel.h"

// Output points x[0..n-1], in any order.
struct Points {
  const double* x = nullptr;
  int n = 0;
};

enum class Method { Direct, Updating };

// The method kernsmooth takes for npoints output points spread over the
// design: the direct method while the bandwidth spans fewer than
// c n / npoints + b mean design spacings, b = min(20, 12 + n / 50) and
// c = 2.25, 4.5, 5.5 and 8 for
// kernel orders 2, 3, 4 and 5 to 8 (the break-even measured for points in
// ascending order up to order 6; the pilots of orders 7 and 8 take 6's), the updating method from there on (and when the
// bandwidth or the design range is not a number).
Method choose_method(const Design& d, double bw, const Kernel& k, double npoints);

// True when the tree method (smoother/momtree.h), on a tree already built,
// is faster than kernsmooth for npoints output points spread over the
// design: when there are at least 64 design points per output point and
// the bandwidth spans at least 128 mean design spacings. The tree costs a
// point some 0.4 to 1.7 us whatever the window (n = 10^5 to 10^6, kernel
// orders 2 and 4), the direct method some 2 to 4 ns per cell of the window,
// the updating method a walk through every cell between the points. False
// when a value is not a number.
bool prefer_tree(const Design& d, double bw, double npoints);

// Kernel estimates of the k.nue-th derivative at the points x, written to
// out[0..x.n-1]; out[i] belongs to x.x[i] and depends only on that point
// (bit for bit with the direct method; with the updating method to
// rounding, some 1e-13 of the estimate's scale for kernel orders up to 4).
// Reads d.t[0], d.t[1], d.t[n-2], d.t[n-1] (bounds and method choice),
// y[0..n-1] and d.s[0..n]. The method is choose_method's for the points
// x would be at their own density over the whole design: x.n times n over
// the design spacings from the least finite point less bw to the greatest
// plus bw, so a chunk of points over part of the range is judged by the
// cells it passes. The bandwidth is clamped by clamp_bandwidth.
// Assumes a supported kernel. x.n < 1 writes nothing.
void kernsmooth(const Design& d, const double* y, double bw, const Kernel& k,
            const Points& x, double* out);

// kernsmooth, with the same estimates, asking stop every 2^16 cells of the
// updating method's sums (a fresh sum of a wide window may pass millions;
// the direct method's work is bounded by its choice); once stop says so,
// the estimates end there, out only partly written.
void kernsmooth_polled(const Design& d, const double* y, double bw, const Kernel& k,
                       const Points& x, double* out, const std::function<bool()>& stop);

// The two methods behind kernsmooth, with its contract; they agree to
// rounding. kerndirect sums the cell weights of every window, at a cost of
// the cells in each window. kernupdate keeps the Legendre moments of the
// window's full cells from point to point, summed afresh once a window's
// centre lies half a bandwidth (one for kernel order 3, two for order 2)
// from that of the last sum, and once the values of the cells passed since
// then outweigh those of the window's cells 1024-fold (a huge value that
// has left, whose rounding would stay behind): for ascending points its
// cost is linear in n and the number of points, whatever the bandwidth,
// unless the values' magnitude changes by some 10^3 within a bandwidth
// again and again; a jump of more than a window sums that window afresh.
void kerndirect(const Design& d, const double* y, double bw, const Kernel& k,
                   const Points& x, double* out);
void kernupdate(const Design& d, const double* y, double bw, const Kernel& k,
                     const Points& x, double* out);
// kernupdate asking stop as kernsmooth_polled says.
void kernupdate_polled(const Design& d, const double* y, double bw, const Kernel& k,
                       const Points& x, double* out, const std::function<bool()>& stop);

// The variance factor of the estimates: at each point x, the sum over the
// cells j of f[j] times the squared weight of cell j in the estimate there
// (the weight divided by hh^nue, as the estimate divides), for the window
// half-width h, which must already lie within the bounds the estimate used
// (it is not clamped here). f null counts as all 1. With independent
// errors of variance f[j] * sigma^2 the estimate's variance is sigma^2
// times this sum. out[i] belongs to x.x[i]; the cost per point is the
// number of cells in its window. stop, when given, is asked every 2^16
// cells of work and after every point whose window is summed whole; once
// it says stop, kernsumsq returns false at once, out then only partly
// written, and asks no more.
bool kernsumsq(const Design& d, const double* f, double h, const Kernel& k, const Points& x,
               double* out, const std::function<bool()>& stop = {});

// The weights of the estimate at the single point x for the window
// half-width h, which must already lie within the bounds the estimate used
// (it is not clamped here): the direct method's estimate of the k.nue-th
// derivative there is the sum of w[j] * y[first + j] over j = 0..w.size()-1
// (observations 0-based), each weight divided by hh^nue as the estimate
// divides. Returns first; w is left empty when x or h is not a number.
int kernweights(const Design& d, double h, const Kernel& k, double x, std::vector<double>& w);

// The weight of observation i (cell [s[i], s[i+1]]) alone in that estimate
// at x, in O(1): the difference of the window's primitive (the boundary
// kernel's where the window crosses an end) between the ends of the cell's
// part inside the window, 0 for a cell outside it; like kernweights for
// the curve's kernels (k.nue 0), to rounding.
double kernweight_at(const Design& d, double h, const Kernel& k, double x, int i);
