// Fuzz target for the residual variance: n >= 3, ascending t with
// t[0] < t[n-1], any observations.
//
// Besides what the sanitizers catch: every pseudo-residual is written and
// nothing past them, and a call without pseudo-residuals gives the same
// variance and fit measure, bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzzbytes.h"
#include "variance/variance.h"

namespace {

using fuzzbytes::Bytes;
using fuzzbytes::require;

constexpr int kMaxPoints = 400;

bool same_bits(const double& a, const double& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b(data, size);
  const int n = 3 + b.count(kMaxPoints - 3);
  const std::vector<double> t = b.spread(n);
  const std::vector<double> y = b.values(n);

  // One element more than the pseudo-residuals, to see that it stays alone.
  std::vector<double> pres(n + 1, fuzzbytes::unwritten());
  const ResidualVariance rv = resvar(t.data(), y.data(), n, pres.data());
  for (int i = 0; i < n; ++i)
    require(!fuzzbytes::is_unwritten(pres[i]), "pseudo-residual left unwritten");
  require(fuzzbytes::is_unwritten(pres[n]), "written past the pseudo-residuals");

  const ResidualVariance bare = resvar(t.data(), y.data(), n);
  require(same_bits(bare.var, rv.var) && bare.has_fit == rv.has_fit && same_bits(bare.fit, rv.fit),
          "the pseudo-residuals' storage changes the variance or the fit measure");
  return 0;
}
