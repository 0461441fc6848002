// Fuzz target for the kernel smoother: inputs that meet its stated
// preconditions (n >= 2, t ascending with t[0] < t[n-1], s non-decreasing
// with s[0] < s[n], a supported kernel) and any values otherwise, through
// the entry and each method directly.
//
// Besides what the sanitizers catch: every estimate is written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzbytes.h"
#include "smoother/smoother.h"

namespace {

using fuzzbytes::Bytes;
using fuzzbytes::require;

constexpr int kMaxDesign = 300;
constexpr int kMaxOutputPoints = 64;

using MethodFn = void (*)(const Design&, const double*, double, const Kernel&, const Points&,
                          double*);

// The midpoint sequence that the estimator builds, when it meets the
// preconditions for these t; otherwise any admissible sequence.
std::vector<double> sequence(Bytes& b, const std::vector<double>& t) {
  const std::size_t n = t.size();
  if (b.byte() & 1) {
    std::vector<double> s(n + 1);
    s[0] = 1.5 * t[0] - 0.5 * t[1];
    s[n] = 1.5 * t[n - 1] - 0.5 * t[n - 2];
    for (std::size_t i = 1; i < n; ++i) s[i] = (t[i - 1] + t[i]) * 0.5;
    bool ok = s[0] < s[n];
    for (std::size_t i = 1; i <= n; ++i) ok = ok && s[i - 1] <= s[i];
    if (ok) return s;
  }
  return b.spread(n + 1);
}

void run(MethodFn method, const Design& d, const std::vector<double>& y, double bw,
         const Kernel& k, const std::vector<double>& x, int count) {
  std::vector<double> out(x.size(), fuzzbytes::unwritten());
  method(d, y.data(), bw, k, {x.empty() ? nullptr : x.data(), count},
         out.empty() ? nullptr : out.data());
  for (const double& v : out) require(!fuzzbytes::is_unwritten(v), "estimate left unwritten");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b(data, size);
  const Kernel k = supported_kernels()[b.byte() % supported_kernels().size()];
  const std::size_t n = 2 + b.count(kMaxDesign - 2);
  // A negative count is allowed and means no output points.
  const int count = (b.byte() == 255) ? -1 : b.count(kMaxOutputPoints);
  const std::size_t len = count > 0 ? static_cast<std::size_t>(count) : 0;

  const std::vector<double> t = b.spread(n);
  const std::vector<double> y = b.values(n);
  const std::vector<double> s = sequence(b, t);
  const double bw = (b.byte() & 1) ? b.any() : b.scale() * (1 + b.byte());

  std::vector<double> x;
  const std::uint8_t xkind = b.byte() % 3;
  if (xkind == 0) {
    x = b.values(len);
  } else {
    // Points across the sequence and somewhat beyond it, in any order.
    x.resize(len);
    const double lo = s[0];
    const double width = s[n] - s[0];
    for (double& v : x) v = lo + width * ((static_cast<int>(b.byte()) - 32) / 192.0);
    if (xkind == 2) std::sort(x.begin(), x.end());
  }

  const Design d{t.data(), s.data(), static_cast<int>(n)};
  run(kernsmooth, d, y, bw, k, x, count);
  run(kerndirect, d, y, bw, k, x, count);
  run(kernupdate, d, y, bw, k, x, count);
  return 0;
}
