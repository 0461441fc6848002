// Fuzz target for the kernel smoother: inputs that meet its stated
// preconditions (n >= 2, t ascending with t[0] < t[n-1], sseq non-decreasing
// with sseq[0] < sseq[n], a supported (nue, korder) pair, locbw 0 or 1) and
// any values otherwise, through the entry and each method directly.
//
// Besides what the sanitizers catch: with locbw = 0 every estimate is
// written.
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

struct Pair {
  int nue;
  int korder;
};
constexpr Pair kPairs[9] = {{0, 2}, {0, 4}, {0, 6}, {1, 3}, {1, 5}, {2, 4}, {2, 6}, {3, 5}, {4, 6}};

using Method = void (*)(const double*, const double*, const int&, const double&, const int&,
                        const int&, const int&, const double*, const double*, const int&,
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

void run(const Method& method, const std::vector<double>& t, const std::vector<double>& obs,
         const double& bw, const Pair& pair, const int& locbw, const std::vector<double>& sseq,
         const std::vector<double>& tt, const int& ntt, const std::vector<double>& est0) {
  std::vector<double> est = est0;
  const int n = static_cast<int>(t.size());
  method(t.data(), obs.data(), n, bw, pair.nue, pair.korder, locbw, sseq.data(),
         tt.empty() ? nullptr : tt.data(), ntt, est.empty() ? nullptr : est.data());
  if (locbw == 0)
    for (const double& x : est) require(!fuzzbytes::is_unwritten(x), "estimate left unwritten");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b(data, size);
  const std::uint8_t head = b.byte();
  const Pair pair = kPairs[head % 9];
  const int locbw = (head & 0x80) ? 1 : 0;
  const std::size_t n = 2 + b.count(kMaxDesign - 2);
  // A negative count is allowed and means no output points.
  const int ntt = (b.byte() == 255) ? -1 : b.count(kMaxOutputPoints);
  const std::size_t len = ntt > 0 ? static_cast<std::size_t>(ntt) : 0;

  const std::vector<double> t = b.spread(n);
  const std::vector<double> obs = b.values(n);
  const std::vector<double> sseq = sequence(b, t);
  const double bw = (b.byte() & 1) ? b.any() : b.scale() * (1 + b.byte());

  std::vector<double> tt;
  const std::uint8_t ttkind = b.byte() % 3;
  if (ttkind == 0) {
    tt = b.values(len);
  } else {
    // Points across the sequence and somewhat beyond it, in any order.
    tt.resize(len);
    const double lo = sseq[0];
    const double width = sseq[n] - sseq[0];
    for (double& x : tt) x = lo + width * ((static_cast<int>(b.byte()) - 32) / 192.0);
    if (ttkind == 2) std::sort(tt.begin(), tt.end());
  }
  // With locbw = 1 est carries each point's bandwidth on entry.
  std::vector<double> est0(len, fuzzbytes::unwritten());
  if (locbw == 1) est0 = b.values(len);

  run(kernsmooth, t, obs, bw, pair, locbw, sseq, tt, ntt, est0);
  run(kerndirect, t, obs, bw, pair, locbw, sseq, tt, ntt, est0);
#ifdef GM_HAVE_KERNUPDATE
  run(kernupdate, t, obs, bw, pair, locbw, sseq, tt, ntt, est0);
#endif
  return 0;
}
