// Timings of the smoother, of whole estimator calls and of many short curves.
//
// The smoother entry and both methods; one estimator call with the plug-in
// bandwidth; many short curves through the gateway's host-free core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "estimator/estimator.h"
#include "mex/gmcore.h"
#include "smoother/momtree.h"
#include "smoother/smoother.h"

namespace {

constexpr int kOutputPoints = 400;

// Uniform design on (0, 1), a smooth curve with noise, the midpoint
// sequence, and output points spread over the whole range.
struct Data {
  std::vector<double> t, obs, sseq, tt;
  explicit Data(int n) : t(n), obs(n), sseq(n + 1), tt(kOutputPoints) {
    std::mt19937 gen(17);
    std::normal_distribution<double> noise(0.0, 0.2);
    for (int i = 0; i < n; ++i) {
      t[i] = (i + 0.5) / n;
      obs[i] = std::sin(6.283185307179586 * t[i]) + noise(gen);
    }
    sseq[0] = 1.5 * t[0] - 0.5 * t[1];
    sseq[n] = 1.5 * t[n - 1] - 0.5 * t[n - 2];
    for (int i = 1; i < n; ++i) sseq[i] = (t[i - 1] + t[i]) * 0.5;
    for (int j = 0; j < kOutputPoints; ++j) tt[j] = (j + 0.5) / kOutputPoints;
  }
};

const Data& data(int n) {
  static std::vector<std::pair<int, Data>> cache;
  for (const auto& [m, d] : cache) {
    if (m == n) return d;
  }
  cache.emplace_back(n, Data(n));
  return cache.back().second;
}

struct Pair {
  int nue, korder;
};
const Pair kPairs[] = {{0, 2}, {2, 4}};

// Bandwidth regimes: 0 narrow (8 mean spacings, the direct method's side
// of the limit), 1 shrinking with n like a plug-in bandwidth for a curve,
// 2 wide (a fixed 5% of the range), 3 just above the limit of the method
// choice, 1.01 * (c * n / 400 + 20) mean spacings (c = 2.25 for kernel
// order 2, 5.5 for order 4), where kernsmooth takes the updating method.
double bandwidth(int kind, int n, int korder) {
  if (kind == 0) return 8.0 / n;
  if (kind == 1) return 0.15 * std::pow(static_cast<double>(n), -0.2);
  if (kind == 2) return 0.05;
  const double slope = korder == 2 ? 2.25 : 5.5;
  const double limit = slope * (static_cast<double>(n) / kOutputPoints) + 20.0;
  return 1.01 * limit / n;
}

using Smoother = void (*)(const Design&, const double*, double, const Kernel&, const Points&,
                          double*);

void runsmoother(benchmark::State& state, Smoother smooth) {
  const int n = static_cast<int>(state.range(0));
  const Pair p = kPairs[state.range(1)];
  const double bw = bandwidth(static_cast<int>(state.range(2)), n, p.korder);
  const Data& d = data(n);
  std::vector<double> est(kOutputPoints);
  const Design design{d.t.data(), d.sseq.data(), n};
  const Kernel kernel{p.nue, p.korder};
  const Points points{d.tt.data(), kOutputPoints};
  for (auto _ : state) {
    smooth(design, d.obs.data(), bw, kernel, points, est.data());
    benchmark::DoNotOptimize(est.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_design_point"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["cells_per_window"] = 2.0 * bw * n;
}

void BM_KernSmooth(benchmark::State& state) { runsmoother(state, kernsmooth); }
void BM_KernDirect(benchmark::State& state) { runsmoother(state, kerndirect); }
void BM_KernUpdate(benchmark::State& state) { runsmoother(state, kernupdate); }

void smootherargs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "pair", "bw"});
  for (int bw : {0, 1, 2, 3}) {
    for (int pair : {0, 1}) {
      for (int n : {1000, 10000, 100000, 1000000}) b->Args({n, pair, bw});
    }
  }
  b->Unit(benchmark::kMicrosecond);
}

// The tree method at the same cases, on a tree built once (as the plug-in
// builds one for all its passes), and the building of that tree.
void BM_KernTree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Pair p = kPairs[state.range(1)];
  const double bw = bandwidth(static_cast<int>(state.range(2)), n, p.korder);
  const Data& d = data(n);
  std::vector<double> est(kOutputPoints);
  MomentTree tree;
  tree.reset({d.t.data(), d.sseq.data(), n}, d.obs.data(), p.korder + 1);
  for (int part = 0; part < tree.parts(); ++part) tree.sum_part(part);
  tree.finish();
  const Kernel kernel{p.nue, p.korder};
  for (auto _ : state) {
    kerntree(tree, bw, kernel, {d.tt.data(), kOutputPoints}, est.data());
    benchmark::DoNotOptimize(est.data());
    benchmark::ClobberMemory();
  }
  state.counters["cells_per_window"] = 2.0 * bw * n;
}

void BM_TreeBuild(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Pair p = kPairs[state.range(1)];
  const Data& d = data(n);
  MomentTree tree;
  for (auto _ : state) {
    tree.reset({d.t.data(), d.sseq.data(), n}, d.obs.data(), p.korder + 1);
    for (int part = 0; part < tree.parts(); ++part) tree.sum_part(part);
    benchmark::DoNotOptimize(tree.finish());
  }
  state.counters["per_design_point"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_KernSmooth)->Apply(smootherargs);
BENCHMARK(BM_KernDirect)->Apply(smootherargs);
BENCHMARK(BM_KernUpdate)->Apply(smootherargs);
BENCHMARK(BM_KernTree)->Apply(smootherargs);
BENCHMARK(BM_TreeBuild)
    ->ArgNames({"n", "pair"})
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Bandwidths that are a fixed fraction of the range (0.01, 0.1, 0.3), at
// ntt output points spread evenly over the range: 400, or n / 10. The
// updating method's cost should not grow with the bandwidth; the direct
// method's grows like ntt times the cells per window.
const double kFractions[] = {0.01, 0.1, 0.3};

const std::vector<double>& grid(int ntt) {
  static std::vector<std::pair<int, std::vector<double>>> cache;
  for (const auto& [m, g] : cache) {
    if (m == ntt) return g;
  }
  std::vector<double> g(ntt);
  for (int j = 0; j < ntt; ++j) g[j] = (j + 0.5) / ntt;
  cache.emplace_back(ntt, std::move(g));
  return cache.back().second;
}

void runwidth(benchmark::State& state, Smoother smooth) {
  const int n = static_cast<int>(state.range(0));
  const int ntt = state.range(1) == 0 ? kOutputPoints : n / 10;
  const double bw = kFractions[state.range(2)];
  const Pair p = kPairs[state.range(3)];
  const Data& d = data(n);
  const std::vector<double>& x = grid(ntt);
  std::vector<double> est(ntt);
  const Design design{d.t.data(), d.sseq.data(), n};
  const Kernel kernel{p.nue, p.korder};
  for (auto _ : state) {
    smooth(design, d.obs.data(), bw, kernel, {x.data(), ntt}, est.data());
    benchmark::DoNotOptimize(est.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_design_point"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["ntt"] = ntt;
}

void BM_WidthDirect(benchmark::State& state) { runwidth(state, kerndirect); }
void BM_WidthUpdate(benchmark::State& state) { runwidth(state, kernupdate); }

void widthargs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "ntt_n10", "bw", "pair"});
  b->ArgsProduct({{100000, 1000000}, {0, 1}, {0, 1, 2}, {0, 1}});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_WidthDirect)->Apply(widthargs);
BENCHMARK(BM_WidthUpdate)->Apply(widthargs);

// One whole estimator call as the gateway makes it: kernel order nue + 2,
// plug-in bandwidth, 400 grid points, functional interval from 10% to 90%
// of the design range, estimated variance, sequence built and smoothed. The
// workspace is kept from call to call, as the gateway's curve loop keeps it.
void runzederi(benchmark::State& state, int excess) {
  const int n = static_cast<int>(state.range(0));
  const int nue = static_cast<int>(state.range(1));
  const Data& d = data(n);
  Options o;
  o.nue = nue;
  o.korder = nue + excess;
  o.functional = Interval{d.t[0] + (d.t[n - 1] - d.t[0]) * 0.1,
                          d.t[0] + (d.t[n - 1] - d.t[0]) * 0.9};
  o.grid_points = 400;
  Workspace ws;
  std::vector<double> est(kOutputPoints);
  const Reporter ignore = [](const Report&) {};
  double bwused = 0.0;
  for (auto _ : state) {
    const Result r = zederi({d.t.data(), d.obs.data(), n}, {d.tt.data(), kOutputPoints}, o, ws,
                            ignore, est.data());
    if (r.failure) {
      state.SkipWithError(condition_name(*r.failure));
      break;
    }
    bwused = r.bandwidth;
    benchmark::DoNotOptimize(est.data());
  }
  state.counters["per_design_point"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bandwidth"] = bwused;
}
void BM_Zederi(benchmark::State& state) { runzederi(state, 2); }
BENCHMARK(BM_Zederi)
    ->ArgNames({"n", "nue"})
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The same call with kernel order nue + 4 and its plug-in (pilots (4, 6),
// (5, 7) and (6, 8)).
void BM_ZederiOrderPlusFour(benchmark::State& state) { runzederi(state, 4); }
BENCHMARK(BM_ZederiOrderPlusFour)
    ->ArgNames({"n", "nue"})
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// Many short curves through the host-free gateway core: 10^4 curves of 100
// points on one design, estimates at the 100 design points, plug-in
// bandwidths returned.
void BM_ManyCurves(benchmark::State& state) {
  const int n = 100;
  const std::size_t curves = static_cast<std::size_t>(state.range(0));
  const int nue = static_cast<int>(state.range(1));
  std::vector<double> t(n), dat(curves * n);
  std::mt19937 gen(23);
  std::normal_distribution<double> noise(0.0, 0.2);
  for (int i = 0; i < n; ++i) t[i] = (i + 0.5) / n;
  for (std::size_t r = 0; r < curves; ++r) {
    const double phase = 0.001 * static_cast<double>(r);
    for (int i = 0; i < n; ++i) dat[r + i * curves] = std::sin(6.283185307179586 * t[i] + phase) + noise(gen);
  }
  const double nuev = nue;
  GmArray in[4];
  in[kInT] = GmArray{t.data(), 1, static_cast<std::size_t>(n)};
  in[kInDat] = GmArray{dat.data(), curves, static_cast<std::size_t>(n)};
  in[kInTt] = GmArray{t.data(), 1, static_cast<std::size_t>(n)};
  in[kInNue] = GmArray{&nuev, 1, 1};
  std::vector<double> outest, outbw;
  const GmCreate create = [&](int pos, std::size_t rows, std::size_t cols) {
    std::vector<double>& v = pos == kOutEst ? outest : outbw;
    v.assign(rows * cols, 0.0);
    return v.data();
  };
  const GmSink ignore = [](const GmMessage&) {};
  for (auto _ : state) {
    const GmError err = gmsmooth_run(2, 4, in, create, ignore);
    if (err) {
      state.SkipWithError(err.text);
      break;
    }
    benchmark::DoNotOptimize(outest.data());
  }
  state.counters["per_curve"] = benchmark::Counter(
      static_cast<double>(curves),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManyCurves)
    ->ArgNames({"curves", "nue"})
    ->ArgsProduct({{10000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
