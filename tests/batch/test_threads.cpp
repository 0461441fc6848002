// The threaded driver: the plan on problems that reach the pool's
// threads in each of its ways (many short curves side by side, a few long
// curves with their passes split, one long curve whose passes at few points
// on a large design run in chunks), on 1, 2, 7 and 15 threads, with stops
// raised from another thread at random moments. Under ThreadSanitizer
// (scripts/test-tsan.sh) it is the race check of the pool and of every
// piece of work it runs; in any build it checks that the thread count
// changes no bit and that a stop leaves either the full result or the
// interrupt error, and nothing behind for the next call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "batch/plan.h"
#include "testutil.h"

namespace {

constexpr int kThreadCounts[] = {1, 2, 7, 15};

// One call's arguments, stored column by column: t (trows x n) and dat
// (m x n), the output points tt, the derivative nue[0] and the bandwidths
// bin (none: the plug-in's; else one per curve). A call runs on one thread
// when m * (n + output points) is below 2e4; every problem here is well
// above that.
struct Problem {
  std::vector<double> t, dat, tt, nue, bin;
  std::size_t m = 0;
  std::size_t trows = 1;  // m: one design per curve
  int nlhs = 3;           // 2: estimates and bandwidths; 3: standard errors too
  std::size_t n() const { return t.size() / trows; }
};

// What a call left: its error, outputs and messages, and whether the host's
// callbacks were ever called from a thread other than the calling one (the
// host's API, and the mex sink and interrupt check with it, are not
// thread-safe).
struct Outcome {
  GmError err;
  std::vector<double> out[kMaxOutputs];
  std::vector<GmMessage> messages;
  bool off_thread = false;
};

Outcome call(const Problem& p, int threads, const GmStop& stop = {}) {
  Outcome o;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> off{false};
  const auto here = [&] {
    if (std::this_thread::get_id() != caller) off = true;
  };
  const GmCreate create = [&](int pos, std::size_t rows, std::size_t cols) {
    here();
    o.out[pos].assign(rows * cols, -99.0);
    return o.out[pos].data();
  };
  const GmSink sink = [&](const GmMessage& m) {
    here();
    o.messages.push_back(m);
  };
  const GmStop polled = [&] {
    here();
    return stop && stop();
  };
  GmSettings settings;
  settings.deriv = static_cast<int>(p.nue[0]);
  settings.se = p.nlhs >= 3;
  settings.threads = threads;
  GmPlan plan(settings);
  const GmCallbacks cb{sink, stop ? polled : GmStop{}, create, {}};
  const GmDesign design = p.trows == 1 ? GmDesign::shared({p.t.data(), p.n(), 1}) : GmDesign::each_curve();
  if (!(o.err = plan.set_design(design, cb)) && !(o.err = plan.set_points({p.tt.data(), p.tt.size(), 1}, cb))) {
    GmBatch batch;
    batch.y = GmMatrixView::column_major(p.dat.data(), p.m, p.n());
    if (p.trows > 1) batch.t = GmMatrixView::column_major(p.t.data(), p.trows, p.n());
    if (!p.bin.empty()) batch.bandwidth = GmBandwidth::per_curve({p.bin.data(), p.bin.size(), 1});
    GmOutputs out;
    out.want_bw = true;
    o.err = plan.smooth(batch, out, cb);
  }
  o.off_thread = off;
  return o;
}

// The first index at which a and b differ in any bit (NaN included), or -1.
long first_difference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    std::uint64_t x, y;
    std::memcpy(&x, &a[k], sizeof x);
    std::memcpy(&y, &b[k], sizeof y);
    if (x != y) return static_cast<long>(k);
  }
  return -1;
}

void expect_same(const Outcome& got, const Outcome& want, const std::string& where) {
  EXPECT_FALSE(got.err) << where << ": " << (got.err ? got.err.text : "");
  for (int k = 0; k < kMaxOutputs; ++k) {
    EXPECT_EQ(got.out[k].size(), want.out[k].size()) << where << ", output " << k;
    EXPECT_EQ(first_difference(got.out[k], want.out[k]), -1) << where << ", output " << k;
  }
  ASSERT_EQ(got.messages.size(), want.messages.size()) << where;
  for (std::size_t j = 0; j < want.messages.size(); ++j) {
    EXPECT_EQ(got.messages[j].curve, want.messages[j].curve) << where << ", message " << j;
    EXPECT_EQ(got.messages[j].report.what, want.messages[j].report.what) << where << ", message " << j;
    EXPECT_EQ(got.messages[j].report.value, want.messages[j].report.value) << where << ", message " << j;
  }
}

// A smooth curve plus a deterministic rough part that the plug-in sees as
// noise.
double value(double t, int i, std::size_t r) {
  return std::sin(6.0 * t + static_cast<double>(r)) + 0.1 * std::sin(977.0 * i + 3.0 * r);
}

void fill(Problem& p) {
  const std::size_t n = p.t.size();
  p.dat.resize(p.m * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t r = 0; r < p.m; ++r) p.dat[r + i * p.m] = value(p.t[i], static_cast<int>(i), r);
  }
}

// Many short curves, side by side: missing values, one curve with none
// left, given bandwidths (some not positive, for the plug-in), output
// points out of order with a repeat, a NaN and extrapolation on both sides.
Problem many_short_curves() {
  Problem p;
  p.m = 150;
  p.t = testutil::uniform(200, 0.0, 1.0 / 199);
  fill(p);
  for (std::size_t i = 0; i < 200; i += 3) p.dat[7 + i * p.m] = NAN;
  for (std::size_t i = 0; i < 200; ++i) p.dat[11 + i * p.m] = NAN;
  p.dat[5 * p.m + 2] = NAN;
  for (int j = 0; j < 60; ++j) p.tt.push_back(-0.05 + 1.1 * std::fmod(0.618034 * j, 1.0));
  p.tt[17] = p.tt[3];
  p.tt[40] = NAN;
  p.nue = {0};
  p.bin.assign(p.m, 0.0);
  for (std::size_t r = 0; r < p.m; r += 4) p.bin[r] = 0.05 + 0.001 * r;
  return p;
}

// Many short curves side by side, each at its own design points in no
// order (sorted by the worker that takes the curve), with missing values.
Problem curves_at_their_own_points() {
  Problem p = many_short_curves();
  const std::size_t n = p.n();
  p.trows = p.m;
  std::vector<double> t(p.m * n);
  for (std::size_t r = 0; r < p.m; ++r) {
    for (std::size_t i = 0; i < n; ++i) t[r + i * p.m] = p.t[(i * (2 * r + 1) + r) % n] * (1.0 + 0.01 * r);
  }
  for (std::size_t r = 0; r < p.m; r += 5) t[r + 3 * p.m] = p.dat[r + 3 * p.m] = NAN;
  p.t = t;
  return p;
}

// A few long curves, one after the other with their passes split over the
// threads: tied design points and the first derivative.
Problem few_long_curves() {
  Problem p;
  p.m = 3;
  p.t = testutil::uniform(20000, 0.0, 1.0 / 19999);
  for (int i = 1000; i < 3000; i += 2) p.t[i + 1] = p.t[i];
  fill(p);
  p.dat[3 * 10] = NAN;
  p.tt = testutil::uniform(5000, -0.01, 1.02 / 4999);  // two chunks of a pass
  p.nue = {1};
  return p;
}

// One long curve whose ascending output points take its results in place;
// its passes at few points read a moment tree built in parts and run in
// chunks of the design. The second derivative, with standard errors.
Problem one_long_curve() {
  Problem p;
  p.m = 1;
  p.t = testutil::uniform(100000, 0.0, 1.0 / 99999);
  fill(p);
  p.tt = testutil::uniform(400, -0.002, 1.004 / 399);
  p.nue = {2};
  return p;
}

// One long curve with missing values and output points in no order, with
// repeats: the estimates at the distinct points, copied to every place.
Problem one_long_curve_unordered() {
  Problem p;
  p.m = 1;
  p.t = testutil::uniform(100000, 0.0, 1.0 / 99999);
  fill(p);
  for (std::size_t i = 0; i < p.t.size(); i += 7) p.dat[i] = NAN;
  for (int j = 0; j < 9000; ++j) p.tt.push_back(std::fmod(0.754877 * j, 1.0));
  for (int j = 0; j < 9000; j += 10) p.tt[j] = p.tt[j / 10];
  p.tt[1] = 1.01;  // beyond the data on the right
  p.nue = {0};
  p.nlhs = 2;
  return p;
}

// A problem by name; it is made only when its test runs.
struct Case {
  const char* name;
  Problem (*make)();
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ThreadedDriver : public testing::TestWithParam<Case> {};

// Every estimate, bandwidth and standard error, and every message with its
// curve, is the same bit for bit on any number of threads; the host's
// callbacks run on the calling thread only.
TEST_P(ThreadedDriver, ResultsAreTheSameBitsOnAnyThreadCount) {
  const Problem p = GetParam().make();
  const Outcome one = call(p, 1);
  ASSERT_FALSE(one.err) << one.err.text;
  ASSERT_FALSE(one.messages.empty());  // the problems all warn of something
  for (const int threads : kThreadCounts) {
    const Outcome many = call(p, threads);
    expect_same(many, one, std::to_string(threads) + " threads");
    EXPECT_FALSE(many.off_thread) << threads << " threads";
  }
}

// A stop raised from another thread after a random delay (up to the time
// an unstopped call takes) ends the call with the interrupt error, or comes
// too late and changes nothing. A stop raised before the call starts always
// ends it. Either way the next unstopped call gives the full results.
TEST_P(ThreadedDriver, StopFromAnotherThreadEndsTheCallOrChangesNothing) {
  const Problem p = GetParam().make();
  const Outcome ref = call(p, 1);
  ASSERT_FALSE(ref.err) << ref.err.text;
  std::mt19937 random(20261225);
  for (const int threads : kThreadCounts) {
    // The full results, also after the previous thread count's stops.
    const auto start = std::chrono::steady_clock::now();
    expect_same(call(p, threads), ref, std::to_string(threads) + " threads");
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::uniform_int_distribution<long> delay(0, span.count());
    for (int trial = 0; trial < 5; ++trial) {
      const std::string where = std::to_string(threads) + " threads, trial " + std::to_string(trial);
      std::atomic<bool> flag{trial == 0};
      const std::chrono::microseconds wait(trial == 0 ? 0 : delay(random));
      std::thread stopper([&flag, wait] {
        std::this_thread::sleep_for(wait);
        flag = true;
      });
      const Outcome o = call(p, threads, [&flag] { return flag.load(); });
      stopper.join();
      EXPECT_FALSE(o.off_thread) << where;
      if (trial == 0 || o.err) {
        ASSERT_TRUE(o.err) << where << ": a stop before the call must end it";
        EXPECT_STREQ(o.err.id, "gmsmooth:interrupted") << where;
      } else {
        expect_same(o, ref, where + ", stop after the end");
      }
    }
  }
  expect_same(call(p, 15), ref, "15 threads, after the stops");
}

INSTANTIATE_TEST_SUITE_P(Problems, ThreadedDriver,
                         testing::Values(Case{"ManyShortCurves", many_short_curves},
                                         Case{"CurvesAtTheirOwnPoints", curves_at_their_own_points},
                                         Case{"FewLongCurves", few_long_curves},
                                         Case{"OneLongCurve", one_long_curve},
                                         Case{"OneLongCurveUnordered", one_long_curve_unordered}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The passes over a long curve's design points (the residual variance and
// the spread of the observations, the functional sums and the order check
// of the smoothed sequence, the counts of distinct points and ties, the
// unevenness of the design, the end zones of a derivative, the
// refinement's residuals) run in blocks of the design that the threads
// share: on designs of several blocks, each row reaching some of them
// where another row does not (ties, an uneven design, a derivative), the
// results and messages are the same bits on any number of threads.
TEST(ThreadedDriver, LongCurvePassesGiveTheSameBitsOnAnyThreadCount) {
  constexpr int kN = 4 * 65536 + 123;
  struct Row {
    const char* name;
    int nue;
    bool random_design;
    bool ties;
  };
  const Row rows[] = {
      {"equispaced, the curve", 0, false, false},
      {"random design, second derivative", 2, true, false},
      {"ties every 7 points, first derivative", 1, true, true},
  };
  for (const Row& row : rows) {
    Problem p;
    p.m = 1;
    p.t = testutil::uniform(kN, 0.0, 1.0 / (kN - 1));
    if (row.random_design) {
      std::mt19937 gen(31);
      std::uniform_real_distribution<double> unif(0.0, 1.0);
      for (double& v : p.t) v = unif(gen);
      std::sort(p.t.begin(), p.t.end());
    }
    if (row.ties) {
      for (int i = 7; i < kN; i += 7) p.t[i] = p.t[i - 1];
    }
    fill(p);
    p.tt = testutil::uniform(400, 0.0, 1.0 / 399);
    p.nue = {static_cast<double>(row.nue)};
    const Outcome one = call(p, 1);
    ASSERT_FALSE(one.err) << row.name << ": " << one.err.text;
    for (const int threads : {2, 3, 7, 15}) {
      expect_same(call(p, threads), one, std::string(row.name) + ", " + std::to_string(threads) + " threads");
    }
  }
}

}  // namespace
