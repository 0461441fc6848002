// Direct method: each estimate is the sum of the kernel weights of the cells
// that meet its window, with boundary kernels near the ends of the sequence.
#include "smoother/direct.h"

namespace {

// The estimate: the cells' values weighted, over hh^nue for a derivative.
struct Estimate {
  const double* y;
  int nue;
  double one(int cell) const { return (nue == 0) ? y[cell - 1] : 0.0; }
  template <class V>
  void add(V& sum, int cell, V weight) const {
    sum = sum + weight * y[cell - 1];
  }
  double finish(double sum, double hh) const { return nue > 0 ? sum / powi(hh, nue) : sum; }
};

}  // namespace

void kerndirect(const Design& d, const double* y, double bw, const Kernel& k,
                const Points& x, double* out) {
  const double h = clamp_bandwidth(d, k, bw);
  // Specialised on the number of moments once per call.
  direct::dispatch(d, Estimate{y, k.nue}, h, k, x, out);
}
