// A plan reused over batches: a stream of curves smoothed in batches of
// any size through one plan, on worker threads kept by the caller, with
// the outputs made by the caller's allocator only once a batch has passed
// its checks, and the conditions gathered through a callback.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gmsmooth/gmsmooth.h>

int main() {
  const std::size_t n = 500;
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = 0.01 * i;
  const std::vector<double> x = {-1.0, 0.5, 2.5, 4.5};  // -1 lies left of the data

  gmsmooth::Workers workers;  // may serve several plans, one call at a time
  gmsmooth::Settings settings;
  settings.threads = 2;
  gmsmooth::Plan plan(settings, &workers);
  gmsmooth::Error e = plan.set_design(gmsmooth::Design::shared({t.data(), n}));
  if (!e) e = plan.set_points({x.data(), x.size()});

  std::map<std::string, int> conditions;
  gmsmooth::Callbacks cb;
  cb.on_condition = [&conditions](const gmsmooth::Condition& c) { ++conditions[gmsmooth::name(c.kind)]; };

  std::vector<double> est;
  gmsmooth::Outputs out;
  out.allocate = [&est](gmsmooth::Output, std::size_t rows, std::size_t cols) {
    est.assign(rows * cols, 0.0);
    return gmsmooth::OutMatrix::row_major(est.data(), cols);
  };

  std::size_t first = 0;
  for (const std::size_t m : {1u, 7u, 40u}) {
    std::vector<double> y(m * n);
    for (std::size_t r = 0; r < m; ++r) {
      for (std::size_t i = 0; i < n; ++i) {
        y[r * n + i] = std::sin(t[i] + 0.01 * (first + r)) + 0.02 * std::cos(37.0 * i * (r + 1));
      }
    }
    gmsmooth::Batch batch;
    batch.y = gmsmooth::MatrixView::row_major(y.data(), m, n);
    if (!e) e = plan.smooth(batch, out, cb);
    if (e) break;
    std::printf("batch of %zu curves from curve %zu: first estimate at x = 2.5: %.4f\n", m, first, est[2]);
    first += m;
  }
  if (e) {
    std::fprintf(stderr, "%s: %s\n", gmsmooth::identifier(e.code).c_str(), e.message.c_str());
    return 1;
  }
  for (const auto& [kind, count] : conditions) std::printf("%s: %d curves\n", kind.c_str(), count);
  return 0;
}
