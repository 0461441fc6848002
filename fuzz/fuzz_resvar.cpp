// Fuzz target for the residual variance: n >= 3, ascending t with
// t[0] < t[n-1], any observations; and the variance fill for any count.
//
// Besides what the sanitizers catch: every pseudo-residual is written, and
// so is the variance.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzbytes.h"
#include "variance/variance.h"

namespace {

using fuzzbytes::Bytes;
using fuzzbytes::require;

constexpr int kMaxPoints = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b(data, size);
  const int n = 3 + b.count(kMaxPoints - 3);
  const std::vector<double> t = b.spread(n);
  const std::vector<double> y = b.values(n);

  std::vector<double> pres(n, fuzzbytes::unwritten());
  double fitm = fuzzbytes::unwritten();
  double var = fuzzbytes::unwritten();
  resvar(t.data(), y.data(), n, pres.data(), fitm, var);
  for (const double& p : pres) require(!fuzzbytes::is_unwritten(p), "pseudo-residual left unwritten");
  require(!fuzzbytes::is_unwritten(var), "variance left unwritten");

  // A negative count writes nothing; the array has room for none then.
  const int nfill = static_cast<int>(b.byte() % 12) - 3;
  std::vector<double> vfun(nfill > 0 ? nfill : 0, fuzzbytes::unwritten());
  fillvar(vfun.empty() ? nullptr : vfun.data(), nfill, var);
  for (const double& v : vfun) require(v == var || (v != v && var != var), "variance fill incomplete");
  return 0;
}
