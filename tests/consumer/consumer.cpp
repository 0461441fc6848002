// A user's program: its own types called Kernel, Design, Options and the
// other names the library uses inside, next to the public header, which
// must bring none of those into the global namespace. Smooths straight
// lines, whose estimate is exact (up to rounding) at interior points of an
// equispaced design: the symmetric kernel's weights sum to 1 and the
// cells on either side of the point mirror each other, so that the
// weighted mean of a linear function is its value there. Exits non-zero on
// a wrong answer.
#include <cmath>
#include <cstdio>
#include <vector>

#include <gmsmooth/gmsmooth.h>

struct Kernel {
  int order = 2;
};
struct Design {
  double start = 0.0;
};
struct Options {
  bool verbose = false;
};
struct Bound {};
struct Report {};
struct Reporter {};
struct Releaser {};
struct Pool {};
struct Result {};
struct Points {};
struct Workspace {};
struct Curve {};

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: wrong: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  const Kernel kernel;
  const Design design;
  const Options options;
  (void)kernel, (void)design, (void)options;

  // Two lines on t = 0, 1, ..., 100, row-major.
  const std::size_t m = 2, n = 101;
  std::vector<double> t(n), y(m * n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = static_cast<double>(i);
    y[i] = 2.0 + 0.5 * t[i];
    y[n + i] = 1.0 - 3.0 * t[i];
  }
  const std::vector<double> x = {20.0, 35.5, 50.0, 80.0};

  gmsmooth::Settings settings;
  settings.info = true;
  settings.threads = 2;
  gmsmooth::Plan plan(settings);
  const gmsmooth::Error ed = plan.set_design(gmsmooth::Design::shared({t.data(), n}));
  const gmsmooth::Error ex = plan.set_points({x.data(), x.size()});
  expect(!ed && !ex, "the design and the points are accepted");

  std::vector<double> est(m * x.size(), -1.0), bw(m, -1.0);
  std::vector<gmsmooth::CurveInfo> info(m);
  gmsmooth::Outputs out;
  out.estimate = gmsmooth::OutMatrix::row_major(est.data(), x.size());
  out.bandwidth = {bw.data()};
  out.info = info.data();
  gmsmooth::Batch batch;
  batch.y = gmsmooth::MatrixView::row_major(y.data(), m, n);
  batch.bandwidth = gmsmooth::Bandwidth::one(5.0);
  const gmsmooth::Error e = plan.smooth(batch, out);
  if (e) std::fprintf(stderr, "consumer: %s\n", e.message.c_str());
  expect(!e, "the batch is smoothed");
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double want[2] = {2.0 + 0.5 * x[j], 1.0 - 3.0 * x[j]};
    for (std::size_t r = 0; r < m; ++r) {
      const double got = est[r * x.size() + j];
      expect(std::fabs(got - want[r]) <= 1e-11 * (1.0 + std::fabs(want[r])), "a line's estimate is the line");
    }
  }
  for (std::size_t r = 0; r < m; ++r) {
    expect(bw[r] == 5.0 && info[r].bandwidth == 5.0 && !info[r].chosen, "the given bandwidth is used");
    expect(info[r].korder == 2 && info[r].nobs == n, "the kernel order and the observations are counted");
  }

  // A rejected setting: a structured error that names it.
  gmsmooth::Settings bad;
  bad.deriv = 3;
  gmsmooth::Plan rejected(bad);
  const gmsmooth::Error er = rejected.set_design(gmsmooth::Design::shared({t.data(), n}));
  expect(er.code == gmsmooth::ErrorCode::BadDeriv && er.argument == "deriv" && er.value == 3.0,
         "deriv 3 is rejected by name");

  if (failures == 0) std::printf("consumer: ok\n");
  return failures == 0 ? 0 : 1;
}
