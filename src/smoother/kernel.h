// The kernel table: every supported (derivative order, kernel order) pair
// with its interior and boundary primitives, the weights that turn Legendre
// moments into an interior estimate, and the constants of the plug-in rule.
// Everything that depends on the pair asks this table.
#pragma once

#include <array>

#include "smoother/unroll.h"

// The highest kernel order in the table, and the number of coefficients of
// a primitive (its degree korder + 1), which is also the number of Legendre
// moments a window of that order needs.
inline constexpr int kMaxKernelOrder = 8;
inline constexpr int kMaxTerms = kMaxKernelOrder + 1;

// Coefficients of a kernel primitive Phi(u) = c[0] u + c[1] u^2 + ... +
// c[8] u^9 (no constant term: only differences of Phi are used). The kernel
// is K = Phi', a polynomial of degree korder; u = (x - s) / hh falls as the
// position s rises. Positions above korder + 1 are 0.
using Primitive = std::array<double, kMaxTerms>;

// A kernel for the nue-th derivative with moments of order korder.
struct Kernel {
  int nue = 0;     // order of the derivative estimated
  int korder = 2;  // order of the kernel; korder - nue is even and positive
};

inline bool operator==(const Kernel& a, const Kernel& b) {
  return a.nue == b.nue && a.korder == b.korder;
}

// Which end of the data a boundary kernel serves.
enum class Side { Left, Right };

// The supported pairs, in the order (0,2) (0,4) (0,6) (1,3) (1,5) (2,4)
// (2,6) (3,5) (4,6) (5,7) (6,8). The pairs (k, k + 2) for k = 2..6 are the
// plug-in rule's pilots: the korder-th derivative for an estimate of order
// korder.
const std::array<Kernel, 11>& supported_kernels();

// True when k is one of the supported pairs.
bool supported(const Kernel& k);

// Primitive of the interior kernel of k, supported on u in [-1, 1]; odd
// powers only for even nue, even powers only for odd nue. All zeros for an
// unsupported pair.
Primitive interior_primitive(const Kernel& k);

// Primitive of the boundary kernel of k for the boundary ratio q > -1,
// supported on [-1, q] at the left end and on [-q, 1] at the right end.
// Positions above korder + 1 are 0; at q = 1 the result equals the interior
// primitive bit for bit. All zeros for an unsupported pair.
Primitive boundary_primitive(const Kernel& k, double q, Side side);

// The interior estimate from the Legendre moments mom[0..korder] of a window
// (mom[j - 1] holds moment j), in units of the scaled axis: the moments
// weighted by the Legendre coefficients of the interior primitive. Returns
// false, and leaves estx alone, for an unsupported pair.
bool interior_from_moments(const Kernel& k, const double* mom, double& estx);

// The weights interior_from_moments gives moments 1..korder + 1 (the
// Legendre coefficients of the interior primitive), for a caller that
// forms many estimates with one kernel and looks them up once; null for an
// unsupported pair. The table is static: the pointer stays valid.
const double* interior_moment_weights(const Kernel& k);

// interior_from_moments with the weights w of interior_moment_weights, for
// KP1 = korder + 1 moments: the same terms summed in the same order, so the
// same bits.
template <int KP1>
inline double interior_estimate(const double* w, const double* mom) {
  double sum = 0.0;
  GM_UNROLL_MOMENTS
  for (int j = 0; j < KP1; ++j) {
    if (w[j] != 0.0) sum = sum + w[j] * mom[j];
  }
  return sum;
}

// Constants of the plug-in rule for the interior kernel of k: the integral
// of its square and its absolute korder-th moment, rounded as the rule uses
// them. Known for the pairs with nue <= 2 and korder <= nue + 4 (whose
// pilots (korder, korder + 2) the table holds); the rule is not offered
// orders nue + 6.
struct PluginFactors {
  bool known = false;
  double kervar = 0.0;
  double kermom = 0.0;
};
PluginFactors plugin_factors(const Kernel& k);
