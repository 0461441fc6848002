// The cases of the comparison with other smoothers (scripts/bench-compare.sh),
// each one whole call of gmsmooth_run as the MEX entry makes it: one long
// curve at 400 output points for nue 0, 1 and 2, a curve of 10^7 points,
// estimates at every design point, given bandwidths with 10^5 output points,
// and many short curves.
//
//   gm_bench_cases [--quick] [benchmark flags]   times the cases
//   gm_bench_cases --memory [--quick]            peak work memory of each case
//
// Cases named BM_Slow/... take seconds to minutes per call and run once;
// --quick (or --benchmark_filter=BM_Case) skips them. BM_Case/... run three times. Both
// report the minimum of their runs as the aggregate "min", the statistic
// that the comparison uses. Threads, where the module uses them, are its own
// business (GMSMOOTH_NUM_THREADS); the cases only call gmsmooth_run.
//
// Peak work memory is what a call holds beyond its inputs and outputs: the
// largest rise of the bytes held through operator new during the call
// (every allocation of the core goes through it), and the rise of the
// resident set (peak during the call less the resident set before it), each
// in doubles per design point (8 bytes times the length of t). Each case
// runs in a process of its own, so that the resident-set peak is its own.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "mex/gmcore.h"

#include "counted_heap.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// One case: m curves of n points on the equispaced design t_i = (i + 0.5) / n,
// curve r observed as sin(2 pi t + 2 pi r / m) + 0.5 t plus Gaussian noise of
// standard deviation 0.2. Output points: ntt = 0 means the design points,
// otherwise ntt equispaced points from t_1 to t_n. bw > 0 is the given
// bandwidth as a fraction of t_n - t_1; 0 lets the plug-in choose.
struct Case {
  const char* id;
  int n;
  int m;
  int ntt;
  int nue;
  double bw;
  bool slow;
};

const Case kCases[] = {
    {"curve_n1e6_nue0", 1000000, 1, 400, 0, 0.0, false},
    {"curve_n1e6_nue1", 1000000, 1, 400, 1, 0.0, false},
    {"curve_n1e6_nue2", 1000000, 1, 400, 2, 0.0, false},
    {"curve_n1e7_nue0", 10000000, 1, 400, 0, 0.0, true},
    {"curve_n1e7_nue1", 10000000, 1, 400, 1, 0.0, true},
    {"curve_n1e7_nue2", 10000000, 1, 400, 2, 0.0, true},
    {"alldesign_n1e6_nue0", 1000000, 1, 0, 0, 0.0, false},
    {"alldesign_n1e6_nue2", 1000000, 1, 0, 2, 0.0, false},
    {"given0.3_n1e6_ntt1e5", 1000000, 1, 100000, 0, 0.3, true},
    {"given0.01_n1e6_ntt1e5", 1000000, 1, 100000, 0, 0.01, false},
    {"many1e4x100_nue0", 100, 10000, 0, 0, 0.0, false},
    {"many1e4x100_nue1", 100, 10000, 0, 1, 0.0, false},
};

// The inputs of a case, stored as the host stores them (dat column by
// column, one row per curve).
struct Inputs {
  std::vector<double> t, dat, tt;
  double nue = 0.0;
  double bin = 0.0;
  explicit Inputs(const Case& c) : t(c.n), dat(static_cast<std::size_t>(c.m) * c.n) {
    std::mt19937_64 gen(20240611);
    std::normal_distribution<double> noise(0.0, 0.2);
    for (int i = 0; i < c.n; ++i) t[i] = (i + 0.5) / c.n;
    const std::size_t m = static_cast<std::size_t>(c.m);
    for (std::size_t r = 0; r < m; ++r) {
      const double phase = kTwoPi * static_cast<double>(r) / static_cast<double>(c.m);
      for (int i = 0; i < c.n; ++i)
        dat[r + static_cast<std::size_t>(i) * m] = std::sin(kTwoPi * t[i] + phase) + 0.5 * t[i] + noise(gen);
    }
    const double lo = t.front();
    const double range = t.back() - t.front();
    if (c.ntt == 0) {
      tt = t;
    } else {
      tt.resize(c.ntt);
      for (int j = 0; j < c.ntt; ++j) tt[j] = lo + range * j / (c.ntt - 1);
      tt.back() = t.back();
    }
    nue = c.nue;
    bin = c.bw * range;
  }
  int nrhs(const Case& c) const { return c.bw > 0.0 ? 5 : 4; }
  void describe(GmArray* in) const {
    in[kInT] = GmArray{t.data(), 1, t.size()};
    in[kInDat] = GmArray{dat.data(), dat.size() / t.size(), t.size()};
    in[kInTt] = GmArray{tt.data(), 1, tt.size()};
    in[kInNue] = GmArray{&nue, 1, 1};
    in[kInBin] = GmArray{&bin, 1, 1};
  }
};

const Inputs& inputs(const Case& c) {
  static std::vector<std::pair<const Case*, Inputs*>> cache;
  for (const auto& [k, d] : cache) {
    if (k->n == c.n && k->m == c.m && k->ntt == c.ntt && k->nue == c.nue && k->bw == c.bw) return *d;
  }
  cache.emplace_back(&c, new Inputs(c));
  return *cache.back().second;
}

// Output storage of the host: the estimates and the bandwidths.
struct Outputs {
  std::vector<double> est, bw, se;
  GmCreate create() {
    return [this](int pos, std::size_t rows, std::size_t cols) {
      std::vector<double>& v = pos == kOutEst ? est : pos == kOutBw ? bw : se;
      v.resize(rows * cols);
      return v.data();
    };
  }
};

// Warnings are counted: the cases are built to give none.
struct Messages {
  std::size_t count = 0;
  std::string first;
  GmSink sink() {
    return [this](const GmMessage& msg) {
      if (count++ == 0) first = std::string(condition_name(msg.report.what)) + " " + std::to_string(msg.report.value);
    };
  }
};

// One call with nlhs outputs: 2 (estimates and bandwidths) or 3 (also the
// standard errors).
void run_case(benchmark::State& state, const Case* c, int nlhs) {
  const Inputs& d = inputs(*c);
  GmArray in[kMaxInputs];
  d.describe(in);
  Outputs out;
  Messages msgs;
  const GmCreate create = out.create();
  const GmSink sink = msgs.sink();
  for (auto _ : state) {
    const GmError err = gmsmooth_run(nlhs, d.nrhs(*c), in, create, sink);
    if (err) {
      state.SkipWithError(err.text);
      return;
    }
    benchmark::DoNotOptimize(out.est.data());
    benchmark::ClobberMemory();
  }
  if (msgs.count > 0) {
    state.SkipWithError(("unexpected warning: " + msgs.first).c_str());
    return;
  }
  const double points = static_cast<double>(c->n) * c->m;
  state.counters["per_design_point"] = benchmark::Counter(
      points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bandwidth"] = out.bw.empty() ? 0.0 : out.bw[0];
  state.counters["output_points"] = static_cast<double>(d.tt.size());
}

void BM_Run(benchmark::State& state, const Case* c) { run_case(state, c, 2); }
void BM_RunWithSe(benchmark::State& state, const Case* c) { run_case(state, c, 3); }

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void register_cases(bool quick) {
  for (const Case& c : kCases) {
    if (quick && c.slow) continue;
    const std::string name = std::string(c.slow ? "BM_Slow/" : "BM_Case/") + c.id;
    // Each case with and without the standard errors.
    for (const bool se : {false, true}) {
      benchmark::RegisterBenchmark((name + (se ? "/se" : "")).c_str(), se ? BM_RunWithSe : BM_Run, &c)
          ->UseRealTime()
          ->Iterations(1)
          ->Repetitions(c.slow ? 1 : 3)
          ->ComputeStatistics("min", smallest)
          ->DisplayAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

long long resident_bytes() {
  long long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

long long peak_resident_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<long long>(u.ru_maxrss) * 1024;  // ru_maxrss is in KiB on Linux
}

// Runs case c once in this process and prints its line of the table.
int measure(const Case& c) {
  const Inputs d(c);
  GmArray in[kMaxInputs];
  d.describe(in);
  // The outputs exist, touched, before the call: the call only fills them.
  Outputs out;
  out.est.assign(static_cast<std::size_t>(c.m) * d.tt.size(), 1.0);
  out.bw.assign(static_cast<std::size_t>(c.m), 1.0);
  const GmCreate create = [&out](int pos, std::size_t rows, std::size_t cols) {
    std::vector<double>& v = pos == kOutEst ? out.est : out.bw;
    return v.size() == rows * cols ? v.data() : nullptr;
  };
  Messages msgs;
  const GmSink sink = msgs.sink();
  const long long rss0 = resident_bytes();
  const long long rsspeak0 = peak_resident_bytes();
  const long long held0 = g_held.load();
  g_peak.store(held0);
  const GmError err = gmsmooth_run(2, d.nrhs(c), in, create, sink);
  const long long heap = g_peak.load() - held0;
  const long long rss = peak_resident_bytes() - rss0;
  if (err) {
    std::fprintf(stderr, "%s: %s\n", c.id, err.text);
    return 1;
  }
  const double per = 8.0 * c.n;
  // When the peak did not rise during the call, a peak from before it (the
  // building of the inputs) hides the call's own, and the figure is only an
  // upper bound: rss_exact is 0 then.
  const bool exact = rss0 + rss > rsspeak0;
  std::printf("%s\t%d\t%d\t%zu\t%lld\t%.3f\t%lld\t%.3f\t%d\t%zu\n", c.id, c.n, c.m, d.tt.size(), heap,
              heap / per, rss, rss / per, exact ? 1 : 0, msgs.count);
  std::fflush(stdout);
  return 0;
}

int run_memory(bool quick) {
  std::printf("case\tn\tcurves\tntt\theap_bytes\theap_doubles_per_point\trss_bytes\t"
              "rss_doubles_per_point\trss_exact\twarnings\n");
  std::fflush(stdout);
  int status = 0;
  for (const Case& c : kCases) {
    if (quick && c.slow) continue;
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      return 1;
    }
    if (pid == 0) _exit(measure(c));
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool memory = false;
  bool quick = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--memory") == 0) {
      memory = true;
    } else if (i > 0 && std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (memory) return run_memory(quick);
  register_cases(quick);
  int nrest = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&nrest, rest.data());
  if (benchmark::ReportUnrecognizedArguments(nrest, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
