// Small fixtures shared by the core tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testutil {

// n equally spaced design points a, a + step, ...
inline std::vector<double> uniform(int n, double a = 0.0, double step = 1.0) {
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = a + step * i;
  return t;
}

// Midpoint interpolation sequence of t, extended by half a spacing at the ends.
inline std::vector<double> midpoints(const std::vector<double>& t) {
  const int n = static_cast<int>(t.size());
  std::vector<double> s(n + 1);
  s[0] = 1.5 * t[0] - 0.5 * t[1];
  s[n] = 1.5 * t[n - 1] - 0.5 * t[n - 2];
  for (int i = 1; i < n; ++i) s[i] = (t[i - 1] + t[i]) * 0.5;
  return s;
}

template <class F>
std::vector<double> apply(const std::vector<double>& x, F f) {
  std::vector<double> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) y[i] = f(x[i]);
  return y;
}

// The nine supported (nue, korder) pairs.
struct Pair {
  int nue;
  int korder;
};
inline const std::vector<Pair>& pairs() {
  static const std::vector<Pair> p = {{0, 2}, {0, 4}, {0, 6}, {1, 3}, {1, 5},
                                      {2, 4}, {2, 6}, {3, 5}, {4, 6}};
  return p;
}

// Runs f with standard output captured and returns what it wrote.
template <class F>
std::string stdout_of(F f) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace testutil
