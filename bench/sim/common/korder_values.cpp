// Estimates with a chosen kernel order, for the kernel-order comparison of
// bench/sim/kernel_order/korder_quality.m: the MEX function always uses order nue + 2.
//
//   gm_korder_values < jobs.txt > estimates.txt
//
// Input: records "n nue korder ntt nh", then the n design points
// (ascending), the n observations, the ntt output points (ascending) and
// nh bandwidths, separated by white space; a bandwidth <= 0 asks the
// plug-in rule (for orders nue + 2 and nue + 4). Output: per bandwidth one
// line, the bandwidth used and the ntt estimates; NaN for a call that
// failed. The functional interval is the middle 80 % of the design range,
// with the 400 grid points of the MEX function.
#include <cmath>
#include <cstdio>
#include <vector>

#include "estimator/estimator.h"

namespace {

void print_line(double bw, const std::vector<double>& est) {
  std::printf("%.17g", bw);
  for (const double e : est) std::printf(" %.17g", e);
  std::printf("\n");
}

}  // namespace

int main() {
  int n = 0, nue = 0, korder = 0, ntt = 0, nh = 0;
  Workspace ws;
  const Reporter quiet([](const Report&) {});
  while (std::scanf("%d %d %d %d %d", &n, &nue, &korder, &ntt, &nh) == 5) {
    std::vector<double> t(n), y(n), tt(ntt), h(nh);
    for (double& v : t) std::scanf("%lf", &v);
    for (double& v : y) std::scanf("%lf", &v);
    for (double& v : tt) std::scanf("%lf", &v);
    for (double& v : h) std::scanf("%lf", &v);
    for (const double bw : h) {
      Options o;
      o.nue = nue;
      o.korder = korder;
      if (bw > 0.0) o.bandwidth = bw;
      o.functional = Interval{t[0] + (t[n - 1] - t[0]) * 0.1, t[0] + (t[n - 1] - t[0]) * 0.9};
      std::vector<double> est(ntt, NAN);
      const Result r = zederi({t.data(), y.data(), n}, {tt.data(), ntt}, o, ws, quiet, est.data());
      if (r.failure || r.korder != korder) est.assign(ntt, NAN);
      print_line(r.failure ? NAN : r.bandwidth, est);
    }
  }
  return 0;
}
