// One design per curve: each curve observed at times of its own (here
// three children measured at different ages, one measurement missing),
// smoothed at a common grid, with what each estimate used.
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <gmsmooth/gmsmooth.h>

int main() {
  const std::size_t m = 3, n = 25, nx = 5;
  std::vector<double> t(m * n), y(m * n);
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t i = 0; i < n; ++i) {
      const double age = 2.0 + 0.5 * i + 0.13 * r + 0.05 * std::sin(3.0 * i + r);
      t[r * n + i] = age;
      y[r * n + i] = 80.0 + 6.0 * age + 0.4 * r * age + 0.3 * std::cos(1.7 * i * (r + 1));
    }
  }
  y[1 * n + 7] = std::numeric_limits<double>::quiet_NaN();  // a measurement missing: left out
  const std::vector<double> x = {4.0, 6.0, 8.0, 10.0, 12.0};

  gmsmooth::Settings settings;
  settings.info = true;
  gmsmooth::Plan plan(settings);
  gmsmooth::Error e = plan.set_design(gmsmooth::Design::each_curve());
  if (!e) e = plan.set_points({x.data(), nx});

  gmsmooth::Batch batch;
  batch.y = gmsmooth::MatrixView::row_major(y.data(), m, n);
  batch.t = gmsmooth::MatrixView::row_major(t.data(), m, n);
  std::vector<double> est(m * nx);
  std::vector<gmsmooth::CurveInfo> info(m);
  gmsmooth::Outputs out;
  out.estimate = gmsmooth::OutMatrix::row_major(est.data(), nx);
  out.info = info.data();
  if (!e) e = plan.smooth(batch, out);
  if (e) {
    std::fprintf(stderr, "%s: %s\n", gmsmooth::identifier(e.code).c_str(), e.message.c_str());
    return 1;
  }
  for (std::size_t r = 0; r < m; ++r) {
    std::printf("child %zu: %zu observations, kernel order %d, bandwidth %.3f (%s), residual sd %.3f\n", r,
                info[r].nobs, info[r].korder, info[r].bandwidth, info[r].chosen ? "plug-in" : "given",
                std::sqrt(info[r].variance));
    for (std::size_t j = 0; j < nx; ++j) std::printf("  age %4.1f  height %7.2f\n", x[j], est[r * nx + j]);
  }
  return 0;
}
