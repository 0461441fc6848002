// Estimator entry: parameter checks and corrections, interpolation sequence,
// bandwidth bounds, warnings, the order of the stages and the final estimate.
#include "estimator/estimator.h"
#include "estimator/messages.h"
#include "estimator/zstate.h"
#include "smoother/smoother.h"

namespace {

constexpr double kBwloFactor = 0.6000000238418579;    // 0.6 in single precision
constexpr double kFuncOuter = 0.06700000166893005;    // 0.067 in single precision
constexpr double kFuncInner = 0.9330000281333923;     // 0.933 in single precision

void fatal(const char* text) {
  gm_message(text);
  gm_stop();
}

// Sets korder to nue + 2 and says so.
void reset_korder(int& korder, const int& nue) {
  gm_message_int("zederi: Kernel order not allowed, set to ", nue + 2);
  korder = nue + 2;
}

// The tests that keep derivative and kernel orders without tables away from
// the plug-in; they matter whenever no bandwidth is given.
void check_plugin_orders(const int& nue, int& korder, const int& bgiven) {
  if (nue > 2 && bgiven == 0) fatal("zederi: Order of derivative not allowed");
  if (korder > 4 && bgiven == 0) reset_korder(korder, nue);
}

void final_estimate(const ZState& z) {
  kernsmooth(z.t, z.obs, z.n, z.bw, z.nue, z.korder, kLocbw, z.sseq, z.tt,
             z.ntt, z.est);
}

}  // namespace

void zederi(const double* t, const double* obs, const int& n,
            const double* tt, const int& ntt, const int& hetero,
            const int& nue, int& korder, const int& keepmid, int& bgiven,
            const int& m1, double& fleft, double& fright, double* sseq,
            double& sigma2, double* wdat, double* wgrid, double& bw,
            double* est) {
  // Fatal checks.
  if (nue < 0 || nue > 4) fatal("zederi: Order of derivative not allowed");
  if (nue > 2 && bgiven == 0) fatal("zederi: Order of derivative not allowed");
  if (n <= 2) fatal("zederi: Number of data too small");
  if (ntt < 1) fatal("zederi: No output points");
  if (m1 < 10) fatal("zederi: Variable M1 is choosen too small");

  // Kernel-order corrections; a corrected order passes the later tests.
  if ((korder - nue) % 2 != 0) reset_korder(korder, nue);
  if (korder > 4 && bgiven == 0) reset_korder(korder, nue);
  if (korder > 6 || korder <= nue) reset_korder(korder, nue);

  // A given bandwidth that is not positive (NaN counts as given).
  if (bgiven != 0 && bw <= 0.0) {
    gm_message("zederi: Plug-in bandwidth is used");
    bgiven = 0;
    check_plugin_orders(nue, korder, bgiven);
  }

  ZState z{t,     obs,    n,      tt,     ntt,    hetero, nue,
           korder, keepmid, bgiven, m1,   fleft,  fright, sseq,
           sigma2, wdat,  wgrid,  bw,     est};

  // Interpolation sequence: midpoints, extended by half a spacing at the ends.
  z.sleft = 1.5 * t[0] - 0.5 * t[1];
  z.sright = 1.5 * t[n - 1] - 0.5 * t[n - 2];
  if (sseq[n] <= sseq[0]) {
    z.seqmade = 1;
    for (int i = 1; i < n; ++i) sseq[i] = (t[i - 1] + t[i]) * 0.5;
    sseq[0] = z.sleft;
    sseq[n] = z.sright;
  }

  if (bgiven != 0 && (z.seqmade == 0 || keepmid != 0)) {
    final_estimate(z);
    return;
  }

  z.bwhi = (z.sright - z.sleft) * 0.5;
  z.bwlo = ((z.sright - z.sleft) / n) * (korder - 1) * kBwloFactor;

  const bool leftout = tt[0] < z.sleft;
  const bool rightout = tt[ntt - 1] > z.sright;
  if (leftout && rightout) {
    gm_message("zederi: Extrapolation at both boundaries not optimized");
  } else if (leftout) {
    gm_message("zederi: Extrapolation at left boundary not optimized");
  } else if (rightout) {
    gm_message("zederi: Extrapolation at right boundary not optimized");
  }

  if (fright <= fleft) {
    fleft = z.sright * kFuncOuter + z.sleft * kFuncInner;
    fright = z.sright * kFuncInner + z.sleft * kFuncOuter;
  }
  const bool fleftout = fleft < z.sleft;
  const bool frightout = fright > z.sright;
  if (fleftout && frightout) {
    gm_message("zederi warning: Estimate functional outside boundaries");
  } else if (fleftout) {
    gm_message("zederi warning: Estimate functional outside left boundary");
  } else if (frightout) {
    gm_message("zederi warning: Estimate functional outside right boundary");
  }

  zweights(z);
  do {
    zfunctional(z);
    if (bgiven == 0) zplugin(z);
    final_estimate(z);
  } while (zrefine(z));
}
