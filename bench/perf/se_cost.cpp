// What the standard errors and info cost one long curve: the time of a
// whole gmsmooth_run call and its peak work memory, for one request.
//
//   gm_se_cost n nue nout ntt reps [dump]
//
// n design points t_i = (i + 0.5) / n, a sine plus a line and Gaussian noise
// (sd 0.2, fixed seed), derivative nue, nout outputs (2: estimates and
// bandwidth, 3: with se, 4: with se and info), ntt equispaced output points
// from t_1 to t_n (0: the design points), the plug-in's bandwidth. Threads
// as GMSMOOTH_NUM_THREADS says; the workers are kept from call to call, as
// the MEX entry keeps them. Prints one line per call: the call's seconds,
// the CPU seconds of all its threads, and the largest rise of the bytes held
// through operator new during it (every allocation of the core goes
// through it) in doubles per design point, beyond the inputs and the
// outputs, which exist before the call (the first call's figure: a later
// call's may be hidden by memory the previous one is still giving back).
// With dump, writes the bandwidth, the estimates, the standard errors and
// bwse of the last call to that file as raw doubles, for a comparison of
// two builds.
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "mex/gmcore.h"

#include "counted_heap.h"

namespace {
// CPU seconds of the process so far, every thread's.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: gm_se_cost n nue nout ntt reps [dump]\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  double nue = std::atof(argv[2]);
  const int nout = std::atoi(argv[3]);
  const int ntt = std::atoi(argv[4]);
  const int reps = std::atoi(argv[5]);
  std::vector<double> t(n), y(n);
  std::mt19937_64 gen(20240611);
  std::normal_distribution<double> noise(0.0, 0.2);
  for (int i = 0; i < n; ++i) {
    t[i] = (i + 0.5) / n;
    y[i] = std::sin(6.283185307179586 * t[i]) + 0.5 * t[i] + noise(gen);
  }
  std::vector<double> tt = t;
  if (ntt > 0) {
    tt.resize(ntt);
    for (int j = 0; j < ntt; ++j) tt[j] = t[0] + (t[n - 1] - t[0]) * j / (ntt - 1);
    tt.back() = t[n - 1];
  }
  const std::size_t m = tt.size();
  GmArray in[kMaxInputs];
  in[kInT] = GmArray{t.data(), 1, t.size()};
  in[kInDat] = GmArray{y.data(), 1, y.size()};
  in[kInTt] = GmArray{tt.data(), 1, m};
  in[kInNue] = GmArray{&nue, 1, 1};
  std::vector<double> est(m, 1.0), se(m, 1.0), bwse(m, 1.0), bw(1, 1.0);
  std::vector<GmCurveInfo> info(1);
  info.reserve(4);
  const GmCreate create = [&](int pos, std::size_t rows, std::size_t cols) -> double* {
    std::vector<double>& v = pos == kOutEst ? est : pos == kOutBw ? bw : pos == kOutSe ? se : bwse;
    return v.size() == rows * cols ? v.data() : nullptr;
  };
  const GmSink sink = [](const GmMessage&) {};
  GmWorkers workers;
  for (int r = 0; r < reps; ++r) {
    const long long held0 = g_held.load();
    g_peak.store(held0);
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const GmError err = gmsmooth_run(nout, 4, in, create, sink, {}, &workers, nout == 4 ? &info : nullptr);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - c0;
    if (err) {
      std::fprintf(stderr, "%s\n", err.text);
      return 1;
    }
    const double heap = static_cast<double>(g_peak.load() - held0) / (8.0 * n);
    std::printf("%.6f\t%.6f\t%.3f\n", secs, cpu, heap);
    std::fflush(stdout);
  }
  if (argc > 6) {
    std::FILE* f = std::fopen(argv[6], "wb");
    if (!f) return 1;
    std::fwrite(bw.data(), sizeof(double), 1, f);
    std::fwrite(est.data(), sizeof(double), m, f);
    std::fwrite(se.data(), sizeof(double), m, f);
    std::fwrite(bwse.data(), sizeof(double), m, f);
    std::fclose(f);
  }
  return 0;
}
