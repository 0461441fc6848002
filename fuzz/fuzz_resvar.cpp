// Fuzz target for the residual variance: n >= 3, ascending t with
// t[0] < t[n-1], any observations.
//
// Besides what the sanitizers catch: every pseudo-residual is written and
// nothing past them, and a call without pseudo-residuals gives the same
// variance and fit measure, bit for bit; the degrees of freedom of the
// variance's form, stored and streamed, agree and lie in (0, n] wherever
// the design's spacings leave them finite.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <cmath>

#include "fuzz/fuzzbytes.h"
#include "variance/dof.h"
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

  QuadForm form;
  resvar_form(t.data(), n, form);
  std::vector<double> alpha;
  const double stored = form_dof(form);
  const double streamed = resvar_dof(t.data(), n, alpha);
  require(std::isnan(stored) == std::isnan(streamed), "stored and streamed dof differ in NaN");
  if (std::isfinite(stored)) {
    require(std::fabs(stored - streamed) <= 1e-9 * stored, "stored and streamed dof differ");
    // tr(A)^2 <= rank(A) tr(A^2), and A has rank at most n.
    require(stored > 0.0 && stored <= n * (1.0 + 1e-9), "dof outside (0, n]");
  }
  return 0;
}
