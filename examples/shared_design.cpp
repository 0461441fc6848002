// One design shared by every curve: three noisy curves observed at the
// same 200 times, their first derivative at 11 points with standard
// errors, the bandwidth chosen per curve by the plug-in rule.
#include <cmath>
#include <cstdio>
#include <vector>

#include <gmsmooth/gmsmooth.h>

int main() {
  const std::size_t m = 3, n = 200, nx = 11;
  const double pi = std::acos(-1.0);
  std::vector<double> t(n), y(m * n), x(nx);
  unsigned noise = 12345;  // a small generator, so that the example needs nothing else
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) / (n - 1);
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t i = 0; i < n; ++i) {
      noise = noise * 1103515245u + 12345u;
      const double e = ((noise >> 8) % 2001) / 1000.0 - 1.0;  // in [-1, 1]
      y[r * n + i] = (r + 1.0) * std::sin(2 * pi * t[i]) + 0.05 * e;  // row r: curve r
    }
  }
  for (std::size_t j = 0; j < nx; ++j) x[j] = 0.1 * j;

  gmsmooth::Settings settings;
  settings.deriv = 1;
  settings.se = true;
  gmsmooth::Plan plan(settings);
  gmsmooth::Error e = plan.set_design(gmsmooth::Design::shared({t.data(), n}));
  if (!e) e = plan.set_points({x.data(), nx});

  std::vector<double> est(m * nx), se(m * nx), bw(m);
  gmsmooth::Outputs out;
  out.estimate = gmsmooth::OutMatrix::row_major(est.data(), nx);
  out.se = gmsmooth::OutMatrix::row_major(se.data(), nx);
  out.bandwidth = {bw.data()};
  gmsmooth::Batch batch;
  batch.y = gmsmooth::MatrixView::row_major(y.data(), m, n);  // bandwidth: the plug-in's (the default)
  if (!e) e = plan.smooth(batch, out);
  if (e) {
    std::fprintf(stderr, "%s: %s\n", gmsmooth::identifier(e.code).c_str(), e.message.c_str());
    return 1;
  }
  for (std::size_t r = 0; r < m; ++r) {
    std::printf("curve %zu, bandwidth %.4f\n", r, bw[r]);
    for (std::size_t j = 0; j < nx; ++j) {
      const double truth = (r + 1.0) * 2 * pi * std::cos(2 * pi * x[j]);
      std::printf("  x %.1f  derivative %8.3f +- %.3f  (true %8.3f)\n", x[j], est[r * nx + j], se[r * nx + j],
                  truth);
    }
  }
  return 0;
}
