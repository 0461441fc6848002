// Small fixtures shared by the core tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "smoother/design.h"
#include "smoother/kernel.h"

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

// A kernel as "(nue,korder)" in failure messages (global, where argument
// lookup finds it for Kernel).
inline std::ostream& operator<<(std::ostream& os, const Kernel& k) {
  return os << "(" << k.nue << "," << k.korder << ")";
}

namespace testutil {

// A kernel as "nue1_korder3" in the names of parameterised tests.
inline std::string kernel_name(const Kernel& k) {
  return "nue" + std::to_string(k.nue) + "_korder" + std::to_string(k.korder);
}

// The design of the points t with the interpolation sequence s (t.size() + 1
// values); it points into both vectors.
inline Design design(const std::vector<double>& t, const std::vector<double>& s) {
  return Design{t.data(), s.data(), static_cast<int>(t.size())};
}

// A number from this process's /proc/self/status line that starts with
// key (such as "Threads:" or "VmSize:"), -1 where there is none.
inline long long proc_status(const char* key) {
  std::ifstream status("/proc/self/status");
  const std::string k(key);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(k, 0) == 0) return std::atoll(line.c_str() + k.size());
  }
  return -1;
}

// The threads of this process, as the kernel counts them.
inline int threads_alive() { return static_cast<int>(proc_status("Threads:")); }

}  // namespace testutil
