// The batch engine through the plan: missing values and output points,
// magnitudes beyond the range of squares, the records of each curve, the
// outputs written in place, the stop check, the thread count and kept
// workers, overflow, designs per curve and in any order, curves of too few
// distinct points, and the unreliable ends of a derivative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "batch/plan.h"
#include "plancall.h"
#include "testutil.h"

namespace {

using plancall::Outcome;
using plancall::Request;
using plancall::smooth;

// Sets GMSMOOTH_NUM_THREADS for the life of the object.
struct Threads {
  explicit Threads(const char* k) { setenv("GMSMOOTH_NUM_THREADS", k, 1); }
  ~Threads() { unsetenv("GMSMOOTH_NUM_THREADS"); }
};

TEST(Gateway, MissingValuesAndOutputPoints) {
  const auto t = testutil::uniform(30, 0.0, 1.0 / 29);
  // Two curves, row-interleaved as the host stores a 2 x 30 matrix: a
  // constant 3 with one missing value, and a curve with only two values left.
  std::vector<double> dat(60, NAN);
  for (int i = 0; i < 30; ++i) dat[2 * i] = 3.0;
  dat[2 * 7] = NAN;
  dat[1] = 1.0;
  dat[2 * 29 + 1] = 2.0;
  const std::vector<double> tt = {0.5, NAN, 0.1, 0.5, INFINITY};
  const Outcome out = smooth({&t, 1, &dat, 2, &tt});
  EXPECT_EQ(out.error(), "");
  // A constant curve has no noise and needs no warning for it.
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].curve, 1u);
  EXPECT_EQ(out.messages[0].report.what, Condition::MissingData);
  EXPECT_EQ(out.messages[0].report.value, 3);  // distinct design points needed
  const auto& est = out.data.at(kOutEst);
  const auto& bw = out.data.at(kOutBw);
  ASSERT_EQ(out.dims.at(kOutEst), (std::pair<size_t, size_t>(2, 5)));
  for (int j : {0, 2, 3}) EXPECT_EQ(est[2 * j], 3.0);
  for (int j : {1, 4}) EXPECT_TRUE(std::isnan(est[2 * j]));
  for (int j = 0; j < 5; ++j) EXPECT_TRUE(std::isnan(est[2 * j + 1]));
  EXPECT_TRUE(std::isfinite(bw[0]));
  EXPECT_TRUE(std::isnan(bw[1]));
}

TEST(Gateway, ExtremeMagnitudesAreEstimatedLikeOrdinaryOnes) {
  // Squares of 1e160 or 1e-170 leave the range of double precision; each
  // curve is scaled by a power of two before it is estimated, so a curve
  // times such a factor gives the estimates times the factor and the same
  // bandwidth, with the same warnings: none but that the plug-in ends at
  // its lower bound for both curves (the wiggle is too rough for it).
  const auto t = testutil::uniform(50, 0.0, 1.0 / 49);
  for (const double a : {1e160, -1e-170}) {
    std::vector<double> dat(100);
    for (int i = 0; i < 50; ++i) {
      dat[2 * i] = a * std::sin(7.0 * i);
      dat[2 * i + 1] = std::sin(7.0 * i);
    }
    const std::vector<double> tt = {0.3, 0.6};
    const Outcome out = smooth({&t, 1, &dat, 2, &tt});
    EXPECT_EQ(out.error(), "");
    ASSERT_EQ(out.messages.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
      EXPECT_EQ(out.messages[r].report.what, Condition::BandwidthAtBound);
      EXPECT_EQ(out.messages[r].curve, r);
    }
    const auto& est = out.data.at(kOutEst);
    const auto& bw = out.data.at(kOutBw);
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(est[2 * j] / a, est[2 * j + 1], 1e-13);
    EXPECT_NEAR(bw[0], bw[1], 1e-13 * bw[1]);
  }
}

// The records: one per curve; a curve without enough data keeps the empty
// record; the bandwidth is bw's value bit for bit, the variance in the
// units of y squared; the rows do not depend on how the curves share the
// threads.
TEST(Gateway, InfoRecordsOneRowPerCurve) {
  // Enough work that four threads take the curves side by side.
  const int n = 1000;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  const int m = 4;
  std::vector<double> dat(m * n);
  for (int i = 0; i < n; ++i) {
    const double y = std::sin(4.0 * t[i]) + 0.1 * std::cos(77.0 * i);
    dat[0 + m * i] = y;
    dat[1 + m * i] = 1024.0 * y;  // the variance 2^20 times curve 1's
    dat[2 + m * i] = i < 2 ? y : NAN;
    dat[3 + m * i] = (i == 5) ? NAN : y;
  }
  const std::vector<double> tt = {0.25, 0.5}, bin = {0.0, 0.0, 0.2, 1e-9};
  std::vector<GmCurveInfo> first;
  for (const int threads : {1, 4}) {
    Request q{&t, 1, &dat, m, &tt, 0, bin};
    q.se = q.info = true;
    q.threads = threads;
    const Outcome out = smooth(q);
    ASSERT_FALSE(out.err) << out.err.text;
    const std::vector<GmCurveInfo>& info = out.info;
    ASSERT_EQ(info.size(), static_cast<std::size_t>(m));
    for (int r : {0, 1, 3}) {
      EXPECT_EQ(std::memcmp(&info[r].bandwidth, &out.data.at(kOutBw)[r], sizeof(double)), 0) << r;
      // The default for the curve is 'auto': order 4 on this long smooth
      // curve where the plug-in chooses, order 2 with a given bandwidth.
      EXPECT_EQ(info[r].korder, r == 3 ? 2.0 : 4.0) << r;
    }
    EXPECT_GT(info[0].variance, 0.0);
    EXPECT_TRUE(info[0].chosen && info[1].chosen && !info[3].chosen);
    EXPECT_EQ(info[0].nobs, n);
    EXPECT_EQ(info[3].nobs, n - 1);
    EXPECT_EQ(info[3].bound, Bound::Lower);
    EXPECT_EQ(info[1].variance, 1048576.0 * info[0].variance);
    EXPECT_EQ(info[1].bandwidth, info[0].bandwidth);
    // Fewer than 3 usable observations: the empty record.
    EXPECT_TRUE(std::isnan(info[2].bandwidth) && std::isnan(info[2].variance) && std::isnan(info[2].korder) &&
                std::isnan(info[2].nobs) && std::isnan(info[2].dof));
    EXPECT_TRUE(!info[2].chosen && !info[2].refined && info[2].bound == Bound::None);
    if (first.empty()) {
      first = info;
      continue;
    }
    for (int r = 0; r < m; ++r) {
      EXPECT_EQ(std::memcmp(&first[r].variance, &info[r].variance, sizeof(double)), 0) << r;
      EXPECT_EQ(std::memcmp(&first[r].bandwidth, &info[r].bandwidth, sizeof(double)), 0) << r;
      EXPECT_EQ(first[r].refined, info[r].refined) << r;
    }
  }
}

// One curve with ascending output points has its estimates and standard
// errors written straight into the outputs; they must be those of the same
// points in another order with a repeat, and of the curve given twice.
TEST(Gateway, OneCurveWithAscendingPointsGivesTheResultsOfAnyOtherCall) {
  const int n = 3000;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  std::vector<double> y(n), twice(2 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    y[i] = std::sin(6.0 * t[i]) + 0.1 * std::sin(977.0 * i);
    twice[2 * i] = twice[2 * i + 1] = y[i];
  }
  y[10] = twice[20] = twice[21] = NAN;  // a missing value
  const std::vector<double> asc = {-0.05, 0.1, 0.3, 0.6, 0.99, 1.02};
  const std::vector<double> mixed = {0.6, -0.05, 1.02, 0.3, 0.1, 0.6, 0.99};
  const std::vector<int> from = {3, 0, 5, 2, 1, 3, 4};  // mixed[j] = asc[from[j]]
  for (int nue : {0, 2}) {
    const auto call = [nue](const std::vector<double>& t, const std::vector<double>& y, std::size_t m,
                            const std::vector<double>& x) {
      Request q{&t, 1, &y, m, &x, nue};
      q.se = true;
      return smooth(q);
    };
    const Outcome direct = call(t, y, 1, asc);
    const Outcome reordered = call(t, y, 1, mixed);
    const Outcome repeated = call(t, twice, 2, asc);
    ASSERT_EQ(direct.error(), "");
    ASSERT_EQ(reordered.error(), "");
    ASSERT_EQ(repeated.error(), "");
    for (int out : {kOutEst, kOutSe}) {
      for (size_t j = 0; j < from.size(); ++j) {
        EXPECT_EQ(reordered.data.at(out)[j], direct.data.at(out)[from[j]]) << nue << " " << out << " " << j;
      }
      for (size_t j = 0; j < asc.size(); ++j) {
        EXPECT_EQ(repeated.data.at(out)[2 * j], direct.data.at(out)[j]) << nue << " " << out << " " << j;
        EXPECT_EQ(repeated.data.at(out)[2 * j + 1], direct.data.at(out)[j]) << nue << " " << out << " " << j;
      }
    }
    EXPECT_EQ(reordered.data.at(kOutBw), direct.data.at(kOutBw));
    EXPECT_EQ(repeated.data.at(kOutBw)[0], direct.data.at(kOutBw)[0]);
  }
}

// The host's interrupt check is polled between curves and between chunks of
// every pass; the first time it says stop, the call ends with its error and
// polls no more (on one thread). A check that never says stop changes no
// result. On several threads a stop ends the call too.
TEST(Gateway, StopEndsTheCallAtTheFirstPollThatSaysSo) {
  const int n = 9000;  // more output points than one chunk of a pass
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  std::vector<double> dat(2 * n);
  for (int i = 0; i < n; ++i) {
    dat[2 * i] = std::sin(6.0 * t[i]) + 0.1 * std::sin(977.0 * i);
    dat[2 * i + 1] = std::cos(5.0 * t[i]) + 0.1 * std::sin(613.0 * i);
  }
  // With info (and standard errors), the passes of the bandwidth's spread
  // are polled too: the stop is tried at polls in their stretch, the last
  // ones of the call.
  for (const bool info : {false, true}) {
    SCOPED_TRACE(info ? "with info" : "estimates and bandwidths");
    const auto call = [&](const GmStop& stop) {
      Request q{&t, 1, &dat, 2, &t};
      q.se = q.info = info;
      q.threads = 1;
      q.stop = stop;
      return smooth(q);
    };
    const Outcome plain = call({});
    ASSERT_FALSE(plain.err);
    int polls = 0;
    const Outcome counted = call([&] {
      ++polls;
      return false;
    });
    EXPECT_FALSE(counted.err);
    EXPECT_EQ(counted.data, plain.data);
    ASSERT_GT(polls, 2 * 20);  // at least every curve, pass and chunk
    for (const int after : {0, 1, polls / 2, polls - 3, polls - 1}) {
      SCOPED_TRACE(after);
      int seen = 0;
      const GmError err = call([&] { return ++seen > after; }).err;
      ASSERT_TRUE(err);
      EXPECT_STREQ(err.id, "gmsmooth:interrupted");
      EXPECT_EQ(seen, after + 1);
    }
  }
  Request q{&t, 1, &dat, 2, &t};
  q.threads = 4;
  q.stop = [] { return true; };
  const GmError err = smooth(q).err;
  ASSERT_TRUE(err);
  EXPECT_STREQ(err.id, "gmsmooth:interrupted");
}

// Many short curves, which run side by side on the threads.
struct ShortCurves {
  static constexpr int m = 40, n = 300;
  std::vector<double> t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  std::vector<double> dat = std::vector<double>(static_cast<size_t>(m) * n);
  std::vector<double> tt = {0.2, 0.5, 0.8};
  ShortCurves() {
    for (int i = 0; i < n; ++i) {
      for (int r = 0; r < m; ++r) dat[r + static_cast<size_t>(i) * m] = std::sin(5.0 * t[i] + r) + 0.1 * std::sin(977.0 * i + r);
    }
  }
  // The plan's threads: 0 takes GMSMOOTH_NUM_THREADS.
  Outcome run(int threads = 0, const GmStop& stop = {}, GmWorkers* workers = nullptr) const {
    Request q{&t, 1, &dat, m, &tt};
    q.threads = threads;
    q.stop = stop;
    q.workers = workers;
    return smooth(q);
  }
};

// GMSMOOTH_NUM_THREADS that is not a positive whole number is reported
// once per call, as a condition of the call with the hardware threads it
// runs on instead, and the call runs as with the default; blanks around a
// number are allowed, and a count beyond the hardware threads runs on the
// hardware threads.
TEST(Gateway, ThreadCountSetting) {
  ShortCurves c;
  const Outcome plain = c.run();
  ASSERT_EQ(plain.error(), "");
  ASSERT_TRUE(plain.messages.empty());
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const struct {
    const char* value;
    bool bad;
  } cases[] = {{"abc", true}, {"-1", true},   {"4x", true}, {"2.5", true}, {"0x10", true}, {"", true},
               {"0", true},   {"+3", true},   {"1", false}, {" 4 ", false}, {"3", false},
               {"99999999999999999999", false}, {"1024", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    Threads th(k.value);
    int most = 0;
    const Outcome out = c.run(0, [&] {
      most = std::max(most, testutil::threads_alive());
      return false;
    });
    ASSERT_FALSE(out.err);
    EXPECT_EQ(out.data, plain.data);
    ASSERT_EQ(out.messages.size(), k.bad ? 1u : 0u);
    if (k.bad) {
      EXPECT_EQ(out.messages[0].report.what, Condition::NumThreads);
      EXPECT_EQ(out.messages[0].report.value, static_cast<int>(hardware));
      EXPECT_EQ(out.messages[0].curve, 0u);
    }
    // This process's threads during the call: the test's own and the pool's.
    EXPECT_LE(most, static_cast<int>(hardware) + 1);
  }
}

// Workers kept by the caller serve every call: after the first, no call
// starts or ends a thread, and the results are those of a call with its own.
TEST(Gateway, KeptWorkersServeEveryCall) {
  ShortCurves c;
  const Outcome own = c.run(4);
  ASSERT_EQ(own.error(), "");
  const int before = testutil::threads_alive();
  GmWorkers workers;
  ASSERT_FALSE(c.run(4, {}, &workers).err);
  const int kept = testutil::threads_alive();
  EXPECT_EQ(kept, before + 3);
  for (int k = 0; k < 20; ++k) {
    int most = 0;
    const Outcome out = c.run(4, [&] {
      most = std::max(most, testutil::threads_alive());
      return false;
    }, &workers);
    ASSERT_FALSE(out.err);
    EXPECT_EQ(out.data, own.data);
    EXPECT_EQ(most, kept);
  }
  EXPECT_EQ(testutil::threads_alive(), kept);
}

// An estimate or standard error that leaves the range of double precision
// although the data are finite is reported for its curve, here a second
// derivative on a design of width 1e-300 (about -4e601); the same curve on
// a design of ordinary width is not.
TEST(Gateway, OverflowIsReportedForItsCurve) {
  const int n = 200;
  std::vector<double> t(n), dat(2 * n);
  for (int i = 0; i < n; ++i) {
    t[i] = i / (n - 1.0);
    dat[2 * i] = dat[2 * i + 1] = std::sin(2.0 * M_PI * t[i]);
  }
  for (const double width : {1.0, 1e-300}) {
    SCOPED_TRACE(width);
    std::vector<double> tw(n);
    for (int i = 0; i < n; ++i) tw[i] = t[i] * width;
    std::vector<double> d = dat;
    for (int i = 0; i < n; ++i) d[2 * i] *= 1e-300;  // curve 1 small enough to stay in range
    const std::vector<double> tt = {0.25 * width};
    Request q{&tw, 1, &d, 2, &tt, 2, {0.2 * width}};
    q.se = true;
    const Outcome out = smooth(q);
    ASSERT_EQ(out.error(), "");
    const double small = out.data.at(kOutEst)[0], big = out.data.at(kOutEst)[1];
    EXPECT_TRUE(std::isfinite(small));
    if (width == 1.0) {
      EXPECT_TRUE(std::isfinite(big));
      EXPECT_TRUE(out.messages.empty());
    } else {
      EXPECT_TRUE(std::isinf(big) || std::isinf(out.data.at(kOutSe)[1]));
      ASSERT_EQ(out.messages.size(), 1u);
      EXPECT_EQ(out.messages[0].curve, 1u);
      EXPECT_EQ(out.messages[0].report.what, Condition::Overflow);
    }
  }
}

// A long curve asks the host throughout, and only on the calling thread,
// also while worker threads sum the chunks of its passes. Its standard
// errors at 400 points with a wide given bandwidth are one chunk, whose
// windows at the two ends alone sum 2 * 0.6 n cells: on one thread they add
// a check per 2^16 of those cells at least. A stop at any check ends the
// call as interrupted, also one in the sort of output points in random
// order, and one in the sort of design points given in random order.
TEST(Gateway, LongCurveAsksTheHostThroughoutOnTheCallingThreadOnly) {
  const int n = 1 << 19;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(6.0 * t[i]) + 0.1 * std::sin(977.0 * i);
  std::vector<double> few, shuffled = t;
  for (int j = 0; j < 400; ++j) few.push_back(j / 399.0);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(8));
  std::vector<double> yshuffled = y;
  std::shuffle(yshuffled.begin(), yshuffled.end(), std::mt19937(8));  // the same order
  struct Case {
    const char* name;
    const std::vector<double>& t;
    const std::vector<double>& y;
    const std::vector<double>& tt;
    bool wide;  // the given bandwidth 0.3, else the plug-in's
  };
  for (const Case c : {Case{"400 points, wide bandwidth", t, y, few, true},
                       Case{"every point, shuffled", t, y, shuffled, false},
                       Case{"design shuffled", shuffled, yshuffled, few, false}}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      const std::thread::id caller = std::this_thread::get_id();
      bool foreign = false;
      const auto call = [&](bool se, const GmStop& stop) {
        Request q{&c.t, 1, &c.y, 1, &c.tt, 2};
        if (c.wide) q.bandwidth = {0.3};
        q.se = se;
        q.threads = threads;
        q.stop = [&foreign, &caller, stop] {
          foreign = foreign || std::this_thread::get_id() != caller;
          return stop();
        };
        return smooth(q).err;
      };
      long polls[2] = {};
      for (const bool se : {false, true}) {
        EXPECT_FALSE(call(se, [&] {
          ++polls[se];
          return false;
        }));
      }
      EXPECT_FALSE(foreign);
      if (threads == 1 && c.wide) {
        EXPECT_GE(polls[1] - polls[0], 2 * 0.6 * n / 65536);
      }
      for (const long stop_at : {1L, polls[1] / 2}) {
        long seen = 0;
        const GmError err = call(true, [&] { return ++seen >= stop_at; });
        EXPECT_FALSE(foreign);
        if (threads == 1) {
          ASSERT_TRUE(err);
          EXPECT_STREQ(err.id, "gmsmooth:interrupted");
          EXPECT_EQ(seen, stop_at);  // and asked no more
        } else if (seen >= stop_at) {
          // On several threads the calling thread asks at most every 2 ms,
          // so a call may end before the count is reached; once the check
          // has said stop, the call is interrupted.
          ASSERT_TRUE(err);
          EXPECT_STREQ(err.id, "gmsmooth:interrupted");
        } else {
          EXPECT_FALSE(err);
        }
      }
    }
  }
}

// Designs per curve, and designs in any order.

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// One call's inputs: t of trows rows (1: a vector) and n columns, dat of m
// rows.
struct Design {
  std::vector<double> t, dat;
  std::size_t trows = 1, m = 1;
  int n = 0;
  double t_at(std::size_t r, int i) const { return t[(trows == 1 ? 0 : r) + i * trows]; }
  double& dat_at(std::size_t r, int i) { return dat[r + i * m]; }
  // Curve r alone: its row of t (with its NaN) and of dat.
  Design row(std::size_t r) const {
    Design d;
    d.n = n;
    for (int i = 0; i < n; ++i) {
      d.t.push_back(t_at(r, i));
      d.dat.push_back(dat[r + i * m]);
    }
    return d;
  }
};

struct Got {
  std::string error;
  Outcome out;
};

// The estimates, bandwidths and standard errors of the nue-th derivative
// at tt, with the bandwidths bin (none: the plug-in's).
Got call_design(const Design& d, const std::vector<double>& tt, double nue, const std::vector<double>& bin) {
  Request q{&d.t, d.trows, &d.dat, d.m, &tt, static_cast<int>(nue), bin};
  q.se = true;
  Got g;
  g.out = smooth(q);
  g.error = g.out.error();
  return g;
}

// Row r of an m-row output.
std::vector<double> row_of(const std::vector<double>& v, std::size_t m, std::size_t r) {
  std::vector<double> out;
  for (std::size_t k = r; k < v.size(); k += m) out.push_back(v[k]);
  return out;
}

std::vector<Condition> conditions_of(const Outcome& o, std::size_t curve) {
  std::vector<Condition> c;
  for (const GmMessage& m : o.messages)
    if (m.curve == curve) c.push_back(m.report.what);
  return c;
}

// Curves measured at their own points: ages on [0, 1] with a missing
// observation (NaN in t and dat) and one with its point kept (NaN in dat
// only); calendar years in no order, missing at both ends; a tiny range
// with ties; a curve with two observations left (no estimate). 1200 points
// a curve make the curves run side by side on several threads.
Design per_curve_designs() {
  Design d;
  d.m = d.trows = 4;
  d.n = 1200;
  d.t.resize(d.m * d.n);
  d.dat.resize(d.m * d.n);
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> years(d.n);
  for (int i = 0; i < d.n; ++i) years[i] = 1990.0 + 20.0 * i / (d.n - 1);
  std::shuffle(years.begin(), years.end(), gen);
  for (int i = 0; i < d.n; ++i) {
    const double rows[4] = {i / (d.n - 1.0), years[i], 1e-3 * ((i / 3) * 3) / d.n, i / (d.n - 1.0)};
    for (std::size_t r = 0; r < d.m; ++r) {
      d.t[r + i * d.m] = rows[r];
      const double s = r == 1 ? (rows[r] - 1990.0) / 20.0 : r == 2 ? rows[r] * 1e3 : rows[r];
      d.dat_at(r, i) = std::sin(5.0 * s + r) + 0.2 * (u(gen) - 0.5);
    }
  }
  d.t[0 + 7 * d.m] = NAN;
  d.dat_at(0, 7) = NAN;
  d.dat_at(0, 8) = NAN;
  for (const int i : {0, d.n - 1}) {
    d.t[1 + i * d.m] = NAN;
    d.dat_at(1, i) = NAN;
  }
  for (int i = 2; i < d.n; ++i) d.dat_at(3, i) = NAN;
  return d;
}

// Each curve of a matrix t gets, bit for bit, the estimates, bandwidth,
// standard errors and warnings of a call of its own with its row of t: with
// chosen and given bandwidths, and with no finite output point (the
// bandwidth still chosen on the curve's own design).
TEST(Designs, MatrixTGivesEachCurveTheResultOfItsOwnCall) {
  const Design d = per_curve_designs();
  const std::vector<double> points = {0.3, 1995.5, 2e-4, 0.9, 2008.0, 7e-4};
  const std::vector<double> none = {NAN, INFINITY};
  const std::vector<double> given = {0.1, 3.0, 0.0, 0.2};
  for (const double nue : {0.0, 1.0, 2.0}) {
    for (const bool with_bin : {false, true}) {
      for (const std::vector<double>* tt : {&points, &none}) {
        SCOPED_TRACE("nue " + std::to_string(nue) + (with_bin ? ", given" : ", chosen") +
                     (tt == &none ? ", no finite point" : ""));
        const Got all = call_design(d, *tt, nue, with_bin ? given : std::vector<double>{});
        ASSERT_EQ(all.error, "");
        for (std::size_t r = 0; r < d.m; ++r) {
          SCOPED_TRACE("curve " + std::to_string(r + 1));
          const Got one = call_design(d.row(r), *tt, nue, with_bin ? std::vector<double>{given[r]} : std::vector<double>{});
          ASSERT_EQ(one.error, "");
          for (const int k : {kOutEst, kOutBw, kOutSe})
            EXPECT_TRUE(same_bits(row_of(all.out.data.at(k), d.m, r), one.out.data.at(k))) << "output " << k;
          EXPECT_EQ(conditions_of(all.out, r), conditions_of(one.out, 0));
        }
        EXPECT_TRUE(std::isnan(all.out.data.at(kOutBw)[3]));
      }
    }
  }
}

// A shared t of the design points pts, each repeated `ties` times, and one
// curve on it: 1 + 2t with a deterministic wiggle (not noise-free).
Design tied_line(const std::vector<double>& pts, int ties) {
  Design d;
  for (const double p : pts) {
    for (int k = 0; k < ties; ++k) {
      d.t.push_back(p);
      d.dat.push_back(1.0 + 2.0 * p + 0.05 * std::sin(37.0 * d.n));
      ++d.n;
    }
  }
  return d;
}

// The distinct design points each estimate needs, worked out from the
// kernels (order nue + 2, reproducing polynomials of degree nue + 1: that
// many coefficients) and the plug-in's pilot (the (nue + 2)-th derivative,
// which nue + 2 points leave open), never fewer than 3.
int need_of(int nue, bool given) { return given ? std::max(3, nue + 2) : nue + 3; }

// The curve's row of est and se and its bandwidth are NaN, and it reports
// missing data with the number of distinct points it needs.
void expect_refused(const Got& g, std::size_t m, std::size_t r, int need) {
  for (const int k : {kOutEst, kOutSe}) {
    for (const double v : row_of(g.out.data.at(k), m, r)) EXPECT_TRUE(std::isnan(v)) << "output " << k;
  }
  EXPECT_TRUE(std::isnan(g.out.data.at(kOutBw)[r]));
  int said = 0;
  for (const GmMessage& msg : g.out.messages) {
    if (msg.curve != r || msg.report.what != Condition::MissingData) continue;
    ++said;
    EXPECT_EQ(msg.report.value, need);
  }
  EXPECT_EQ(said, 1);
}

void expect_estimated(const Got& g, std::size_t m, std::size_t r) {
  for (const int k : {kOutEst, kOutSe}) {
    for (const double v : row_of(g.out.data.at(k), m, r)) EXPECT_TRUE(std::isfinite(v)) << "output " << k;
  }
  EXPECT_TRUE(std::isfinite(g.out.data.at(kOutBw)[r]));
  for (const Condition c : conditions_of(g.out, r)) EXPECT_NE(c, Condition::MissingData);
}

// Fewer distinct design points among a curve's usable observations than
// its estimate needs: NaN estimates, standard errors and bandwidth with the
// missingData warning, however many observations there are; one point more
// and the curve is estimated. The needs: 3, 4, 5 for nue 0, 1, 2 with a
// chosen bandwidth, 3, 3, 4 with a given one.
TEST(Designs, TooFewDistinctPointsGiveNaNAndMissingData) {
  const std::vector<double> tt = {0.0, 0.3, 0.5, 1.0};
  for (int nue = 0; nue <= 2; ++nue) {
    for (const bool given : {false, true}) {
      const int need = need_of(nue, given);
      const std::vector<double> bin = given ? std::vector<double>{0.3} : std::vector<double>{};
      for (const int distinct : {need - 1, need}) {
        SCOPED_TRACE("nue " + std::to_string(nue) + (given ? ", given" : ", chosen") + ", " +
                     std::to_string(distinct) + " distinct points");
        std::vector<double> pts;
        for (int i = 0; i < distinct; ++i) pts.push_back(i / (distinct - 1.0));
        const Got g = call_design(tied_line(pts, 20), tt, nue, bin);
        ASSERT_EQ(g.error, "");
        if (distinct < need) {
          expect_refused(g, 1, 0, need);
        } else {
          expect_estimated(g, 1, 0);
        }
      }
    }
  }
  struct Case {
    const char* what;
    Design d;
    int nue;
    int need;
  };
  Design nan_end = tied_line({0.0, 1.0 / 3, 2.0 / 3, 1.0}, 3);
  for (int i = 9; i < 12; ++i) nan_end.dat[i] = NAN;
  // Distinct as given, but 1e20 away from the others they round to one
  // point in the curve's frame (relative to its first point): the
  // estimator sees two.
  Design far;
  far.t = {-1e20, 1.0, 2.0, 3.0, 4.0, 5.0};
  far.dat = {1.0, 2.0, 1.5, 3.0, 2.5, 2.0};
  far.n = 6;
  const Case cases[] = {
      {"two points of 50 ties, curve", tied_line({0.0, 1.0}, 50), 0, 3},
      {"two points of 50 ties, slope", tied_line({0.0, 1.0}, 50), 1, 4},
      {"two points of 50 ties, second derivative", tied_line({0.0, 1.0}, 50), 2, 5},
      {"three observations at two points", {{0.0, 0.0, 1.0}, {1.0, 2.0, 3.0}, 1, 1, 3}, 1, 4},
      {"NaN at the fourth of four points", nan_end, 1, 4},
      {"points merged in the frame", far, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Got g = call_design(c.d, tt, c.nue, {});
    ASSERT_EQ(g.error, "");
    expect_refused(g, 1, 0, c.need);
  }
  // Without the NaN the four points are enough.
  expect_estimated(call_design(tied_line({0.0, 1.0 / 3, 2.0 / 3, 1.0}, 3), tt, 1, {}), 1, 0);
}

// A curve of a batch with too few distinct points leaves the others as
// they are: each gets, bit for bit, the results and warnings of a call of
// its own; with a shared t (the curve's NaNs leave it two distinct points)
// and with one t per curve (its row holds two distinct values).
TEST(Designs, ACurveWithTooFewDistinctPointsLeavesTheOthersAlone) {
  const int n = 60;
  Design shared;
  shared.m = 3;
  shared.n = n;
  for (int i = 0; i < n; ++i) {
    shared.t.push_back((i / 2) / (n / 2 - 1.0));  // 30 points, each twice
    for (std::size_t r = 0; r < shared.m; ++r) {
      const bool lost = r == 1 && i > 1 && i < n - 2;  // left: two at 0, two at 1
      shared.dat.push_back(lost ? NAN : std::sin(3.0 * i / n + r) + 0.1 * std::cos(41.0 * i + r));
    }
  }
  // The same curves, each on its own row of t: the second at two points.
  Design rows = shared;
  rows.trows = 3;
  rows.t.clear();
  for (int i = 0; i < n; ++i) {
    for (std::size_t r = 0; r < rows.m; ++r) {
      rows.t.push_back(r == 1 ? (i < n / 2 ? 0.0 : 1.0) : i / (n - 1.0));
      if (r == 1) rows.dat[r + i * rows.m] = std::sin(3.0 * i / n + r);
    }
  }
  const std::vector<double> tt = {0.1, 0.5, 0.9};
  for (const Design* d : {&shared, &rows}) {
    for (int nue = 0; nue <= 2; ++nue) {
      SCOPED_TRACE(std::string(d == &shared ? "shared t" : "t per curve") + ", nue " + std::to_string(nue));
      const Got all = call_design(*d, tt, nue, {});
      ASSERT_EQ(all.error, "");
      expect_refused(all, d->m, 1, nue + 3);
      for (const std::size_t r : {std::size_t{0}, std::size_t{2}}) {
        const Got one = call_design(d->row(r), tt, nue, {});
        for (const int k : {kOutEst, kOutBw, kOutSe})
          EXPECT_TRUE(same_bits(row_of(all.out.data.at(k), d->m, r), one.out.data.at(k))) << "output " << k;
        EXPECT_EQ(conditions_of(all.out, r), conditions_of(one.out, 0));
      }
    }
  }
}

// The columns of d reordered, row by row of t, so that each row's finite
// points are ascending with equal ones in their order, NaN last: a stable
// sort by the definition.
Design sorted_copy(const Design& d) {
  Design s = d;
  for (std::size_t tr = 0; tr < d.trows; ++tr) {
    std::vector<int> idx(d.n);
    std::iota(idx.begin(), idx.end(), 0);
    const auto key = [&](int i) { return d.t[tr + i * d.trows]; };
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
      return !std::isnan(key(a)) && (std::isnan(key(b)) || key(a) < key(b));
    });
    for (int k = 0; k < d.n; ++k) {
      s.t[tr + k * d.trows] = key(idx[k]);
      for (std::size_t r = 0; r < d.m; ++r) {
        if (d.trows == 1 || r == tr) s.dat[r + k * d.m] = d.dat[r + idx[k] * d.m];
      }
    }
  }
  return s;
}

// Columns of d (of t and dat alike) in the order perm; for a matrix t, row
// tr of t with row tr of dat.
Design permuted(const Design& d, const std::vector<int>& perm, std::size_t tr) {
  Design p = d;
  for (int k = 0; k < d.n; ++k) {
    p.t[tr + k * d.trows] = d.t[tr + perm[k] * d.trows];
    for (std::size_t r = 0; r < d.m; ++r) {
      if (d.trows == 1 || r == tr) p.dat[r + k * d.m] = d.dat[r + perm[k] * d.m];
    }
  }
  return p;
}

// A t in any order is sorted together with the columns of dat: the call
// gives the bits of the call with the columns sorted by t, equal points
// kept in the order given. A vector t shuffled, reversed and shuffled with
// ties (two curves with missing values, one column missing in both, NaN in
// t there), and a matrix t whose rows are shuffled each its own way.
TEST(Designs, UnsortedTGivesTheResultOfTheSortedCall) {
  const int n = 300;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Design base;
  base.n = n;
  base.m = 2;
  for (int i = 0; i < n; ++i) {
    base.t.push_back(i / (n - 1.0));
    for (std::size_t r = 0; r < 2; ++r) base.dat.push_back(std::sin(4.0 * i / n + r) + 0.2 * (u(gen) - 0.5));
  }
  base.dat_at(0, 11) = base.dat_at(1, 200) = NAN;
  base.dat_at(0, 40) = base.dat_at(1, 40) = base.t[40] = NAN;
  Design ties = base;
  for (int i = 0; i < n; ++i) ties.t[i] = std::floor(ties.t[i] * 40.0) / 40.0;
  ties.t[40] = NAN;
  Design matrix = per_curve_designs();

  std::vector<int> shuffle(n), reverse(n);
  std::iota(shuffle.begin(), shuffle.end(), 0);
  std::iota(reverse.rbegin(), reverse.rend(), 0);
  std::shuffle(shuffle.begin(), shuffle.end(), gen);
  Design shuffled_rows = matrix;
  for (std::size_t tr = 0; tr < matrix.trows; ++tr) {
    std::vector<int> perm(matrix.n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), gen);
    shuffled_rows = permuted(shuffled_rows, perm, tr);
  }
  const struct {
    const char* name;
    Design given;
  } cases[] = {{"vector t shuffled", permuted(base, shuffle, 0)},
               {"vector t reversed", permuted(base, reverse, 0)},
               {"vector t with ties shuffled", permuted(ties, shuffle, 0)},
               {"matrix t, rows shuffled", shuffled_rows}};
  const std::vector<double> tt = {0.5, 0.1, 0.95, 1995.0, 3e-4};
  for (const auto& c : cases) {
    const Design sorted = sorted_copy(c.given);
    for (const double nue : {0.0, 1.0, 2.0}) {
      SCOPED_TRACE(std::string(c.name) + ", nue " + std::to_string(nue));
      const Got want = call_design(sorted, tt, nue, {});
      const Got got = call_design(c.given, tt, nue, {});
      ASSERT_EQ(want.error, "");
      ASSERT_EQ(got.error, "");
      for (const int k : {kOutEst, kOutBw, kOutSe})
        EXPECT_TRUE(same_bits(got.out.data.at(k), want.out.data.at(k))) << "output " << k;
      for (std::size_t r = 0; r < c.given.m; ++r) EXPECT_EQ(conditions_of(got.out, r), conditions_of(want.out, r));
    }
  }
}

// Unreliable ends of a derivative: the window of 2 h kept at each end of
// the sequence, [s(0), s(0) + 2 h] on the left, holds fewer than korder + 2
// distinct design points or more than half of them. The zone is the part
// of the boundary region inside the data: s(0) + h - t(1) wide.
struct EndCase {
  const char* what;
  std::vector<double> t;
  int nue;
  double h;
  std::vector<double> tt;
  double left, right;  // the zones' widths, worked out by hand
  int sides;           // the warning's sides, 0 for none
};

TEST(Gateway, UnreliableEndsOfADerivativeAreReportedWithTheirZones) {
  std::vector<double> grid(20);
  std::iota(grid.begin(), grid.end(), 0.0);  // 0..19: s(0) = -0.5, s(n) = 19.5
  const std::vector<double> ages = {3, 5, 10, 15, 20, 25};  // s(0) = 2, s(n) = 27.5
  const std::vector<EndCase> cases = {
      // [2, 14] holds 3 of 6 ages (< 5) and [15.5, 27.5] 2: zones 2 + 6 - 3 and 25 - (27.5 - 6).
      {"six ages, nue 1", ages, 1, 6.0, {3, 14, 25}, 5.0, 3.5, 3},
      // [2, 22] holds 5 of 6 ages (more than half): the same zones' rule, wider.
      {"six ages, wide", ages, 1, 10.0, {14}, 9.0, 7.5, 0},
      // [-0.5, 3.5] holds 4 points (< 5) on each side.
      {"h 2, points at both ends", grid, 1, 2.0, {0.5, 10, 18}, 1.5, 1.5, 3},
      {"h 2, a point on the left", grid, 1, 2.0, {1.4, 10}, 1.5, 1.5, 1},
      {"h 2, a point on the right", grid, 1, 2.0, {17.6}, 1.5, 1.5, 2},
      {"h 2, points inside", grid, 1, 2.0, {1.5, 10, 17.5}, 1.5, 1.5, 0},
      // 6 points (korder + 2 = 5 <= 6 <= 10): reliable; for nue 2 6 is the least.
      {"h 3", grid, 1, 3.0, {0, 19}, 0.0, 0.0, 0},
      {"h 3, nue 2", grid, 2, 3.0, {0, 19}, 0.0, 0.0, 0},
      {"h 2.5, nue 2", grid, 2, 2.5, {0}, 2.0, 2.0, 1},
      // [-0.5, 9.5] holds 10 of 20 points, half: reliable; [-0.5, 10.5] 11.
      {"h 5", grid, 1, 5.0, {0, 19}, 0.0, 0.0, 0},
      {"h 5.5", grid, 1, 5.5, {0, 19}, 5.0, 5.0, 3},
      // The curve itself is never reported.
      {"nue 0", ages, 0, 6.0, {3, 25}, 0.0, 0.0, 0},
  };
  for (const EndCase& c : cases) {
    const int n = static_cast<int>(c.t.size());
    std::vector<double> y(c.t.size());
    for (int i = 0; i < n; ++i) y[i] = std::sqrt(c.t[i]) + 0.01 * std::cos(7.0 * i);
    Request q{&c.t, 1, &y, 1, &c.tt, c.nue, {c.h}};
    q.se = q.info = true;
    const Outcome out = smooth(q);
    ASSERT_FALSE(out.err) << c.what << ": " << out.err.text;
    const std::vector<GmCurveInfo>& info = out.info;
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].bandwidth, c.h) << c.what;
    EXPECT_NEAR(info[0].unreliable_left, c.left, 1e-12) << c.what;
    EXPECT_NEAR(info[0].unreliable_right, c.right, 1e-12) << c.what;
    int sides = 0;
    for (const GmMessage& m : out.messages)
      if (m.report.what == Condition::UnreliableEnd) sides = m.report.value;
    EXPECT_EQ(sides, c.sides) << c.what;
  }
}

// With the plug-in bandwidth: a 6-point curve's derivative always has an
// unreliable end (no window holds 5 of 6 points and at most 3), a long
// smooth curve's never.
TEST(Gateway, UnreliableEndsWithThePluginBandwidth) {
  for (const int nue : {1, 2}) {
    const std::vector<double> t = {3, 5, 10, 15, 20, 25}, y = {4.51, 10.89, 28.72, 41.74, 52.70, 60.92};
    const std::vector<double> tt = {3, 14, 25};
    Request q{&t, 1, &y, 1, &tt, nue};
    q.se = q.info = true;
    const Outcome out = smooth(q);
    ASSERT_FALSE(out.err);
    const std::vector<GmCurveInfo>& info = out.info;
    EXPECT_GT(info[0].unreliable_left + info[0].unreliable_right, 0.0) << nue;
    const std::vector<Condition> said = conditions_of(out, 0);
    EXPECT_NE(std::find(said.begin(), said.end(), Condition::UnreliableEnd), said.end());
  }
  const int n = 500;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(3.0 * t[i]) + 0.02 * std::cos(77.0 * i);
  const std::vector<double> tt = {0.0, 0.5, 1.0};
  for (const int nue : {1, 2}) {
    Request q{&t, 1, &y, 1, &tt, nue};
    q.se = q.info = true;
    const Outcome out = smooth(q);
    ASSERT_FALSE(out.err);
    const std::vector<GmCurveInfo>& info = out.info;
    EXPECT_EQ(info[0].unreliable_left, 0.0) << nue;
    EXPECT_EQ(info[0].unreliable_right, 0.0) << nue;
    EXPECT_TRUE(out.messages.empty()) << nue;
  }
}

}  // namespace
