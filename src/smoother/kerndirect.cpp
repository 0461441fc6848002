// Direct method: each estimate is the sum of the kernel weights of the cells
// that meet its window, with boundary kernels near the ends of the sequence.
#include <algorithm>
#include <type_traits>
#include <vector>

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

// The weights themselves, cell by cell, into w from the first cell on.
struct Record {
  std::vector<double>* w;
  int* first;
  int nue;
  double one(int cell) const {
    *first = cell - 1;
    w->assign(1, (nue == 0) ? 1.0 : 0.0);
    return 0.0;
  }
  template <class V>
  void add(V&, int cell, V weight) const {
    // Only single windows are recorded (one point per call).
    if constexpr (std::is_same_v<V, double>) {
      if (w->empty()) *first = cell - 1;
      w->push_back(weight);
    }
  }
  double finish(double, double hh) const {
    if (nue > 0) {
      const double scale = powi(hh, nue);
      for (double& v : *w) v = v / scale;
    }
    return 0.0;
  }
};

}  // namespace

int kernweights(const Design& d, double h, const Kernel& k, double x, std::vector<double>& w) {
  w.clear();
  int first = 0;
  double unused = 0.0;
  direct::dispatch(d, Record{&w, &first, k.nue}, h, k, {&x, 1}, &unused);
  return first;
}

double kernweight_at(const Design& d, double h, const Kernel& k, double x, int i) {
  Primitive bound;
  const direct::Window w = direct::window(d, k, x, h, &bound);
  const Primitive p = w.side != 0 ? bound : interior_primitive(k);
  // u at the window's lower end: 1 inside, (x - lo) / hh where a left end
  // moved it.
  const double top = w.side > 0 ? (x - w.lo) / w.hh : 1.0;
  const double lo = std::min(top, (x - d.s[i]) / w.hh);
  const double hi = std::max(-1.0, (x - d.s[i + 1]) / w.hh);
  if (!(hi < lo)) return 0.0;
  double sum = 0.0;
  double ul = lo;
  double uh = hi;
  for (const double c : p) {
    sum = sum + c * (ul - uh);
    ul = ul * lo;
    uh = uh * hi;
  }
  return sum;
}

void kerndirect(const Design& d, const double* y, double bw, const Kernel& k,
                const Points& x, double* out) {
  const double h = clamp_bandwidth(d, k, bw);
  // Specialised on the number of moments once per call.
  direct::dispatch(d, Estimate{y, k.nue}, h, k, x, out);
}
