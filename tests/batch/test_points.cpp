// The distinct output points: ascending, without repeats, every finite
// point mapped to its own value, whatever the length and the order, and a
// long sort that asks the host throughout and stops at its first yes. The
// stable order of design points given unsorted, on a pool the same for
// any number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "batch/plan.h"
#include "batch/points.h"
#include "runtime/pool.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Checks pts and where against tt from their definition: pts strictly
// ascending and holding exactly the distinct finite values of tt; each
// finite tt[j] at pts[where[j]] with its own bits, except that a zero maps
// to the zero given first; -1 for the others.
void expect_distinct(const std::vector<double>& tt, const std::vector<double>& pts,
                     const std::vector<int>& where) {
  std::set<double> finite;  // -0 and 0 are one
  for (const double v : tt) {
    if (std::isfinite(v)) finite.insert(v);
  }
  ASSERT_EQ(pts.size(), finite.size());
  for (std::size_t k = 1; k < pts.size(); ++k) ASSERT_LT(pts[k - 1], pts[k]) << k;
  ASSERT_EQ(where.size(), tt.size());
  const auto first_zero = std::find(tt.begin(), tt.end(), 0.0);
  for (std::size_t j = 0; j < tt.size(); ++j) {
    if (!std::isfinite(tt[j])) {
      EXPECT_EQ(where[j], -1) << j;
      continue;
    }
    ASSERT_GE(where[j], 0) << j;
    ASSERT_LT(where[j], static_cast<int>(pts.size())) << j;
    const double want = tt[j] == 0.0 ? *first_zero : tt[j];
    EXPECT_TRUE(same_bits(pts[where[j]], want)) << j;
  }
}

TEST(DistinctPoints, SortedWithoutRepeatsAndEveryPointInItsPlace) {
  // Short lists with the cases that matter, then lists longer than the
  // pieces the sort works in, in random order with many repeats and gaps.
  std::vector<std::vector<double>> cases = {
      {0.5},
      {kNaN, kInf, -kInf},
      {3.0, 1.0, 2.0, 1.0, 3.0, kNaN, 1.0},
      {-0.0, 0.0, 1.0, -0.0},
      {0.0, -0.0, -1.0},
      {2.0, 2.0, 2.0, 2.0},
  };
  std::mt19937 gen(11);
  for (const int ntt : {40000, 100003, 300000}) {
    std::uniform_int_distribution<int> pick(0, ntt / 3);
    // Random values, and descending ones in threes.
    std::vector<double> random(ntt), descending(ntt);
    for (int j = 0; j < ntt; ++j) {
      random[j] = pick(gen) * 0.001 - 20.0;
      descending[j] = ((ntt - j) / 3) * 0.001 - 20.0;
    }
    for (std::vector<double>* tt : {&random, &descending}) {
      for (int j = 0; j < ntt; j += 997) (*tt)[j] = kNaN;
      (*tt)[ntt / 2] = -0.0;
      (*tt)[ntt / 2 + 1] = 0.0;
      cases.push_back(*tt);
    }
  }
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    const std::vector<double>& tt = cases[c];
    std::vector<double> pts = {7.0};  // overwritten
    std::vector<int> where;
    ASSERT_TRUE(distinct_points(tt.data(), static_cast<int>(tt.size()), pts, where, {}));
    expect_distinct(tt, pts, where);
  }
}

// A sort of 2^20 points in random order asks the host all the way: in each
// of its passes over the points (the finite ones, the sorted pieces, five
// rounds of merges, the places) at least once per 2^16 points. Told to stop
// at the k-th check, it returns false at once and asks no more; a check
// that never says stop changes nothing.
TEST(DistinctPoints, LongSortAsksTheHostThroughoutAndStopsAtTheFirstYes) {
  const int ntt = 1 << 20;
  std::vector<double> tt(ntt);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double& v : tt) v = u(gen);
  std::vector<double> plain_pts, pts;
  std::vector<int> plain_where, where;
  ASSERT_TRUE(distinct_points(tt.data(), ntt, plain_pts, plain_where, {}));
  long polls = 0;
  ASSERT_TRUE(distinct_points(tt.data(), ntt, pts, where, [&] {
    ++polls;
    return false;
  }));
  EXPECT_EQ(pts, plain_pts);
  EXPECT_EQ(where, plain_where);
  EXPECT_GE(polls, 8L * (ntt >> 16));
  for (const long k : {1L, polls / 3, polls - 1, polls}) {
    SCOPED_TRACE(k);
    long seen = 0;
    EXPECT_FALSE(distinct_points(tt.data(), ntt, pts, where, [&] { return ++seen >= k; }));
    EXPECT_EQ(seen, k);
  }
}

// The order of design points given unsorted: the indices of the finite
// values (every stride-th element), ascending by value, equal values in the
// order given, checked against a stable sort by the definition. Lists
// longer than one run of the sort have ties across the runs' seams.
TEST(StableOrder, FiniteValuesAscendingWithTiesInTheOrderGiven) {
  struct Case {
    std::vector<double> v;
    std::size_t stride;
  };
  std::vector<Case> cases = {
      {{3.0, 1.0, 2.0, 1.0}, 1},
      {{2.0, kNaN, 1.0, 2.0, kNaN, 1.0}, 1},
      {{0.0, -0.0, -1.0, 0.0}, 1},  // 0 and -0 are equal: kept in their order
      {{kNaN, kNaN, kNaN}, 1},
      // Every second element: a row of a two-row matrix stored by columns.
      {{5.0, -9.0, 4.0, -9.0, 4.0, kNaN, 1.0, -9.0}, 2},
  };
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> pick(0, 500);
  for (const int n : {40000, 200001}) {
    std::vector<double> v(n);
    for (double& x : v) x = pick(gen) * 0.25;
    for (int j = 0; j < n; j += 1001) v[j] = kNaN;
    cases.push_back({v, 1});
  }
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    const Case& k = cases[c];
    const int n = static_cast<int>(k.v.size() / k.stride);
    std::vector<int> want;
    for (int j = 0; j < n; ++j)
      if (std::isfinite(k.v[j * k.stride])) want.push_back(j);
    std::stable_sort(want.begin(), want.end(),
                     [&](int a, int b) { return k.v[a * k.stride] < k.v[b * k.stride]; });
    WorkArray<int> order = {7};  // overwritten
    ASSERT_TRUE(stable_order(k.v.data(), k.stride, n, order, {}));
    EXPECT_EQ(std::vector<int>(order.begin(), order.end()), want);
  }
}

// A long order asks the host throughout and stops at its first yes.
TEST(StableOrder, LongSortStopsAtTheFirstYes) {
  const int n = 1 << 20;
  std::vector<double> v(n);
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double& x : v) x = u(gen);
  WorkArray<int> order;
  long polls = 0;
  ASSERT_TRUE(stable_order(v.data(), 1, n, order, [&] {
    ++polls;
    return false;
  }));
  EXPECT_GE(polls, 7L * (n >> 16));
  for (const long k : {1L, polls / 2, polls}) {
    SCOPED_TRACE(k);
    long seen = 0;
    EXPECT_FALSE(stable_order(v.data(), 1, n, order, [&] { return ++seen >= k; }));
    EXPECT_EQ(seen, k);
  }
}

// Many ties, NaN, 0 and -0, and a length that is no multiple of a run: on a
// pool of any size the order is std::stable_sort's, and the host is asked
// on the calling thread alone, which stops the sort at its first yes.
std::vector<double> shuffled_with_ties(int n) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> pick(0, 3000);
  std::vector<double> v(n);
  for (double& x : v) x = (pick(gen) - 1500) * 0.5;
  for (int j = 0; j < n; j += 977) v[j] = kNaN;
  for (int j = 5; j < n; j += 1013) v[j] = -0.0;
  return v;
}

TEST(StableOrder, OnAPoolTheOrderOfAStableSortForAnyNumberOfWorkers) {
  const int n = 3 * kSortOnPool + 12345;
  const std::vector<double> v = shuffled_with_ties(n);
  std::vector<int> want;
  for (int j = 0; j < n; ++j)
    if (std::isfinite(v[j])) want.push_back(j);
  std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return v[a] < v[b]; });
  for (const int workers : {1, 2, 7}) {
    SCOPED_TRACE(workers);
    Pool pool(workers);
    WorkArray<int> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    long polls = 0;
    ASSERT_TRUE(stable_order(v.data(), 1, n, order, [&] {
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
      ++polls;
      return false;
    }, &pool));
    EXPECT_EQ(std::vector<int>(order.begin(), order.end()), want);
    EXPECT_FALSE(elsewhere);
    // A pool asks every 2 ms besides once per pass, so the count of polls
    // varies with the timing; each of the sort's passes (the count, the
    // gathering, the runs, four merge levels, the copy) asks at its start,
    // so the 1st and 5th polls come in every run, the 5th within the merges.
    EXPECT_GE(polls, 8);
    for (const long k : {1L, 5L}) {
      long seen = 0;
      EXPECT_FALSE(stable_order(v.data(), 1, n, order, [&] { return ++seen >= k; }, &pool));
      EXPECT_EQ(seen, k);
    }
  }
}

// A shuffled shared t with many ties gives the estimates and bandwidth of
// the same observations given sorted (stably), bit for bit, on 1, 2 and 7
// threads.
TEST(StableOrder, ShuffledDesignGivesTheSortedDesignsEstimatesOnAnyThreads) {
  const int n = kSortOnPool + 4321;
  std::vector<double> t = shuffled_with_ties(n);
  for (double& x : t)
    if (!std::isfinite(x)) x = 7.25;
  std::vector<double> y(n);
  for (int j = 0; j < n; ++j) y[j] = std::sin(t[j] * 0.01) + ((j * 7919) % 101 - 50) * 0.002;
  std::vector<int> at(n);
  for (int j = 0; j < n; ++j) at[j] = j;
  std::stable_sort(at.begin(), at.end(), [&](int a, int b) { return t[a] < t[b]; });
  std::vector<double> ts(n), ys(n);
  for (int j = 0; j < n; ++j) ts[j] = t[at[j]], ys[j] = y[at[j]];
  const std::vector<double> x = {-700.0, -123.5, 0.0, 1.0, 333.25, 749.0};
  const auto run = [&](const std::vector<double>& tv, const std::vector<double>& yv, int threads) {
    GmSettings settings;
    settings.threads = threads;
    GmPlan plan(settings);
    std::vector<double> est(x.size() + 1);
    EXPECT_FALSE(plan.set_design(GmDesign::shared({tv.data(), tv.size(), 1})));
    EXPECT_FALSE(plan.set_points({x.data(), x.size(), 1}));
    GmBatch batch{GmMatrixView::row_major(yv.data(), 1, yv.size()), GmBandwidth::automatic(), {}};
    GmOutputs out;
    out.est = {est.data(), static_cast<std::ptrdiff_t>(x.size()), 1};
    out.bw = {est.data() + x.size(), 1};
    EXPECT_FALSE(plan.smooth(batch, out));
    return est;
  };
  const std::vector<double> want = run(ts, ys, 1);
  for (const int threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    const std::vector<double> got = run(t, y, threads);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(double)), 0);
  }
}

}  // namespace
